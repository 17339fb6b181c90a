#pragma once
// An a8 coverage mask of a picture's size: 0 keeps the target, 255 paints the picture.

#include <pixman.h>

#include <cstdint>
#include <memory>

#include "platform/Image.h"

namespace imaging {

class Mask {
 public:
  // Null when the size cannot be had.
  [[nodiscard]] static std::unique_ptr<Mask> Create(int width, int height);
  // 255 everywhere except the pixels of colour (0xRRGGBB), which get 0.
  [[nodiscard]] static std::unique_ptr<Mask> Opaque(const platform::Image& picture,
                                                    platform::Color colour);
  ~Mask();
  Mask(const Mask&) = delete;
  Mask& operator=(const Mask&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Row stride in bytes (pixman wants a multiple of four).
  uint8_t* Row(int y) { return bits_.get() + size_t(y) * size_t(stride_); }
  const uint8_t* Row(int y) const { return bits_.get() + size_t(y) * size_t(stride_); }
  pixman_image_t* Pix() const { return pix_; }
  void MirrorLeftRight();
  void MirrorTopBottom();

 private:
  Mask(int width, int height, int stride, std::unique_ptr<uint8_t[]> bits);
  int width_;
  int height_;
  int stride_;
  std::unique_ptr<uint8_t[]> bits_;
  pixman_image_t* pix_ = nullptr;
};

}  // namespace imaging
