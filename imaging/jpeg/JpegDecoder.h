#pragma once
// JPEG through libjpeg-turbo: the header alone (size, orientation, how it is coded), or the
// pixels at one of the DCT scales M/8, turned upright.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/DecodeBudget.h"
#include "imaging/PhotoInfo.h"
#include "imaging/SourceFile.h"
#include "platform/Image.h"

namespace imaging {

struct JpegHeader {
  int width = 0;  // as stored, before the orientation is applied
  int height = 0;
  int orientation = 1;
  // Coded in several scans (progressive, mostly): libjpeg holds every coefficient of the file
  // until the last scan is read, and its entropy decode outweighs the rest at any scale.
  bool multipleScans = false;
  // The date and description its APP1 segments hold, for captions.
  PhotoInfo info;
};

[[nodiscard]] bool ReadJpegHeader(const SourceFile& file, JpegHeader& header);
// The upright pixels at eighths/8 of the stored size (1 to 8, each side rounded up); null on a
// fatal error.
// Warnings such as truncated data still give a picture, grey where data was missing. On the
// window thread the decode is abandoned once its waits would end (platform::WorkInterrupted):
// then it is null and *interrupted is set, and the file itself is not at fault.
// Refused as unusable: more than kMaxJpegScans scans, or coefficients and libjpeg's other
// working memory beyond kMaxDecoderMemory.
std::unique_ptr<platform::Image> DecodeJpeg(const SourceFile& file, int eighths,
                                            bool* interrupted = nullptr);

// Real photos carry 10-20 scans, hand-made scripts rarely more than 100; each is a pass over
// the whole picture.
inline constexpr int kMaxJpegScans = 100;

// The two decoding paths of a progressive file beside libjpeg's own: its scans entropy-decoded
// here (ProgressiveHuffman) and its coefficients kept packed (JpegCoefficients). Both reach
// into libjpeg-turbo's private jpegint.h, so they are built only against the versions they
// were tested with, and NOXEL_JPEG=plain in the environment turns them off at run time.
// Whether this build has them:
bool JpegCustomPathsBuilt();
// Whether this decode takes them (built, and not turned off).
bool JpegCustomPathsOn();

// Tests and the fuzzer reach the custom paths with small files. Gives the tuning before.
struct JpegTuning {
  // Components whose coefficients take at least this many bytes in libjpeg's form are packed
  // where their scale reads few of each block's (JpegCoefficients::SetPackedFrom).
  size_t packedFrom = kMallocMapsAfresh;
  // Coefficients from this size on, at least twice the pixels, are held by our own store and
  // given back behind the rows written.
  size_t giveBackFrom = size_t(8) << 20;
  bool progressive = true;  // a progressive file's scans entropy-decoded here
};
JpegTuning SetJpegTuning(const JpegTuning& tuning);
// Since the process started: progressive decodes whose scans were entropy-decoded here to the
// end, and those left to libjpeg part way; decodes whose coefficients our store held, and the
// bytes of them given back to the system before the decode ended.
struct JpegCounts {
  int64_t progressive = 0, progressiveAbandoned = 0;
  int64_t stored = 0, givenBackBytes = 0;
};
JpegCounts JpegCountsSoFar();

}  // namespace imaging
