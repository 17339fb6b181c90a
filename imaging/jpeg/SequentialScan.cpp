#include "imaging/jpeg/SequentialScan.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/jpeg/JpegLayout.h"
#include "imaging/jpeg/Pages.h"

namespace imaging {

PageBuffer::~PageBuffer() {
  if (data_) munmap(data_, mapped_);
}

bool PageBuffer::Allocate(size_t bytes) {
  if (data_ || bytes == 0) return false;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(p);
  mapped_ = bytes;
  return true;
}

void PageBuffer::Populate(size_t offset, size_t bytes) {
  const size_t end = std::min(mapped_, offset + bytes);
  if (end > offset) (void)PopulatePages(data_ + offset, end - offset);
}

void PageBuffer::GiveBackBefore(size_t offset) {
  // A few megabytes at a time: each give-back stops every core that runs one of the process's
  // threads to flush its page tables, which a decode on several threads feels.
  constexpr size_t kStep = size_t(2) << 20;
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t end = std::min(offset, mapped_) / page * page;
  if (end < givenBack_ + kStep) return;
  madvise(data_ + givenBack_, end - givenBack_, MADV_DONTNEED);
  givenBack_ = end;
}

bool SequentialScan::Open(const SourceFile& file, size_t pieceBytes) {
  // A camera's header (EXIF, a thumbnail, ICC profiles) fits in the first megabyte.
  constexpr size_t kMostHeader = size_t(1) << 20;
  const int64_t size = file.Id().size;
  if (size < 4 || size > kMaxScanFileBytes) return false;
  std::vector<uint8_t> head(std::min(size_t(size), kMostHeader));
  const int64_t read = file.ReadAt(head.data(), head.size(), 0);
  ScanLayout layout;
  if (read < 4 || !ParseScanLayout({head.data(), size_t(read)}, layout) || layout.restartInterval ||
      !layout.wholeScan || layout.scanStart >= size_t(size)) {
    return false;
  }
  file_ = &file;
  piece_ = std::max<size_t>(1, pieceBytes);
  coding_ = layout.coding;
  mcus_ = layout.mcus;
  scanStart_ = layout.scanStart;
  // The size the file had when it was opened: a file that grew since ends short of its end
  // marker here, and libjpeg decodes it.
  stored_ = size_t(size) - scanStart_;
  return buffer_.Allocate(stored_);
}

bool SequentialScan::MakeAvailable(size_t bytes) {
  if (Available() >= bytes || Complete()) return !unsound_;
  std::lock_guard<std::mutex> lock(mutex_);
  while (Available() < bytes && !Complete() && !unsound_) ReadPiece();
  return !unsound_;
}

// The next piece as stored, read to its own offset (never below the unstuffed data, which is
// no longer), then unstuffed down onto the end of the unstuffed data.
void SequentialScan::ReadPiece() {
  uint8_t* data = buffer_.Data();
  const size_t want = std::min(piece_, stored_ - read_);
  // One request for the piece's pages costs less than a fault a page (and may be refused).
  buffer_.Populate(read_, want);
  const int64_t got = want ? file_->ReadAt(data + read_, want, int64_t(scanStart_ + read_)) : 0;
  if (got <= 0) {  // no end-of-image marker
    unsound_ = true;
    return;
  }
  read_ += size_t(got);
  size_t in = unstuffed_, out = available_.load(std::memory_order_relaxed);
  for (;;) {
    const void* ff = in < read_ ? std::memchr(data + in, 0xFF, read_ - in) : nullptr;
    const size_t at = ff ? size_t(static_cast<const uint8_t*>(ff) - data) : read_;
    std::memmove(data + out, data + in, at - in);
    out += at - in;
    in = at;
    // The byte after a 0xFF at the end of what is read comes with the next piece.
    if (!ff || at + 1 >= read_) break;
    if (data[at + 1] == 0x00) {  // a stuffed 0xFF data byte
      data[out++] = 0xFF;
      in = at + 2;
      continue;
    }
    // Fill bytes, a restart marker, another scan, a stray marker: libjpeg reads fill bytes one
    // way on its fast path and another on its careful one, so all of them are libjpeg's.
    if (data[at + 1] != 0xD9) unsound_ = true;
    available_.store(out, std::memory_order_release);
    complete_.store(!unsound_, std::memory_order_release);
    return;
  }
  unstuffed_ = in;
  available_.store(out, std::memory_order_release);
  if (read_ == stored_ && unstuffed_ + 1 >= read_) unsound_ = true;  // ends without its marker
}

}  // namespace imaging
