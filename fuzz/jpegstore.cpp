// A JPEG decoded over arbitrary bytes with the custom paths forced on whatever the file's
// size: the coefficients of a file of several scans held by our store (packed where the scale
// reads few of each block's, the rest held whole and given back behind the output), and a
// progressive file's scans entropy-decoded here or, by the input's length, left to libjpeg. No
// crash, no read outside the file, and the pixels are those of plain libjpeg byte for byte,
// damaged files included; a file the custom paths refuse, plain libjpeg refuses too.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/SourceFile.h"
#include "imaging/jpeg/JpegDecoder.h"

namespace {

bool Same(const platform::Image* a, const platform::Image* b) {
  if (!a || !b) return a == b;
  return a->Width() == b->Width() && a->Height() == b->Height() &&
         std::memcmp(a->Bits(), b->Bits(), a->ByteSize()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!imaging::JpegCustomPathsBuilt()) return 0;
  static const std::string path = "/tmp/noxel-fuzz-jpegstore-" + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  imaging::SourceFile file;
  if (!file.Open(path)) return 0;
  // The scale follows the input's length: 1/8, 3/8 and 1/4 read few coefficients of a block,
  // 1/2 and 1/1 most or all.
  static const int kEighths[] = {1, 3, 2, 4, 8};
  const int eighths = kEighths[size % 5];
  imaging::JpegTuning forced;
  forced.packedFrom = 0;
  forced.giveBackFrom = 0;
  forced.progressive = size / 5 % 2 == 0;
  imaging::SetJpegTuning(forced);
  unsetenv("NOXEL_JPEG");
  auto custom = imaging::DecodeJpeg(file, eighths);
  setenv("NOXEL_JPEG", "plain", 1);
  auto plain = imaging::DecodeJpeg(file, eighths);
  unsetenv("NOXEL_JPEG");
  // The one difference allowed: the memory budget counts the coefficients as held, so a file
  // whose coefficients fit it only packed is refused by plain libjpeg alone.
  const bool plainOverBudget = custom && !plain;
  if (!plainOverBudget && !Same(custom.get(), plain.get())) {
    std::fprintf(stderr, "the custom decode at %d/8 differs from plain libjpeg's\n", eighths);
    std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
