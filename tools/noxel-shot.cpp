// noxel-shot: saves the X screen (or one window) as a PNG. The demo and the X11 tests use it to
// look at what the saver shows.
//
// Usage: noxel-shot OUTPUT.png [WINDOW_ID]

#include <png.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Expects rgb to hold w * h * 3 bytes, rows from the top with no padding between them. A false
// result can leave a partly written file at path.
bool WritePng(const char* path, int w, int h, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // With no error handlers passed in, libpng reports a failure by jumping back to this setjmp,
  // which then returns nonzero and runs the cleanup. Locals used in that cleanup must not be
  // changed after this point, or their values after the jump are indeterminate.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y)
    png_write_row(png, const_cast<png_bytep>(&rgb[size_t(y) * size_t(w) * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may only reach the disk here, so a failed close counts as a failed write.
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: noxel-shot OUTPUT.png [WINDOW_ID]\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "noxel-shot: cannot open the X display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // Base 0 accepts decimal as well as 0x-prefixed hexadecimal window ids.
  xcb_window_t target = argc > 2 ? xcb_window_t(std::strtoul(argv[2], nullptr, 0)) : screen->root;
  // xcb replies are malloc'ed and owned by the caller, hence std::free as the deleter.
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geo(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, target), nullptr), &std::free);
  if (!geo) {
    std::fprintf(stderr, "noxel-shot: no window 0x%x\n", target);
    xcb_disconnect(c);
    return 1;
  }
  int w = geo->width, h = geo->height;
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> img(
      xcb_get_image_reply(
          c,
          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, target, 0, 0, uint16_t(w), uint16_t(h), ~0u),
          nullptr),
      &std::free);
  if (!img || img->depth < 24) {
    std::fprintf(stderr, "noxel-shot: cannot read the pixels (depth 24 or 32 needed)\n");
    xcb_disconnect(c);
    return 1;
  }
  const uint8_t* data = xcb_get_image_data(img.get());
  int len = xcb_get_image_data_length(img.get());
  // Bytes per row come from the reply's length, so any row padding is included: 1,920,000 bytes
  // over 600 rows give 3200. The test avoids dividing by zero.
  int stride = h ? len / h : 0;
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = data + size_t(y) * size_t(stride) + size_t(x) * 4;  // BGRX
      uint8_t* q = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      // Reverses the colour order and drops the fourth byte: 10 20 30 00 becomes 30 20 10.
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  xcb_disconnect(c);
  if (!WritePng(argv[1], w, h, rgb)) {
    std::fprintf(stderr, "noxel-shot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
