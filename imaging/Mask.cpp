#include "imaging/Mask.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace imaging {

std::unique_ptr<Mask> Mask::Create(int width, int height) {
  if (width <= 0 || height <= 0 || int64_t(width) * height > platform::Image::kMaxPixels) {
    return nullptr;
  }
  const int stride = (width + 3) & ~3;
  std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[size_t(stride) * size_t(height)]);
  if (!bits) return nullptr;
  std::memset(bits.get(), 0, size_t(stride) * size_t(height));
  std::unique_ptr<Mask> mask(new Mask(width, height, stride, std::move(bits)));
  if (!mask->pix_) return nullptr;
  return mask;
}

std::unique_ptr<Mask> Mask::Opaque(const platform::Image& picture, platform::Color colour) {
  auto mask = Create(picture.Width(), picture.Height());
  if (!mask) return nullptr;
  for (int y = 0; y < picture.Height(); ++y) {
    const uint32_t* src = picture.Row(y);
    uint8_t* row = mask->Row(y);
    for (int x = 0; x < picture.Width(); ++x) row[x] = (src[x] & 0xFFFFFF) == colour ? 0 : 255;
  }
  return mask;
}

void Mask::MirrorLeftRight() {
  for (int y = 0; y < height_; ++y) std::reverse(Row(y), Row(y) + width_);
}

void Mask::MirrorTopBottom() {
  for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(Row(top), Row(top) + width_, Row(bottom));
}

Mask::Mask(int width, int height, int stride, std::unique_ptr<uint8_t[]> bits)
    : width_(width), height_(height), stride_(stride), bits_(std::move(bits)) {
  pix_ = pixman_image_create_bits(PIXMAN_a8, width, height,
                                  reinterpret_cast<uint32_t*>(bits_.get()), stride);
}

Mask::~Mask() {
  if (pix_) pixman_image_unref(pix_);
}

}  // namespace imaging
