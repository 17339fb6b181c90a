#include "platform/IniFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Log.h"

namespace platform {

namespace {

struct Line {
  std::string text;  // Without its line end.
  std::string end;   // "\n", "\r\n" or empty for a last line without one.
};

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Close(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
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

// Reads the whole file; a missing file reads as empty.
bool ReadFile(const std::string& path, std::string& out, struct stat& st, bool& existed) {
  existed = false;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return errno == ENOENT;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  existed = true;
  char buf[8192];
  while (true) {
    ssize_t n = read(fd.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, size_t(n));
  }
}

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t nl = content.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back({content.substr(start), ""});
      break;
    }
    size_t textEnd = (nl > start && content[nl - 1] == '\r') ? nl - 1 : nl;
    lines.push_back(
        {content.substr(start, textEnd - start), content.substr(textEnd, nl + 1 - textEnd)});
    start = nl + 1;
  }
  return lines;
}

// The name of a "[section]" line, or null for any other line.
std::optional<std::string_view> SectionName(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.front() != '[') return std::nullopt;
  text.remove_prefix(1);
  size_t close = text.find(']');
  return Trim(text.substr(0, close));
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

bool ReplaceFile(const std::string& path, const std::string& content, const struct stat* old) {
  static std::atomic<unsigned> counter{0};
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd.Valid(); ++attempt) {
    temp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // The mode is narrowed by the umask, as for any new file.
    fd.Reset(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.Valid() && errno != EEXIST) break;
  }
  if (!fd.Valid()) return false;
  bool ok = WriteAll(fd.Get(), content);
  if (ok && old) ok = fchmod(fd.Get(), old->st_mode & 07777) == 0;
  if (ok) ok = fsync(fd.Get()) == 0;
  ok = fd.Close() && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path) {
  std::string content;
  struct stat st {};
  bool existed = false;
  if (!ReadFile(path, content, st, existed)) {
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
    if (lines[lastContent].end.empty()) lines[lastContent].end = newline;
    lines.insert(lines.begin() + std::ptrdiff_t(lastContent + 1), Line{key + "=" + value, newline});
  } else if (!done) {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = newline;
    lines.push_back({"[" + section + "]", newline});
    lines.push_back({key + "=" + value, newline});
  }

  std::string out;
  for (const Line& l : lines) out += l.text + l.end;
  if (!ReplaceFile(path, out, existed ? &st : nullptr)) {
    Log("ini: cannot replace %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
