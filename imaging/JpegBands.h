#pragma once
// A large baseline JPEG with restart markers decoded in bands of MCU rows on several threads.
// Huffman data can be entered at a restart marker; each band is decoded by its own libjpeg
// decompressor from the file's header (its height cut to the band's) and the band's entropy
// data, with its restart markers renumbered, and with one MCU row of context above
// and below that is decoded and dropped, so that chroma upsampling sees the same neighbours as
// in one decode of the whole. The result is byte for byte what that one decode gives; whenever
// that cannot be assured (no sound split, a warning in any band, an error) the caller decodes
// on one thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/JpegHuffman.h"
#include "imaging/JpegMcuStream.h"
#include "imaging/SourceFile.h"
#include "platform/Image.h"

namespace imaging {

// Below this many pixels a picture decodes fast enough on one thread.
inline constexpr int64_t kBandMinPixels = int64_t(4) << 20;

enum class BandDecode {
  kDecoded,      // the picture is in out
  kNotSplit,     // decode it on one thread: the file does not split soundly, or a band failed
  kInterrupted,  // the window thread's work was interrupted (platform::WorkInterrupted)
};

struct BandOptions {
  int64_t minPixels = kBandMinPixels;
  int bands = 0;  // 0: as many as there are cores; at most four either way
};

// The pixels at the DCT scale 1/denom, as stored (not turned upright). bandsUsed, when given,
// receives the number of bands decoded.
[[nodiscard]] BandDecode DecodeJpegInBands(const SourceFile& file, int denom,
                                           std::unique_ptr<platform::Image>& out,
                                           const BandOptions& options = {},
                                           int* bandsUsed = nullptr);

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
