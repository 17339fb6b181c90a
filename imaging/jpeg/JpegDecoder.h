#pragma once
// JPEG through libjpeg-turbo: the header alone (size, orientation, how it is coded), or the
// pixels at one of the DCT scales M/8, turned upright.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/SourceFile.h"
#include "imaging/jpeg/JpegBands.h"
#include "platform/Image.h"

namespace imaging {

struct JpegHeader {
  int width = 0;  // as stored, before the orientation is applied
  int height = 0;
  int orientation = 1;
  // Coded in several scans (progressive, mostly): libjpeg holds every coefficient of the file
  // until the last scan is read, and its entropy decode outweighs the rest at any scale.
  bool multipleScans = false;
};

[[nodiscard]] bool ReadJpegHeader(const SourceFile& file, JpegHeader& header);
// The upright pixels at eighths/8 of the stored size (1 to 8, each side rounded up); null on a
// fatal error.
// Warnings such as truncated data still give a picture, grey where data was missing. On the
// window thread the decode is abandoned once its waits would end (platform::WorkInterrupted):
// then it is null and *interrupted is set, and the file itself is not at fault.
// A large baseline picture decodes on several threads: in bands at its restart markers, or,
// without them, with its MCUs entropy-decoded on several threads ahead of libjpeg's output.
std::unique_ptr<platform::Image> DecodeJpeg(const SourceFile& file, int eighths,
                                            bool* interrupted = nullptr);

// A large sequential picture without restart markers has its MCUs entropy-decoded on several
// threads ahead of libjpeg's output (McuStream): from minPixels on, with these threads and
// chunks. Tests and the fuzzer reach it with small files. Gives the tuning before.
struct JpegStreamTuning {
  int64_t minPixels = kBandMinPixels;
  int threads = 0;  // 0: as many as there are cores, at most four
  size_t chunkBytes = size_t(256) << 10;
  size_t readBytes = size_t(1) << 20;  // of the file read at a time
  // A progressive file's scans entropy-decoded here rather than by libjpeg (ProgressiveHuffman).
  bool progressive = true;
};
JpegStreamTuning SetJpegStreamTuning(const JpegStreamTuning& tuning);
// Decodes since the process started that took their MCUs from a stream to the end, and those
// whose stream failed, so that libjpeg decoded the file again by itself; the same of the
// progressive decodes whose scans were entropy-decoded here.
struct JpegStreamCounts {
  int64_t streamed = 0, abandoned = 0;
  int64_t progressive = 0, progressiveAbandoned = 0;
};
JpegStreamCounts JpegStreamCountsSoFar();

}  // namespace imaging
