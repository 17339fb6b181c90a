#include "imaging/ResampledCache.h"

#include <algorithm>

namespace imaging {

size_t ResampledCache::LimitForScreen(int width, int height) {
  if (width <= 0 || height <= 0) return LimitForScreen(1920, 1080);
  constexpr size_t kFloor = size_t(48) << 20;
  return std::max(kFloor, size_t(2) * size_t(width) * size_t(height) * 4);
}

ResampledCache& ResampledCache::Instance() {
  // Never destroyed: the decode-ahead worker may still store while the process ends.
  static ResampledCache* cache = new ResampledCache;
  return *cache;
}

void ResampledCache::SetLimit(size_t bytes) {
  std::lock_guard lock(mutex_);
  limit_ = bytes;
  EvictLocked();
}

void ResampledCache::EvictLocked(size_t incoming) {
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  items_.Evict([&](size_t bytes, size_t) { return bytes + incoming > limit_; },
               /*spareFront=*/false);
}

std::shared_ptr<const platform::Image> ResampledCache::Find(const std::string& path,
                                                            const FileId& id, int width,
                                                            int height) {
  std::lock_guard lock(mutex_);
  auto it = items_.Find(path);
  if (it == items_.end()) return nullptr;
  if (!(it->id == id)) {
    items_.Erase(it);
    return nullptr;
  }
  if (it->image->Width() != width || it->image->Height() != height) return nullptr;
  items_.Touch(it);
  return it->image;
}

void ResampledCache::Store(const std::string& path, const FileId& id,
                           std::shared_ptr<const platform::Image> image) {
  if (!image) return;
  std::lock_guard lock(mutex_);
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  items_.Erase(path);
  if (image->ByteSize() > limit_) return;
  items_.PushFront({path, id, std::move(image)});
  EvictLocked();
}

void ResampledCache::MakeRoom(const std::string& path, size_t bytes) {
  std::lock_guard lock(mutex_);
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  items_.Erase(path);
  if (bytes <= limit_) EvictLocked(bytes);
}

void ResampledCache::Clear() {
  std::lock_guard lock(mutex_);
  items_.Clear();
}

size_t ResampledCache::Bytes() {
  std::lock_guard lock(mutex_);
  return items_.Bytes();
}

}  // namespace imaging
