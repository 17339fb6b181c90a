#include "imaging/PixbufDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/DecodeBudget.h"
#include "imaging/ExifData.h"
#include "imaging/Orientation.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace imaging {

namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// A loader holds the whole canvas as a pixbuf (up to 4 bytes a pixel) beside the picture made
// from it (4 more): that working memory is held to what the decode budget's pixels take as a
// picture alone, so a tiny file claiming a huge canvas costs nothing.
constexpr int64_t kWorkingBytesPerPixel = 8;
constexpr int64_t kMaxWorkingBytes = kMaxDecodedPixels * 4;

bool WithinWorkingBudget(int64_t width, int64_t height, const std::string& path) {
  if (!WithinDecodeBudget(width, height, path)) return false;
  if (width * height <= kMaxWorkingBytes / kWorkingBytesPerPixel) return true;
  platform::Log(
      "imaging: %s: %lldx%lld would take %lld MB to decode, more than the %lld MB a "
      "picture may",
      path.c_str(), static_cast<long long>(width), static_cast<long long>(height),
      static_cast<long long>(width * height * kWorkingBytesPerPixel >> 20),
      static_cast<long long>(kMaxWorkingBytes >> 20));
  return false;
}

// The largest BMP info header there is (version 5), and the largest palette.
constexpr uint32_t kMaxBmpInfoHeader = 124;
constexpr uint32_t kMaxBmpColours = 256;

// Reads the size from the headers of BMP and PNG, whose loaders allocate from header fields
// before they report a size: false when the header is of no known form, announces a palette
// larger than any, or the canvas is over the budget. Files of other formats pass; their
// loaders are held to the budget when they report their size.
bool HeaderWithinBudget(const SourceFile& file) {
  uint8_t h[50] = {};
  const int64_t n = file.ReadAt(h, sizeof h, 0);
  if (n >= 2 && h[0] == 'B' && h[1] == 'M') {
    if (n < 22) return true;  // Too short to be anything; the loader says so.
    // The loader grows its buffer to whatever info-header size the file claims.
    const uint32_t infoSize = Le32(h + 14);
    if (infoSize < 12 || infoSize > kMaxBmpInfoHeader) {
      platform::Log("imaging: %s: BMP info header of %u bytes", file.Path().c_str(), infoSize);
      return false;
    }
    if (infoSize == 12) {
      return WithinWorkingBudget(h[18] | h[19] << 8, h[20] | h[21] << 8, file.Path());
    }
    if (n < 26) return true;
    // The loader also allocates the palette the header announces, before it reports a size.
    const uint32_t colours = n >= 50 && infoSize >= 36 ? Le32(h + 46) : 0;
    if (colours > kMaxBmpColours) {
      platform::Log("imaging: %s: BMP palette of %u colours", file.Path().c_str(), colours);
      return false;
    }
    // The height is negative for top-down rows.
    const int64_t width = int32_t(Le32(h + 18)), height = int32_t(Le32(h + 22));
    return WithinWorkingBudget(width < 0 ? -width : width, height < 0 ? -height : height,
                               file.Path());
  }
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 24 && std::memcmp(h, kPng, sizeof kPng) == 0 && std::memcmp(h + 12, "IHDR", 4) == 0) {
    return WithinWorkingBudget(Be32(h + 16), Be32(h + 20), file.Path());
  }
  return true;
}

struct SizeCheck {
  const SourceFile* file;
  bool tooLarge = false;
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  if (!WithinWorkingBudget(width, height, check->file->Path())) {
    check->tooLarge = true;
    // A size of zero makes the loaders stop before they allocate their pixels.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

}  // namespace

bool ReadPixbufHeader(const SourceFile& file, int& width, int& height) {
  width = height = 0;
  if (!HeaderWithinBudget(file)) return false;
  const GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.Path().c_str(), &width, &height);
  return format && width > 0 && height > 0 && WithinWorkingBudget(width, height, file.Path());
}

// What still turns the decoded pixels upright. A loader that knows the format's orientation
// leaves it in the pixbuf's "orientation" option; the TIFF loader's reader does the mirror half
// of a quarter-turn orientation itself and leaves the rest there (a TIFF tagged "rotate 90"
// comes out mirrored, with 7 in the option). PNG's eXIf and WebP's EXIF chunks are read here.
// HEIF and AVIF loaders turn the pixels by the file's own rotation and mirror boxes, which is
// where those formats keep their orientation.
int PixbufOrientation(GdkPixbuf* pixbuf, const SourceFile& file) {
  if (const gchar* option = gdk_pixbuf_get_option(pixbuf, "orientation")) {
    const int value = std::atoi(option);
    return value >= 1 && value <= 8 ? value : 1;
  }
  uint8_t magic[12] = {};
  if (file.ReadAt(magic, sizeof magic, 0) != int64_t(sizeof magic)) return 1;
  const bool png = std::memcmp(magic, "\x89PNG", 4) == 0;
  const bool webp = std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WEBP", 4) == 0;
  return png || webp ? ReadExifOrientation(file.Path()) : 1;
}

std::unique_ptr<platform::Image> DecodePixbuf(const SourceFile& file) {
  if (!HeaderWithinBudget(file)) return nullptr;
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
  if (!loader) return nullptr;
  SizeCheck check{&file};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &check);
  std::vector<uint8_t> chunk(256 * 1024);
  int64_t offset = 0;
  GError* error = nullptr;
  bool ok = true;
  for (;;) {
    int64_t n = file.ReadAt(chunk.data(), chunk.size(), offset);
    if (n <= 0) break;
    offset += n;
    // Off the window thread, a decode the show no longer waits for gives way between chunks.
    if (!gdk_pixbuf_loader_write(loader.get(), chunk.data(), gsize(n), &error) || check.tooLarge ||
        platform::WorkInterrupted()) {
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
  const int orientation = PixbufOrientation(pixbuf, file);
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
  return ApplyOrientation(std::move(image), orientation);
}

}  // namespace imaging
