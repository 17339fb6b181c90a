#pragma once
// The EXIF orientation of camera photos (read by ExifData): which of the eight mirror and
// quarter-turn forms the stored pixels are in, and turning them upright.

#include <memory>

#include "platform/Image.h"

namespace imaging {

// Orientations 5 to 8 store the picture turned by a quarter, so width and height swap.
constexpr bool OrientationSwapsAxes(int orientation) {
  return orientation >= 5 && orientation <= 8;
}
// The upright picture; stored itself when orientation is 1 or unknown, null when out of memory.
std::unique_ptr<platform::Image> ApplyOrientation(std::unique_ptr<platform::Image> stored,
                                                  int orientation);

}  // namespace imaging
