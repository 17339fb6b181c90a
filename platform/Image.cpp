#include "platform/Image.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace platform {

namespace {

// Buffers below this size are cheap to get from malloc; above it malloc maps fresh pages.
constexpr size_t kPoolMinPixels = 256 * 1024;
constexpr size_t kPoolMaxBuffers = 4;
// Until the show sizes it from its screen: a frame of a 1920 x 1080 screen.
constexpr size_t kDefaultPoolPixels = size_t(1920) * 1080;

struct BufferPool {
  std::mutex mutex;
  struct Entry {
    size_t pixels;
    std::unique_ptr<uint32_t[]> buffer;
  };
  std::vector<Entry> entries;
  size_t pooledPixels = 0;
  size_t maxPixels = kDefaultPoolPixels;

  // A pooled buffer of at least pixels (and up to a quarter more, so little is wasted), with
  // its size in capacity; null when there is none.
  std::unique_ptr<uint32_t[]> Take(size_t pixels, size_t& capacity) {
    if (pixels < kPoolMinPixels) return nullptr;
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].pixels >= pixels && entries[i].pixels <= pixels + pixels / 4) {
        std::unique_ptr<uint32_t[]> b = std::move(entries[i].buffer);
        capacity = entries[i].pixels;
        pooledPixels -= capacity;
        entries.erase(entries.begin() + long(i));
        return b;
      }
    }
    return nullptr;
  }

  // Takes buffer when it is worth keeping; otherwise leaves it to the caller to free.
  void Give(std::unique_ptr<uint32_t[]>& buffer, size_t pixels) {
    if (pixels < kPoolMinPixels) return;
    std::lock_guard lock(mutex);
    if (pixels > maxPixels) return;
    MakeRoomLocked(pixels);
    pooledPixels += pixels;
    entries.push_back({pixels, std::move(buffer)});
  }

  // The oldest buffers make room first.
  void MakeRoomLocked(size_t pixels) {
    while (!entries.empty() &&
           (entries.size() >= kPoolMaxBuffers || pooledPixels + pixels > maxPixels)) {
      pooledPixels -= entries.front().pixels;
      entries.erase(entries.begin());
    }
  }

  void SetLimit(size_t pixels) {
    std::lock_guard lock(mutex);
    maxPixels = pixels;
    MakeRoomLocked(0);
  }
};

BufferPool& Pool() {
  static auto* pool = new BufferPool;  // Images may die during static destruction.
  return *pool;
}

}  // namespace

void Image::SetPoolLimit(size_t bytes) { Pool().SetLimit(bytes / 4); }

void Image::ReleasePool() {
  BufferPool& pool = Pool();
  std::vector<BufferPool::Entry> entries;
  {
    std::lock_guard lock(pool.mutex);
    entries.swap(pool.entries);
    pool.pooledPixels = 0;
  }
}

std::unique_ptr<Image> Image::CreateForOverwrite(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  if (int64_t(width) * int64_t(height) > kMaxPixels) return nullptr;
  size_t capacity = size_t(width) * size_t(height);
  std::unique_ptr<uint32_t[]> pixels = Pool().Take(capacity, capacity);
  if (!pixels) {
    pixels.reset(new (std::nothrow) uint32_t[capacity]);
    if (!pixels) return nullptr;
  }
  auto img = std::unique_ptr<Image>(new Image(width, height, std::move(pixels), capacity));
  if (!img->pix_) return nullptr;
  return img;
}

std::unique_ptr<Image> Image::Create(int width, int height) {
  auto img = CreateForOverwrite(width, height);
  if (img) std::memset(img->Bits(), 0, img->ByteSize());
  return img;
}

std::unique_ptr<Image> Image::Wrap(int width, int height, uint32_t* pixels,
                                   std::shared_ptr<void> keeper) {
  if (width <= 0 || height <= 0 || !pixels) return nullptr;
  if (int64_t(width) * int64_t(height) > kMaxPixels) return nullptr;
  auto img = std::unique_ptr<Image>(new Image(width, height, pixels, std::move(keeper)));
  if (!img->pix_) return nullptr;
  return img;
}

Image::Image(int width, int height, std::unique_ptr<uint32_t[]> pixels, size_t capacity)
    : width_(width),
      height_(height),
      capacity_(capacity),
      pixels_(std::move(pixels)),
      bits_(pixels_.get()) {
  pix_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, bits_, width * 4);
}

Image::Image(int width, int height, uint32_t* pixels, std::shared_ptr<void> keeper)
    : width_(width),
      height_(height),
      capacity_(size_t(width) * size_t(height)),
      keeper_(std::move(keeper)),
      bits_(pixels) {
  pix_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, bits_, width * 4);
}

Image::~Image() {
  if (pix_) pixman_image_unref(pix_);
  if (pixels_) Pool().Give(pixels_, capacity_);
}

Color Image::PixelColor(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return Row(y)[x] & 0xFFFFFF;
}

std::unique_ptr<Image> Image::Clone() const {
  auto copy = CreateForOverwrite(width_, height_);
  if (copy) std::memcpy(copy->Bits(), Bits(), ByteSize());
  return copy;
}

}  // namespace platform
