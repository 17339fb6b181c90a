#pragma once
// A 32-bit XRGB pixel buffer (pixman x8r8g8b8): the one pixel format of the drawing layer,
// used for window framebuffers, memory bitmaps and decoded pictures alike.

#include <pixman.h>

#include <cstdint>
#include <memory>

#include "platform/Types.h"

namespace platform {

class Image {
 public:
  // Pixel buffers come from malloc, so that a pooled one can shrink in place.
  struct FreeBuffer {
    void operator()(uint32_t* p) const;
  };
  using Buffer = std::unique_ptr<uint32_t[], FreeBuffer>;

  // Largest picture the layer accepts; anything larger is refused before allocating.
  static constexpr int64_t kMaxPixels = 268'000'000;

  // A black image, or null when the size is empty, too large or cannot be allocated.
  [[nodiscard]] static std::unique_ptr<Image> Create(int width, int height);
  // The same without clearing: for callers that write every pixel (decoders, scalers,
  // copies). Large buffers come from a small pool of recently freed ones, so a picture decoded
  // or scaled at every step neither faults its pages in again nor clears them twice.
  [[nodiscard]] static std::unique_ptr<Image> CreateForOverwrite(int width, int height);
  // An image over pixels that keeper owns (a display's shared memory, say): the image keeps
  // keeper alive and never frees or pools the pixels itself. The rows are width pixels apart.
  [[nodiscard]] static std::unique_ptr<Image> Wrap(int width, int height, uint32_t* pixels,
                                                   std::shared_ptr<void> keeper);
  // Points a wrapped image at other pixels of its size (the display's next buffer of a
  // window), kept alive by keeper; false, and nothing changed, for an image that owns its
  // pixels. Pix() changes with it.
  [[nodiscard]] bool Rebind(uint32_t* pixels, std::shared_ptr<void> keeper);
  // The most the pool of freed buffers keeps, in bytes; the show sizes it from its screen.
  static void SetPoolLimit(size_t bytes);
  // Frees the pooled buffers, before a step that needs a lot of memory for a short while.
  static void ReleasePool();
  static size_t PooledBytes();
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Row stride in pixels.
  int Pitch() const { return width_; }
  uint32_t* Row(int y) { return bits_ + int64_t(y) * width_; }
  const uint32_t* Row(int y) const { return bits_ + int64_t(y) * width_; }
  uint32_t* Bits() { return bits_; }
  const uint32_t* Bits() const { return bits_; }
  // Colour at (x, y) as 0xRRGGBB; 0 outside the image.
  Color PixelColor(int x, int y) const;
  Rect Bounds() const { return {0, 0, width_, height_}; }
  size_t ByteSize() const { return size_t(width_) * size_t(height_) * 4; }

  [[nodiscard]] std::unique_ptr<Image> Clone() const;

  // The pixman view of the buffer; its clip region is reset by every user that sets one.
  pixman_image_t* Pix() const { return pix_; }

 private:
  Image(int width, int height, Buffer pixels, size_t capacity);
  Image(int width, int height, uint32_t* pixels, std::shared_ptr<void> keeper);
  int width_ = 0;
  int height_ = 0;
  size_t capacity_ = 0;           // pixels the buffer holds; at least width x height
  Buffer pixels_;                 // null for a wrapped image
  std::shared_ptr<void> keeper_;  // what owns a wrapped image's pixels
  uint32_t* bits_ = nullptr;
  pixman_image_t* pix_ = nullptr;
};

}  // namespace platform
