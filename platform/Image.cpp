#include "platform/Image.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Buffers below this size are cheap to get from malloc; above it malloc maps fresh pages.
constexpr size_t kPoolMinPixels = 256 * 1024;
constexpr size_t kPoolMaxBuffers = 4;
// Until the show sizes it from its screen: a frame of a 1920 x 1080 screen.
constexpr size_t kDefaultPoolPixels = size_t(1920) * 1080;

struct BufferPool {
  using Buffer = Image::Buffer;
  std::mutex mutex;
  struct Entry {
    size_t pixels;
    Buffer buffer;
  };
  std::vector<Entry> entries;
  size_t pooledPixels = 0;
  size_t maxPixels = kDefaultPoolPixels;

  // The smallest pooled buffer of at least pixels, with its size in capacity; null when there
  // is none. One more than a quarter larger shrinks in place to pixels first: its pages stay
  // faulted in (Tunnel's steps each ask for a few percent less than the one before), and what
  // the picture does not need goes back to the system instead of being carried along.
  Buffer Take(size_t pixels, size_t& capacity) {
    if (pixels < kPoolMinPixels) return nullptr;
    std::lock_guard lock(mutex);
    size_t best = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].pixels >= pixels &&
          (best == entries.size() || entries[i].pixels < entries[best].pixels)) {
        best = i;
      }
    }
    if (best == entries.size()) return nullptr;
    Buffer b = std::move(entries[best].buffer);
    capacity = entries[best].pixels;
    pooledPixels -= capacity;
    entries.erase(entries.begin() + long(best));
    if (capacity > pixels + pixels / 4) {
      // Shrinking never fails in practice; if it did, the larger buffer still serves.
      if (void* smaller = std::realloc(b.get(), pixels * sizeof(uint32_t))) {
        (void)b.release();
        b.reset(static_cast<uint32_t*>(smaller));
        capacity = pixels;
      }
    }
    return b;
  }

  // Takes buffer when it is worth keeping; otherwise leaves it to the caller to free.
  void Give(Buffer& buffer, size_t pixels) {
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

size_t Image::PooledBytes() {
  BufferPool& pool = Pool();
  std::lock_guard lock(pool.mutex);
  return pool.pooledPixels * 4;
}

std::unique_ptr<Image> Image::CreateForOverwrite(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  if (int64_t(width) * int64_t(height) > kMaxPixels) return nullptr;
  size_t capacity = size_t(width) * size_t(height);
  Buffer pixels = Pool().Take(capacity, capacity);
  if (!pixels) {
    pixels.reset(static_cast<uint32_t*>(std::malloc(capacity * sizeof(uint32_t))));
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

void Image::FreeBuffer::operator()(uint32_t* p) const { std::free(p); }

std::unique_ptr<Image> Image::Wrap(int width, int height, uint32_t* pixels,
                                   std::shared_ptr<void> keeper) {
  if (width <= 0 || height <= 0 || !pixels) return nullptr;
  if (int64_t(width) * int64_t(height) > kMaxPixels) return nullptr;
  auto img = std::unique_ptr<Image>(new Image(width, height, pixels, std::move(keeper)));
  if (!img->pix_) return nullptr;
  return img;
}

bool Image::Rebind(uint32_t* pixels, std::shared_ptr<void> keeper) {
  if (pixels_ || !pixels) return false;
  pixman_image_t* pix =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, width_, height_, pixels, width_ * 4);
  if (!pix) return false;
  pixman_image_unref(pix_);
  pix_ = pix;
  bits_ = pixels;
  keeper_ = std::move(keeper);
  return true;
}

Image::Image(int width, int height, Buffer pixels, size_t capacity)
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
