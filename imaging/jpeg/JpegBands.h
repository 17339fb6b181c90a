#pragma once
// A large baseline JPEG with restart markers decoded in bands of MCU rows on several threads.
// Huffman data can be entered at a restart marker; each band is decoded by its own libjpeg
// decompressor from the file's header (its height cut to the band's) and the band's entropy
// data, with its restart markers renumbered, and with one MCU row of context above
// and below that is decoded and dropped, so that chroma upsampling sees the same neighbours as
// in one decode of the whole. The result is byte for byte what that one decode gives; whenever
// that cannot be assured (no sound split, a warning in any band, an error) the caller decodes
// on one thread.

#include <cstdint>
#include <memory>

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

}  // namespace imaging
