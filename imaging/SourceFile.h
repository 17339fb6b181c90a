#pragma once
// An open picture file: the descriptor and the identity the cache compares (device, inode,
// size, modification time to the nanosecond), so that a replaced or edited file is noticed.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace imaging {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  bool operator==(const FileId&) const = default;
};

class SourceFile {
 public:
  SourceFile() = default;
  SourceFile(SourceFile&& other) noexcept = default;
  SourceFile& operator=(SourceFile&& other) noexcept = default;

  // Opens a regular file for reading; directories, devices and FIFOs are refused.
  [[nodiscard]] bool Open(const std::string& path);
  void Close() { fd_.Reset(); }
  // Another descriptor of the same open file, for a decode on another thread that may outlive
  // this one; not open when none could be had.
  [[nodiscard]] SourceFile Duplicate() const;
  bool IsOpen() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  const FileId& Id() const { return id_; }
  const std::string& Path() const { return path_; }

  // Reads up to count bytes from offset; the number read, or -1.
  int64_t ReadAt(void* buffer, size_t count, int64_t offset) const;
  // Reads the whole file into buffer, reusing its capacity. False on a read error.
  [[nodiscard]] bool ReadAll(std::vector<uint8_t>& buffer) const;

 private:
  platform::UniqueFd fd_;
  FileId id_;
  std::string path_;
};

}  // namespace imaging
