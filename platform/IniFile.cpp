#include "platform/IniFile.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/FileIo.h"
#include "platform/Log.h"

namespace platform {

namespace {

struct Line {
  std::string text;  // Without its line end.
  std::string end;   // "\n", "\r\n" or empty for a last line without one.
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t nl = content.find('\n', start);
    if (nl == std::string::npos) {
      // A last line that ends in a bare CR keeps it as its line end: once a line follows, the
      // CR becomes part of a CRLF, and the line must read the same before and after.
      size_t end = content.size();
      if (end > start && content[end - 1] == '\r') --end;
      lines.push_back({content.substr(start, end - start), content.substr(end)});
      break;
    }
    size_t textEnd = (nl > start && content[nl - 1] == '\r') ? nl - 1 : nl;
    lines.push_back(
        {content.substr(start, textEnd - start), content.substr(textEnd, nl + 1 - textEnd)});
    start = nl + 1;
  }
  return lines;
}

// Gives the last line of a file a line end before another line follows it; a bare CR there
// becomes the CRLF it was read as.
void EndLine(Line& line, const std::string& newline) {
  if (line.end.empty()) line.end = newline;
  if (line.end == "\r") line.end = "\r\n";
}

// The name of a "[section]" line, or null for any other line.
std::optional<std::string_view> SectionName(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.front() != '[') return std::nullopt;
  text.remove_prefix(1);
  size_t close = text.find(']');
  return Trim(text.substr(0, close));
}

}  // namespace

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path) {
  std::string content;
  // An INI file is small; a far larger one is not what the companion wrote.
  constexpr size_t kMaxBytes = 16 << 20;
  if (ReadWholeFile(path, content, kMaxBytes) == ReadResult::Failed) {
    Log("ini: cannot read %s", path.c_str());
    return false;
  }
  std::vector<Line> lines = SplitLines(content);
  // New lines follow the file's own convention; a new file gets plain line feeds.
  std::string newline = (!lines.empty() && lines.front().end == "\r\n") ? "\r\n" : "\n";

  bool inSection = false;
  bool sectionFound = false;
  bool done = false;
  size_t lastContent = 0;  // The section's header or last non-blank line.
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string_view text = lines[i].text;
    if (auto name = SectionName(text)) {
      // Only the first section of that name is ever written, as the classic writer does.
      if (sectionFound) break;
      inSection = EqualsNoCase(*name, section);
      if (inSection) {
        sectionFound = true;
        lastContent = i;
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(text).empty()) lastContent = i;
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = Trim(text.substr(0, eq));
    if (!EqualsNoCase(name, key)) continue;
    lines[i].text = std::string(name) + "=" + value;
    done = true;
  }
  if (!done && sectionFound) {
    EndLine(lines[lastContent], newline);
    lines.insert(lines.begin() + std::ptrdiff_t(lastContent + 1), Line{key + "=" + value, newline});
  } else if (!done) {
    if (!lines.empty()) EndLine(lines.back(), newline);
    lines.push_back({"[" + section + "]", newline});
    lines.push_back({key + "=" + value, newline});
  }

  std::string out;
  for (const Line& l : lines) out += l.text + l.end;
  if (!ReplaceFileAtomically(path, out)) {
    Log("ini: cannot replace %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
