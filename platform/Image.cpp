#include "platform/Image.h"

#include <cstring>
#include <new>

namespace platform {

std::unique_ptr<Image> Image::Create(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  if (int64_t(width) * int64_t(height) > kMaxPixels) return nullptr;
  std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[size_t(width) * size_t(height)]);
  if (!pixels) return nullptr;
  std::memset(pixels.get(), 0, size_t(width) * size_t(height) * 4);
  auto img = std::unique_ptr<Image>(new Image(width, height, std::move(pixels)));
  if (!img->pix_) return nullptr;
  return img;
}

Image::Image(int width, int height, std::unique_ptr<uint32_t[]> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
  pix_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, pixels_.get(), width * 4);
}

Image::~Image() {
  if (pix_) pixman_image_unref(pix_);
}

Color Image::PixelColor(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return Row(y)[x] & 0xFFFFFF;
}

std::unique_ptr<Image> Image::Clone() const {
  auto copy = Create(width_, height_);
  if (copy) std::memcpy(copy->Bits(), Bits(), ByteSize());
  return copy;
}

}  // namespace platform
