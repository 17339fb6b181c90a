// The INI writer over an arbitrary file: set one key, then read the result as a reader does.
// The key reads back with its new value, and every line of the old file but the one replaced is
// still there, in order and byte for byte.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzDir.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"

namespace {

std::vector<std::string_view> Lines(std::string_view s) {
  std::vector<std::string_view> lines;
  while (!s.empty()) {
    size_t nl = s.find('\n');
    lines.push_back(s.substr(0, nl));
    if (nl == s.npos) break;
    s.remove_prefix(nl + 1);
  }
  return lines;
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The classic reader: the first section of that name, the first key of that name in it.
bool Read(std::string_view file, std::string_view section, std::string_view key,
          std::string& value) {
  bool in = false, seen = false;
  for (std::string_view line : Lines(file)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view t = Trim(line);
    if (!t.empty() && t.front() == '[') {
      if (seen) return false;
      t.remove_prefix(1);
      in = EqualsNoCase(Trim(t.substr(0, t.find(']'))), section);
      seen = seen || in;
      continue;
    }
    size_t eq = t.find('=');
    if (!in || eq == t.npos || !EqualsNoCase(Trim(t.substr(0, eq)), key)) continue;
    value = line.substr(line.find('=') + 1);
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzDir() + "/fuzz.ini";
  if (size < 2) return 0;
  // The first byte picks the section, the second the key; names that the file holds are likely.
  static const char* const kSections[] = {"Noxel", "noxel", "Settings", "a b"};
  static const char* const kKeys[] = {"Path", "path", "Key", "x"};
  const std::string section = kSections[data[0] % 4], key = kKeys[data[1] % 4];
  const std::string value = data[0] & 0x80 ? "" : "C:\\Pictures\\x=1";
  std::string_view old(reinterpret_cast<const char*>(data + 2), size - 2);
  if (!WriteFuzzFile(path, data + 2, size - 2)) std::abort();
  if (!platform::WritePrivateProfileString(section, key, value, path)) std::abort();
  std::string now;
  if (platform::ReadWholeFile(path, now, 1 << 24) != platform::ReadResult::Ok) std::abort();
  std::string readBack;
  if (!Read(now, section, key, readBack) || readBack != value) std::abort();

  // Old lines survive in order: one key line may be replaced in place, at most two lines (a
  // section and a key) are inserted, and a last line may gain a line end.
  auto oldLines = Lines(old), newLines = Lines(now);
  auto isKeyLine = [&](std::string_view line) {
    size_t eq = line.find('=');
    return eq != line.npos && EqualsNoCase(Trim(line.substr(0, eq)), key);
  };
  size_t j = 0, inserted = 0, replaced = 0;
  for (std::string_view line : oldLines) {
    while (true) {
      if (j == newLines.size()) std::abort();
      std::string_view got = newLines[j++];
      std::string_view bare = got.ends_with('\r') ? got.substr(0, got.size() - 1) : got;
      if (got == line || bare == line) break;
      if (isKeyLine(line) && isKeyLine(got) && bare.ends_with(value)) {
        ++replaced;
        break;
      }
      ++inserted;
    }
  }
  if (replaced + inserted > 2 || replaced > 1) std::abort();
  return 0;
}
