#include "imaging/ResampledCache.h"

#include <algorithm>

namespace imaging {

size_t ResampledCache::LimitForScreen(int width, int height) {
  if (width <= 0 || height <= 0) return LimitForScreen(1920, 1080);
  constexpr size_t kFloor = size_t(48) << 20;
  return std::max(kFloor, size_t(2) * size_t(width) * size_t(height) * 4);
}

ResampledCache& ResampledCache::Instance() {
  static ResampledCache cache;
  return cache;
}

void ResampledCache::SetLimit(size_t bytes) {
  std::lock_guard lock(mutex_);
  limit_ = bytes;
  EvictLocked();
}

void ResampledCache::EvictLocked(size_t incoming) {
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  while (!items_.empty() && bytes_ + incoming > limit_) {
    bytes_ -= items_.back().image->ByteSize();
    items_.pop_back();
  }
}

std::shared_ptr<const platform::Image> ResampledCache::Find(const std::string& path,
                                                            const FileId& id, int width,
                                                            int height) {
  std::lock_guard lock(mutex_);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->path != path) continue;
    if (!(it->id == id)) {
      bytes_ -= it->image->ByteSize();
      items_.erase(it);
      return nullptr;
    }
    if (it->image->Width() != width || it->image->Height() != height) return nullptr;
    items_.splice(items_.begin(), items_, it);
    return it->image;
  }
  return nullptr;
}

void ResampledCache::Store(const std::string& path, const FileId& id,
                           std::shared_ptr<const platform::Image> image) {
  if (!image) return;
  std::lock_guard lock(mutex_);
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  EraseLocked(path);
  if (image->ByteSize() > limit_) return;
  bytes_ += image->ByteSize();
  items_.push_front({path, id, std::move(image)});
  EvictLocked();
}

void ResampledCache::MakeRoom(const std::string& path, size_t bytes) {
  std::lock_guard lock(mutex_);
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  EraseLocked(path);
  if (bytes <= limit_) EvictLocked(bytes);
}

void ResampledCache::EraseLocked(const std::string& path) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->path != path) continue;
    bytes_ -= it->image->ByteSize();
    items_.erase(it);
    return;
  }
}

void ResampledCache::Clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
  bytes_ = 0;
}

size_t ResampledCache::Bytes() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace imaging
