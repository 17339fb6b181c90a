#include "settings/PicturesFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/FileIo.h"

namespace settings {

namespace {

// The file is a few hundred bytes; anything this large is not one.
constexpr size_t kMaxUserDirs = 64 * 1024;

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The text of a double-quoted shell word, with backslash escapes; false when unterminated.
bool Unquote(std::string_view in, std::string& out) {
  out.clear();
  if (in.empty() || in.front() != '"') return false;
  for (size_t i = 1; i < in.size(); ++i) {
    char c = in[i];
    if (c == '"') return true;
    if (c == '\\' && i + 1 < in.size()) c = in[++i];
    out += c;
  }
  return false;
}

}  // namespace

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return {};
}

std::string ExpandHome(const std::string& path) {
  if (path == "~") return HomeFolder();
  if (path.starts_with("~/")) return HomeFolder() + path.substr(1);
  return path;
}

std::string ParseUserDirsPictures(std::string_view userDirs, const std::string& home) {
  constexpr std::string_view kName = "XDG_PICTURES_DIR=";
  std::string result;
  while (!userDirs.empty()) {
    size_t end = userDirs.find('\n');
    std::string_view line = userDirs.substr(0, end);
    userDirs.remove_prefix(end == userDirs.npos ? userDirs.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(kName)) continue;
    std::string value;
    if (!Unquote(line.substr(kName.size()), value)) continue;
    if (value.starts_with("$HOME")) {
      std::string_view rest = std::string_view(value).substr(5);
      // "$HOME" alone turns the folder off; "$HOMEX" is no reference to $HOME.
      if (rest.find_first_not_of('/') == rest.npos || rest.front() != '/' || home.empty()) continue;
      result = home + std::string(rest);
    } else if (value.starts_with("/")) {
      result = value;
    }
  }
  return result;
}

std::string DefaultPicturesFolder() {
  const std::string home = HomeFolder();
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else if (!home.empty()) {
    config = home + "/.config";
  }
  if (!config.empty()) {
    std::string text;
    if (platform::ReadWholeFile(config + "/user-dirs.dirs", text, kMaxUserDirs) ==
        platform::ReadResult::Ok) {
      std::string folder = ParseUserDirsPictures(text, home);
      if (!folder.empty()) return WithSlash(folder);
    }
  }
  return WithSlash(home) + "Pictures/";
}

}  // namespace settings
