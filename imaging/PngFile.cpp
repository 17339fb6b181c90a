#include "imaging/PngFile.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/Log.h"

namespace imaging {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Owns the write struct so every path, the error longjmp included, destroys it.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Holds no C++ object, so libpng's longjmp skips no destructor.
bool WriteRows(PngWriter* w, FILE* file, png_bytepp rows, int width, int height) {
  if (setjmp(png_jmpbuf(w->png))) return false;
  png_init_io(w->png, file);
  png_set_IHDR(w->png, w->info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(w->png, 3);
  png_write_info(w->png, w->info);
  png_write_image(w->png, rows);
  png_write_end(w->png, nullptr);
  return true;
}

}  // namespace

bool SavePng(const platform::Image& image, const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    platform::Log("imaging: cannot write %s", path.c_str());
    return false;
  }
  PngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!w.png) return false;
  w.info = png_create_info_struct(w.png);
  if (!w.info) return false;
  const int width = image.Width(), height = image.Height();
  std::vector<png_byte> rgb(size_t(width) * size_t(height) * 3);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    png_bytep row = rgb.data() + size_t(y) * size_t(width) * 3;
    rows[size_t(y)] = row;
    const uint32_t* src = image.Row(y);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = png_byte(src[x] >> 16);
      row[x * 3 + 1] = png_byte(src[x] >> 8);
      row[x * 3 + 2] = png_byte(src[x]);
    }
  }
  if (!WriteRows(&w, file.get(), rows.data(), width, height)) return false;
  return std::fclose(file.release()) == 0;
}

}  // namespace imaging
