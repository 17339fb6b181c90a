#include "imaging/Orientation.h"

#include <algorithm>

#include "imaging/TiffReader.h"

namespace imaging {

int ParseExifOrientation(const uint8_t* data, size_t size) {
  static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < 14 || !std::equal(kExif, kExif + 6, data)) return 1;
  return ParseTiffOrientation(data + 6, size - 6);
}

int ParseTiffOrientation(const uint8_t* data, size_t size) {
  auto tiff = TiffReader::Open(data, size);
  if (!tiff) return 1;
  auto entry = tiff->FindEntry(tiff->FirstDirectory(), 0x0112);
  uint32_t type = 0, value = 0;
  // The tag is a SHORT held in the first two bytes of the value field.
  if (!entry || !tiff->U16(*entry + 2, type) || type != 3 || !tiff->U16(*entry + 8, value))
    return 1;
  return value >= 1 && value <= 8 ? int(value) : 1;
}

std::unique_ptr<platform::Image> ApplyOrientation(std::unique_ptr<platform::Image> stored,
                                                  int orientation) {
  if (!stored || orientation <= 1 || orientation > 8) return stored;
  const int w = stored->Width(), h = stored->Height();
  const bool swap = OrientationSwapsAxes(orientation);
  auto out = platform::Image::CreateForOverwrite(swap ? h : w, swap ? w : h);
  if (!out) return nullptr;
  const int ow = out->Width(), oh = out->Height();
  const uint32_t* src = stored->Bits();
  // Blocks keep both the reads and the writes of a quarter turn within the cache.
  constexpr int kBlock = 64;
  for (int by = 0; by < oh; by += kBlock) {
    for (int bx = 0; bx < ow; bx += kBlock) {
      const int ey = std::min(oh, by + kBlock), ex = std::min(ow, bx + kBlock);
      for (int y = by; y < ey; ++y) {
        uint32_t* row = out->Row(y);
        for (int x = bx; x < ex; ++x) {
          int sx = x, sy = y;
          switch (orientation) {
            case 2:
              sx = w - 1 - x;
              break;
            case 3:
              sx = w - 1 - x;
              sy = h - 1 - y;
              break;
            case 4:
              sy = h - 1 - y;
              break;
            case 5:
              sx = y;
              sy = x;
              break;
            case 6:
              sx = y;
              sy = h - 1 - x;
              break;
            case 7:
              sx = w - 1 - y;
              sy = h - 1 - x;
              break;
            case 8:
              sx = w - 1 - y;
              sy = x;
              break;
          }
          row[x] = src[size_t(sy) * w + sx];
        }
      }
    }
  }
  return out;
}

}  // namespace imaging
