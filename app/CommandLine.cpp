#include "app/CommandLine.h"

#include "app/CommandLineOverrides.h"
#include "res/Translate.h"
#include "settings/NumberText.h"

namespace {

bool IsBlankOrColon(char c) { return c == ' ' || c == ':'; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool HasHexPrefix(std::string_view text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
         IsHexDigit(text[2]);
}

// Leading digits as the classic reader takes them, except that X11 window ids are commonly
// written in hexadecimal: "0x" followed by a hex digit reads the hex digits. Saturates.
uint32_t ReadLeadingId(std::string_view text) {
  if (!HasHexPrefix(text)) return settings::ReadLeadingNumber(text);
  uint64_t value = 0;
  for (size_t i = 2; i < text.size() && IsHexDigit(text[i]); ++i) {
    value = value * 16 + uint64_t(HexValue(text[i]));
    if (value > UINT32_MAX) value = UINT32_MAX;
  }
  return uint32_t(value);
}

uint32_t ReadHandle(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && IsBlankOrColon(rest[i])) ++i;
  return ReadLeadingId(rest.substr(i));
}

}  // namespace

CommandMode ParseCommandLine(std::string_view line, uint32_t& windowHandle,
                             const ForegroundWindowProvider& foregroundWindow) {
  windowHandle = 0;
  size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    i = line.find('"', 1);
  } else {
    i = line.find(' ');
  }
  if (i == line.npos) return CommandMode::Settings;
  ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i == line.size()) return CommandMode::Settings;
  if (line[i] == '-' || line[i] == '/') ++i;
  if (i == line.size()) return CommandMode::Unrecognised;
  std::string_view rest = line.substr(i + 1);
  switch (line[i]) {
    case 's':
    case 'S':
      return CommandMode::FullScreen;
    case 'p':
    case 'P':
    case 'l':
    case 'L':
      windowHandle = ReadHandle(rest);
      return CommandMode::Preview;
    case 'c':
    case 'C': {
      size_t j = 0;
      while (j < rest.size() && IsBlankOrColon(rest[j])) ++j;
      if (j == rest.size()) {
        windowHandle = foregroundWindow ? foregroundWindow() : 0;
      } else {
        windowHandle = ReadLeadingId(rest.substr(j));
      }
      return CommandMode::Settings;
    }
    case 'a':
    case 'A':
      windowHandle = ReadHandle(rest);
      return CommandMode::ChangePassword;
    default:
      return CommandMode::Unrecognised;
  }
}

std::string BuildCommandLine(int argc, char** argv) {
  if (argc < 1 || !argv || !argv[0]) return {};
  std::string program = argv[0];
  std::string line = program.find(' ') == program.npos ? program : "\"" + program + "\"";
  for (int i = 1; i < argc && argv[i]; ++i) {
    line += ' ';
    line += argv[i];
  }
  return line;
}

std::optional<uint32_t> ParseWindowId(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t start = hex ? 2 : 0;
  if (start == text.size()) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (hex ? !IsHexDigit(c) : (c < '0' || c > '9')) return std::nullopt;
    value = value * (hex ? 16 : 10) + uint64_t(hex ? HexValue(c) : c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return uint32_t(value);
}

namespace {

StartRequest ReadModeRequest(const std::vector<std::string>& args, const char* hostWindow,
                             const ForegroundWindowProvider& foregroundWindow) {
  StartRequest r;
  const bool hostVariable = hostWindow && *hostWindow;
  auto hostMode = [&](std::optional<uint32_t> window) {
    r.mode = CommandMode::Host;
    r.window = window.value_or(0);
    return r;
  };
  const std::string first = args.empty() ? std::string() : args[0];
  if (first == "--help" || first == "-help" || first == "-h") {
    r.mode = CommandMode::Help;
    return r;
  }
  if (first == "--version" || first == "-version") {
    r.mode = CommandMode::Version;
    return r;
  }
  if (first == "-root" || first == "--root") {
    if (hostVariable) return hostMode(ParseWindowId(hostWindow));
    r.rootWindow = true;
    return hostMode(std::nullopt);
  }
  for (const char* name : {"-window-id", "--window-id"}) {
    const std::string withValue = std::string(name) + "=";
    if (first == name) {
      if (args.size() >= 2) {
        if (auto id = ParseWindowId(args[1])) return hostMode(id);
        r.badArgument = first + " " + args[1];
      } else {
        r.badArgument = first;
      }
      r.mode = CommandMode::Unrecognised;
      return r;
    }
    if (first.rfind(withValue, 0) == 0) {
      if (auto id = ParseWindowId(std::string_view(first).substr(withValue.size())))
        return hostMode(id);
      r.badArgument = first;
      r.mode = CommandMode::Unrecognised;
      return r;
    }
  }
  std::string line = "noxel-saver";
  for (const std::string& a : args) line += " " + a;
  uint32_t handle = 0;
  CommandMode mode = ParseCommandLine(line, handle, foregroundWindow);
  // A host that names its window in the environment starts the bare program: that is no
  // request for the settings dialog.
  const bool bare =
      line.find_first_not_of(' ', std::string_view("noxel-saver").size()) == std::string::npos;
  if (bare && hostVariable) return hostMode(ParseWindowId(hostWindow));
  r.mode = mode;
  r.window = handle;
  if (mode == CommandMode::Unrecognised) r.badArgument = first;
  return r;
}

}  // namespace

StartRequest ReadStartRequest(const std::vector<std::string>& args, const char* hostWindow,
                              const ForegroundWindowProvider& foregroundWindow) {
  OverrideReading reading = ReadOverrides(args);
  if (!reading.error.empty()) {
    StartRequest r;
    r.mode = CommandMode::Unrecognised;
    r.error = reading.error;
    return r;
  }
  StartRequest r = ReadModeRequest(reading.rest, hostWindow, foregroundWindow);
  if (reading.given.empty()) return r;
  switch (r.mode) {
    case CommandMode::FullScreen:
    case CommandMode::Preview:
    case CommandMode::Host:
      r.overrides = reading.overrides;
      r.overrideArguments = reading.given;
      break;
    case CommandMode::Unrecognised:
    case CommandMode::Help:
      break;
    default:
      // The dialog edits the store; a value for one run would be silently lost there.
      r.mode = CommandMode::Unrecognised;
      r.error =
          res::Substitute(_("%s applies to a show: give /s, /p ID, -root or -window-id ID with it"),
                          {reading.given.front()});
      break;
  }
  return r;
}
