#include "imaging/SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Log.h"

namespace imaging {

SourceFile SourceFile::Duplicate() const {
  SourceFile copy;
  if (!fd_.Valid()) return copy;
  copy.fd_ = platform::UniqueFd(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.fd_.Valid()) return SourceFile();
  copy.id_ = id_;
  copy.path_ = path_;
  return copy;
}

bool SourceFile::Open(const std::string& path) {
  Close();
  // O_NONBLOCK keeps a FIFO of that name from blocking the show; it is refused below.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) {
    platform::Log("imaging: cannot open %s (errno %d)", path.c_str(), errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    platform::Log("imaging: %s is not a regular file", path.c_str());
    return false;
  }
  fd_ = std::move(fd);
  path_ = path;
  id_ = {st.st_dev, st.st_ino, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
         int64_t(st.st_mtim.tv_nsec)};
  return true;
}

int64_t SourceFile::ReadAt(void* buffer, size_t count, int64_t offset) const {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_.Get(), static_cast<char*>(buffer) + done, count - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

bool SourceFile::ReadAll(std::vector<uint8_t>& buffer) const {
  if (!fd_.Valid()) return false;
  // The file may have grown or shrunk since it was opened; read what is there now.
  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0) return false;
  size_t size = size_t(st.st_size);
  buffer.resize(size);
  int64_t n = ReadAt(buffer.data(), size, 0);
  if (n < 0) return false;
  buffer.resize(size_t(n));
  return true;
}

}  // namespace imaging
