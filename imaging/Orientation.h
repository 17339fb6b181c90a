#pragma once
// The EXIF orientation tag of camera photos: which of the eight mirror and quarter-turn forms
// the stored pixels are in, and turning them upright.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Image.h"

namespace imaging {

// The orientation (1..8) in an APP1 payload that starts with "Exif\0\0"; 1 when absent or bad.
int ParseExifOrientation(const uint8_t* data, size_t size);
// The same in a block that starts with the TIFF byte-order mark, as TIFF files and the EXIF
// chunks of PNG and WebP hold it.
int ParseTiffOrientation(const uint8_t* data, size_t size);
// Orientations 5 to 8 store the picture turned by a quarter, so width and height swap.
constexpr bool OrientationSwapsAxes(int orientation) {
  return orientation >= 5 && orientation <= 8;
}
// The upright picture; stored itself when orientation is 1 or unknown, null when out of memory.
std::unique_ptr<platform::Image> ApplyOrientation(std::unique_ptr<platform::Image> stored,
                                                  int orientation);

}  // namespace imaging
