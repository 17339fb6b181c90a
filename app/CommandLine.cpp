#include "app/CommandLine.h"

#include "settings/NumberText.h"

namespace {

bool IsBlankOrColon(char c) { return c == ' ' || c == ':'; }

uint32_t ReadHandle(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && IsBlankOrColon(rest[i])) ++i;
  return settings::ReadLeadingNumber(rest.substr(i));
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
        windowHandle = settings::ReadLeadingNumber(rest.substr(j));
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
