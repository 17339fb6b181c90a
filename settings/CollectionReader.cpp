#include "settings/CollectionReader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/Log.h"
#include "settings/NumberText.h"

namespace settings {

namespace {

// Longer lines cannot name a file anyway; the cap only bounds memory on junk input.
constexpr size_t kMaxLine = 1 << 20;
constexpr int kIgnoredLines = 6;
constexpr char kBel = '\x07';

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

// One line without its line end (LF or CRLF); false at the end of the file.
bool ReadLine(FILE* file, std::string& line, bool& truncated) {
  line.clear();
  truncated = false;
  int c;
  bool any = false;
  while ((c = getc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < kMaxLine) {
      line.push_back(char(c));
    } else {
      truncated = true;
    }
  }
  if (!line.empty() && line.back() == '\r' && !truncated) line.pop_back();
  return any;
}

std::string EntryPath(std::string_view line, const std::string& pictureFolder) {
  size_t bel = line.find(kBel);
  if (bel != line.npos) {
    size_t end = line.find(kBel, bel + 1);
    if (end == line.npos) return {};
    return std::string(line.substr(bel + 1, end - bel - 1));
  }
  size_t comma = line.find(',');
  if (comma != line.npos) return pictureFolder + std::string(line.substr(comma + 1));
  return std::string(line);
}

bool IsVideo(const std::string& path) {
  std::string_view tail(path);
  if (tail.size() > 4) tail = tail.substr(tail.size() - 4);
  std::string upper(tail);
  for (char& c : upper) c = Upper(c);
  return upper == ".AVI" || upper == ".MPG" || upper == "MPEG";
}

}  // namespace

bool ReadCollection(PictureList& pictures, const std::string& path, Subfolders subfolders) {
  // A folder named without its trailing "/" (or with a dot in its name) is still that folder;
  // only a text naming no folder keeps the prefix form of the scan.
  struct stat folderStat;
  if (!path.empty() && path.back() != '/' && stat(path.c_str(), &folderStat) == 0 &&
      S_ISDIR(folderStat.st_mode))
    return ScanFolder(pictures, path + "/", subfolders);
  size_t slash = path.rfind('/');
  std::string_view lastComponent =
      std::string_view(path).substr(slash == path.npos ? 0 : slash + 1);
  if (lastComponent.find('.') == lastComponent.npos) return ScanFolder(pictures, path, subfolders);

  // Non-blocking so that a FIFO under a collection's name cannot stall the show.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    platform::Log("collection %s: cannot be opened: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  std::unique_ptr<FILE, FileCloser> file(fdopen(fd, "rb"));
  if (!file) {
    close(fd);
    platform::Log("collection %s: cannot be opened", path.c_str());
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    platform::Log("collection %s: not a regular file", path.c_str());
    return false;
  }
  if (st.st_size == 0) {
    platform::Log("collection %s: empty file", path.c_str());
    return false;
  }

  std::string line;
  bool truncated = false;
  for (int i = 0; i < kIgnoredLines; ++i) ReadLine(file.get(), line, truncated);
  ReadLine(file.get(), line, truncated);
  uint32_t count = line.size() > 3 ? ReadLeadingNumber(std::string_view(line).substr(3)) : 0;

  // Lines are truncated at a zero byte as C strings would be; the picture folder of "a,b" entries
  // is the collection's path without its ".ext".
  const std::string pictureFolder = path.substr(0, path.size() > 4 ? path.size() - 4 : 0) + "/";
  for (uint32_t entry = 0; entry < count; ++entry) {
    if (!ReadLine(file.get(), line, truncated)) {
      // The missing lines would read as empty paths, which the existence test skips anyway.
      platform::Log("collection %s: announces %u entries but ends after %u", path.c_str(), count,
                    entry);
      break;
    }
    if (truncated) platform::Log("collection %s: entry %u is too long", path.c_str(), entry + 1);
    std::string_view text(line.data(), std::min(line.size(), line.find('\0')));
    std::string picture = EntryPath(text, pictureFolder);
    if (IsVideo(picture)) {
      platform::Log("collection %s: skipping video entry %s", path.c_str(), picture.c_str());
      continue;
    }
    struct stat pictureStat;
    if (stat(picture.c_str(), &pictureStat) != 0) {
      platform::Log("collection %s: skipping missing picture \"%s\"", path.c_str(),
                    picture.c_str());
      continue;
    }
    pictures.Add(std::move(picture));
  }
  return true;
}

}  // namespace settings
