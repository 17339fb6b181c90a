#pragma once
// A large baseline JPEG with restart markers decoded in bands of MCU rows on several threads.
// Huffman data can be entered at a restart marker; each band is decoded by its own libjpeg
// decompressor from the file's header (its height cut to the band's) and the band's entropy
// data, with its restart markers renumbered, and with one MCU row of context above
// and below that is decoded and dropped, so that chroma upsampling sees the same neighbours as
// in one decode of the whole. The result is byte for byte what that one decode gives; whenever
// that cannot be assured (no sound split, a warning in any band, an error) the caller decodes
// on one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/JpegHuffman.h"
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
  // The whole pages before offset go back; they read as zeros after.
  void GiveBackBefore(size_t offset);

 private:
  uint8_t* data_ = nullptr;
  size_t mapped_ = 0;
  size_t givenBack_ = 0;
};

// A file of one sequential Huffman scan without restart markers: the file with its scan's data
// unstuffed in place, where that data is, how it is coded and its MCUs.
struct SequentialScan {
  PageBuffer file;
  size_t dataStart = 0, dataBytes = 0;
  EntropyCoding coding;
  int64_t mcus = 0;
};

// False for any other file, and for one with fill bytes or a marker among its data.
[[nodiscard]] bool ReadSequentialScan(const SourceFile& file, SequentialScan& scan);

}  // namespace imaging
