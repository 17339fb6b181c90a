#include "JpegReference.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace jpegreference {

namespace {

struct ReferenceError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void ReferenceExit(j_common_ptr c) {
  std::longjmp(reinterpret_cast<ReferenceError*>(c->err)->jump, 1);
}
void Quiet(j_common_ptr) {}

// What libjpeg alone makes of the bytes at num/denom, warnings and all: the single decode.
bool ReferenceDecode(jpeg_decompress_struct* c, const std::string* bytes, int num, int denom,
                     Reference* out) {
  if (setjmp(reinterpret_cast<ReferenceError*>(c->err)->jump)) return false;
  jpeg_create_decompress(c);
  jpeg_mem_src(c, reinterpret_cast<const unsigned char*>(bytes->data()),
               static_cast<unsigned long>(bytes->size()));
  jpeg_read_header(c, TRUE);
  c->scale_num = unsigned(num);
  c->scale_denom = unsigned(denom);
  c->out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(c);
  out->width = int(c->output_width);
  out->height = int(c->output_height);
  out->pixels.assign(size_t(out->width) * out->height * 4, 0);
  while (c->output_scanline < c->output_height) {
    JSAMPROW row = &out->pixels[size_t(c->output_scanline) * out->width * 4];
    if (jpeg_read_scanlines(c, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(c);
  return true;
}

}  // namespace

Reference Decode(const std::string& bytes, int denom, int num) {
  jpeg_decompress_struct c{};
  ReferenceError err{};
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ReferenceExit;
  err.pub.output_message = Quiet;
  Reference r;
  if (!ReferenceDecode(&c, &bytes, num, denom, &r)) r = {};
  jpeg_destroy_decompress(&c);
  return r;
}

// Fine detail in every channel, so that chroma upsampling shows across band edges.
platform::Color Busy(int x, int y) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  const uint32_t noise = (h >> 8) & 0x3F3F3F;
  return platform::Color(((x * 255 / 301) << 16 | (y * 255 / 251) << 8 | ((x + y) & 0xFF)) ^ noise);
}

void ExpectSamePixels(const Reference& got, const Reference& single, const std::string& what) {
  ASSERT_EQ(got.width, single.width) << what;
  ASSERT_EQ(got.height, single.height) << what;
  ASSERT_EQ(got.pixels.size(), single.pixels.size()) << what;
  for (size_t i = 0; i < got.pixels.size(); ++i) {
    if (got.pixels[i] != single.pixels[i]) {
      const size_t pixel = i / 4;
      FAIL() << what << ": first difference at x " << pixel % size_t(single.width) << ", y "
             << pixel / size_t(single.width);
    }
  }
}

Reference Pixels(const platform::Image& image) {
  const auto* p = reinterpret_cast<const uint8_t*>(image.Bits());
  return {image.Width(), image.Height(), {p, p + image.ByteSize()}};
}

}  // namespace jpegreference
