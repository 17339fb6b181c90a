#pragma once
// Resizing and mirroring of XRGB pictures.

#include <memory>

#include "platform/Image.h"

namespace imaging {

// Smooth resize: 2x2 box averaging while the picture is at least twice the target, then
// bilinear (pixman) for the rest; enlarging is bilinear; large pictures are scaled on a few
// threads. Null when the size cannot be had or the scaling could not be done.
std::unique_ptr<platform::Image> ResampleImage(const platform::Image& source, int width,
                                               int height);
// Nearest-neighbour resize; null as above.
std::unique_ptr<platform::Image> NearestImage(const platform::Image& source, int width, int height);
void MirrorLeftRight(platform::Image& image);
void MirrorTopBottom(platform::Image& image);

}  // namespace imaging
