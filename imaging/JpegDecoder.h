#pragma once
// JPEG through libjpeg-turbo: the header alone (size, orientation, how it is coded), or the
// pixels at one of the DCT scales M/8, turned upright.

#include <memory>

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
};

[[nodiscard]] bool ReadJpegHeader(const SourceFile& file, JpegHeader& header);
// The upright pixels at eighths/8 of the stored size (1 to 8, each side rounded up); null on a
// fatal error.
// Warnings such as truncated data still give a picture, grey where data was missing. On the
// window thread the decode is abandoned once its waits would end (platform::WorkInterrupted):
// then it is null and *interrupted is set, and the file itself is not at fault.
// A large baseline picture with restart markers decodes on several threads. One without them
// does so only when waitedFor (nothing is on the screen until it is): finding where its rows
// start costs about as much CPU time again as the decode, which a show that runs for hours
// should not pay for every picture.
std::unique_ptr<platform::Image> DecodeJpeg(const SourceFile& file, int eighths,
                                            bool* interrupted = nullptr, bool waitedFor = false);

}  // namespace imaging
