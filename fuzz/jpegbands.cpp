// Decoding a baseline JPEG on several threads over arbitrary bytes, with the size thresholds
// off so that any picture takes those paths: in bands at restart markers, and with the MCUs of
// a file without them streamed from several threads in small chunks; and a progressive one
// with its scans entropy-decoded here. No crash, no read outside the file, and the pixels are
// those of libjpeg's single decode byte for byte: whenever the bands decode, and always for
// the stream and the progressive scans, which leave what they cannot decode to libjpeg.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "imaging/SourceFile.h"
#include "imaging/jpeg/JpegBands.h"
#include "imaging/jpeg/JpegDecoder.h"

namespace {

bool Same(const platform::Image* a, const platform::Image* b) {
  if (!a || !b) return a == b;
  return a->Width() == b->Width() && a->Height() == b->Height() &&
         std::memcmp(a->Bits(), b->Bits(), a->ByteSize()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/noxel-fuzz-jpegbands-" + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  imaging::SourceFile file;
  if (!file.Open(path)) return 0;
  imaging::JpegHeader header;
  // Below the threshold, and with the stream off, DecodeJpeg decodes on one thread.
  const bool small = imaging::ReadJpegHeader(file, header) &&
                     int64_t(header.width) * header.height < imaging::kBandMinPixels;
  // The scale, the number of bands or threads and the chunks follow the input's length.
  const int denom = 1 << (size % 4);
  imaging::JpegStreamTuning off;
  off.minPixels = std::numeric_limits<int64_t>::max();
  off.progressive = false;
  imaging::SetJpegStreamTuning(off);
  auto single = small ? imaging::DecodeJpeg(file, 8 / denom) : nullptr;

  imaging::BandOptions options;
  options.minPixels = 0;
  options.bands = 2 + int(size / 4 % 3);
  std::unique_ptr<platform::Image> bands;
  const imaging::BandDecode result = imaging::DecodeJpegInBands(file, denom, bands, options);
  // An upright picture compares as is.
  if (small && result == imaging::BandDecode::kDecoded && header.orientation == 1 &&
      !Same(single.get(), bands.get())) {
    std::fprintf(stderr, "bands differ from the single decode\n");
    std::abort();
  }

  imaging::JpegStreamTuning on;
  on.minPixels = 0;
  on.threads = 1 + int(size / 4 % 4);
  on.chunkBytes = size_t(64) << (size / 16 % 6);
  on.readBytes = 1 + size / 3 % 4096;
  imaging::SetJpegStreamTuning(on);
  auto streamed = imaging::DecodeJpeg(file, 8 / denom);
  if (small && !Same(single.get(), streamed.get())) {
    std::fprintf(stderr, "the streamed or progressive decode differs from the single decode\n");
    std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
