// The picture load path over arbitrary bytes: write them to a file, load, resample, read a
// colour. Every format goes through here, since the decoder is chosen by content.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "imaging/Imaging.h"
#include "imaging/jpeg/JpegDecoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small inputs reach the packed coefficients of progressive files and their give-back, as
  // large photos do.
  imaging::JpegTuning tuning;
  tuning.packedFrom = 0;
  tuning.giveBackFrom = 0;
  imaging::SetJpegTuning(tuning);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/noxel-fuzz-picture-" + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Each input is a new file; the cache must not hand back the last one's pixels.
  imaging::ClearPictureCache();
  imaging::Picture picture;
  if (picture.Load(path) == 1) {
    (void)picture.Resample(64, 48);
    (void)picture.GetPixelColor(0, 0);
    (void)picture.GetPixelColor(63, 47);
  }
  std::remove(path.c_str());
  return 0;
}
