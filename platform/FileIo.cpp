#include "platform/FileIo.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/Log.h"

namespace platform {

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeDirs(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = FolderOf(dir);
  if (parent != dir && !MakeDirs(parent)) return false;
  return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

bool ResolveLinks(const std::string& path, std::string& target) {
  constexpr int kMaxLinks = 40;  // as the kernel allows in one lookup
  target = path;
  for (int i = 0; i <= kMaxLinks; ++i) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (i == kMaxLinks) break;
    std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(target.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) break;
    link.resize(size_t(n));
    target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
  }
  Log("cannot follow the symbolic links of %s", path.c_str());
  return false;
}

ReadResult ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes,
                         struct stat* st) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  struct stat own;
  if (!st) st = &own;
  if (fstat(fd.Get(), st) != 0 || !S_ISREG(st->st_mode) || size_t(st->st_size) > maxBytes) {
    return ReadResult::Failed;
  }
  out.clear();
  char buf[8192];
  while (true) {
    ssize_t n = read(fd.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::Failed;
    if (n == 0) return ReadResult::Ok;
    out.append(buf, size_t(n));
    if (out.size() > maxBytes) return ReadResult::Failed;
  }
}

bool ReplaceFileAtomically(const std::string& linkPath, std::string_view content) {
  // Renaming over a link would replace the link and leave the file it names as it was.
  std::string path;
  if (!ResolveLinks(linkPath, path)) return false;
  mode_t mode = 0644;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string tmpPath = path + ".XXXXXX";
  UniqueFd tmp(mkstemp(tmpPath.data()));
  if (!tmp.Valid()) {
    Log("cannot create a temporary file next to %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = WriteAll(tmp.Get(), content) && fchmod(tmp.Get(), mode) == 0 && fsync(tmp.Get()) == 0;
  ok = tmp.Close() && ok;
  ok = ok && rename(tmpPath.c_str(), path.c_str()) == 0;
  if (!ok) {
    Log("cannot write %s: %s", path.c_str(), std::strerror(errno));
    unlink(tmpPath.c_str());
    return false;
  }
  // The rename itself is durable only once the folder is flushed.
  UniqueFd dir(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) fsync(dir.Get());
  return true;
}

int RemoveStaleTemporaries(const std::string& path, int olderThanSeconds) {
  const std::string folder = FolderOf(path);
  const size_t slash = path.rfind('/');
  const std::string prefix = (slash == path.npos ? path : path.substr(slash + 1)) + ".";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  // mkstemp's six characters.
  auto isTemporary = [&](std::string_view name) {
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size()))
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
        return false;
    return true;
  };
  const time_t now = time(nullptr);
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    if (!isTemporary(entry->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        now - st.st_mtime < olderThanSeconds)
      continue;
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) {
      ++removed;
      Log("removed %s/%s, left by a write that did not finish", folder.c_str(), entry->d_name);
    }
  }
  closedir(dir);
  return removed;
}

}  // namespace platform
