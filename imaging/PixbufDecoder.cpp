#include "imaging/PixbufDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

#include "platform/Log.h"

namespace imaging {

namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct SizeCheck {
  bool tooLarge = false;
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  if (int64_t(width) * height > platform::Image::kMaxPixels) {
    static_cast<SizeCheck*>(data)->tooLarge = true;
    // Loaders that can scale then allocate almost nothing; the result is refused anyway.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

}  // namespace

bool ReadPixbufHeader(const SourceFile& file, int& width, int& height) {
  width = height = 0;
  const GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.Path().c_str(), &width, &height);
  return format && width > 0 && height > 0;
}

std::unique_ptr<platform::Image> DecodePixbuf(const SourceFile& file) {
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
  if (!loader) return nullptr;
  SizeCheck check;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &check);
  std::vector<uint8_t> chunk(256 * 1024);
  int64_t offset = 0;
  GError* error = nullptr;
  bool ok = true;
  for (;;) {
    int64_t n = file.ReadAt(chunk.data(), chunk.size(), offset);
    if (n <= 0) break;
    offset += n;
    if (!gdk_pixbuf_loader_write(loader.get(), chunk.data(), gsize(n), &error) || check.tooLarge) {
      ok = false;
      break;
    }
  }
  // Closing also ends a load that was abandoned half-way; its error is of no interest then.
  if (!gdk_pixbuf_loader_close(loader.get(), ok ? &error : nullptr)) ok = false;
  if (error) {
    platform::Log("imaging: %s: %s", file.Path().c_str(), error->message);
    g_error_free(error);
  }
  if (!ok || check.tooLarge) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return nullptr;
  }
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (channels < (alpha ? 4 : 3)) return nullptr;
  auto image = platform::Image::Create(width, height);
  if (!image) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    const guchar* p = pixels + size_t(y) * size_t(stride);
    uint32_t* row = image->Row(y);
    for (int x = 0; x < width; ++x, p += channels) {
      uint32_t r = p[0], g = p[1], b = p[2];
      if (alpha) {
        const uint32_t a = p[3];
        r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      }
      row[x] = r << 16 | g << 8 | b;
    }
  }
  return image;
}

}  // namespace imaging
