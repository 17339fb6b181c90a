#pragma once
// The entropy-coded data of a baseline JPEG without restart markers, for McuStream: read from
// the file and unstuffed a piece at a time, in pages that go back to the system behind the
// stream's reader.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "imaging/SourceFile.h"
#include "imaging/jpeg/JpegHuffman.h"
#include "imaging/jpeg/JpegMcuStream.h"

namespace imaging {

// Bytes in pages of their own, so that those no longer read can go back to the system.
class PageBuffer {
 public:
  PageBuffer() = default;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer();
  [[nodiscard]] bool Allocate(size_t bytes);
  uint8_t* Data() const { return data_; }
  // Faults the pages of bytes at offset in, ahead of their writes.
  void Populate(size_t offset, size_t bytes);
  // The whole pages before offset go back; they read as zeros after.
  void GiveBackBefore(size_t offset);

 private:
  uint8_t* data_ = nullptr;
  size_t mapped_ = 0;
  size_t givenBack_ = 0;
};

// The entropy-coded data of a file of one sequential Huffman scan without restart markers,
// read and unstuffed a piece at a time as a stream's decodes ask for it, into pages of its own
// that go back to the system behind the stream's reader. Fill bytes or a marker among the data,
// or a file that ends before its end-of-image marker, make it unsound there.
class SequentialScan final : public ScanBytes {
 public:
  // Reads the header: false for any other kind of file. The file outlives this; its data is
  // read pieceBytes at a time.
  [[nodiscard]] bool Open(const SourceFile& file, size_t pieceBytes = size_t(1) << 20);
  const EntropyCoding& Coding() const { return coding_; }
  int64_t Mcus() const { return mcus_; }
  // The data's bytes as stored, stuffing and all: the unstuffed data is no longer.
  size_t StoredBytes() const { return stored_; }

  const uint8_t* Data() const override { return buffer_.Data(); }
  [[nodiscard]] bool MakeAvailable(size_t bytes) override;
  size_t Available() const override { return available_.load(std::memory_order_acquire); }
  bool Complete() const override { return complete_.load(std::memory_order_acquire); }
  void Passed(size_t bytes) override { buffer_.GiveBackBefore(bytes); }

 private:
  void ReadPiece();

  const SourceFile* file_ = nullptr;
  EntropyCoding coding_;
  int64_t mcus_ = 0;
  size_t scanStart_ = 0;  // in the file
  size_t stored_ = 0;
  size_t piece_ = 0;
  PageBuffer buffer_;  // the data: unstuffed before available_, then as read
  std::mutex mutex_;
  size_t read_ = 0;       // stored bytes read into the buffer, each at its own offset
  size_t unstuffed_ = 0;  // stored bytes unstuffed
  std::atomic<size_t> available_{0};
  std::atomic<bool> complete_{false};
  std::atomic<bool> unsound_{false};
};

}  // namespace imaging
