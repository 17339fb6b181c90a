#include "imaging/Orientation.h"

#include <algorithm>

namespace imaging {

namespace {

struct TiffReader {
  const uint8_t* data;
  size_t size;
  bool little;
  bool U16(size_t at, uint32_t& v) const {
    if (at + 2 > size) return false;
    v = little ? (data[at] | data[at + 1] << 8) : (data[at] << 8 | data[at + 1]);
    return true;
  }
  bool U32(size_t at, uint32_t& v) const {
    if (at + 4 > size) return false;
    v = little ? (uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                  uint32_t(data[at + 3]) << 24)
               : (uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                  uint32_t(data[at + 2]) << 8 | uint32_t(data[at + 3]));
    return true;
  }
};

}  // namespace

int ParseExifOrientation(const uint8_t* data, size_t size) {
  static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < 14 || !std::equal(kExif, kExif + 6, data)) return 1;
  TiffReader tiff{data + 6, size - 6, data[6] == 'I'};
  if (!((data[6] == 'I' && data[7] == 'I') || (data[6] == 'M' && data[7] == 'M'))) return 1;
  uint32_t magic = 0, ifd = 0, count = 0;
  if (!tiff.U16(2, magic) || magic != 42 || !tiff.U32(4, ifd) || !tiff.U16(ifd, count)) return 1;
  for (uint32_t i = 0; i < count; ++i) {
    size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
    uint32_t tag = 0, type = 0, value = 0;
    if (!tiff.U16(entry, tag)) return 1;
    if (tag != 0x0112) continue;
    // The tag is a SHORT held in the first two bytes of the value field.
    if (!tiff.U16(entry + 2, type) || type != 3 || !tiff.U16(entry + 8, value)) return 1;
    return value >= 1 && value <= 8 ? int(value) : 1;
  }
  return 1;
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
