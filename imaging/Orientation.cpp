#include "imaging/Orientation.h"

#include <algorithm>
#include <cstdint>

namespace imaging {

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
