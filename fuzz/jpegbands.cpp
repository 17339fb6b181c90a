// Decoding in bands (at restart markers, or at the row entries found without them) over
// arbitrary bytes, with the size threshold off so that any picture takes the band path: no
// crash, no read outside the file, and whenever the bands decode, their pixels are those of
// the single decode byte for byte.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/JpegBands.h"
#include "imaging/JpegDecoder.h"
#include "imaging/SourceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/noxel-fuzz-jpegbands-" + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  imaging::SourceFile file;
  if (!file.Open(path)) return 0;
  // The scale and the number of bands follow the input's length.
  const int denom = 1 << (size % 4);
  imaging::BandOptions options;
  options.minPixels = 0;
  options.bands = 2 + int(size / 4 % 3);
  options.minShareBytes = 64;  // small inputs are walked in several shares too
  std::unique_ptr<platform::Image> bands;
  const imaging::BandDecode result = imaging::DecodeJpegInBands(file, denom, bands, options);
  imaging::JpegHeader header;
  // Below the threshold DecodeJpeg decodes on one thread; an upright picture compares as is.
  if (result == imaging::BandDecode::kDecoded && imaging::ReadJpegHeader(file, header) &&
      header.orientation == 1 && int64_t(header.width) * header.height < imaging::kBandMinPixels) {
    auto single = imaging::DecodeJpeg(file, 8 / denom);
    if (!single || single->Width() != bands->Width() || single->Height() != bands->Height() ||
        std::memcmp(single->Bits(), bands->Bits(), bands->ByteSize()) != 0) {
      std::fprintf(stderr, "bands differ from the single decode\n");
      std::abort();
    }
  }
  std::remove(path.c_str());
  return 0;
}
