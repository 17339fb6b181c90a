#pragma once
// Whole-file reading and atomic replacement, shared by the settings store and the INI writer.

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace platform {

// An owned file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Close(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset(int fd);
  // False when close reports an error (a write that did not reach the file).
  bool Close();

 private:
  int fd_;
};

enum class ReadResult { Ok, Missing, Failed };

// Reads a regular file whole. Missing when it does not exist; Failed for anything that is not a
// regular file (a FIFO would block), that cannot be read, or that is larger than maxBytes.
// st, when given, receives the file's status.
ReadResult ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes,
                         struct stat* st = nullptr);

// Replaces path by content so that a crash or a concurrent reader never sees half a file: a
// temporary file beside it is written, flushed and renamed over it, and the folder is flushed.
// The old file's permissions are kept; a new file gets 0644.
[[nodiscard]] bool ReplaceFileAtomically(const std::string& path, std::string_view content);

}  // namespace platform
