#include "imaging/PictureCache.h"

namespace imaging {

namespace {

size_t BytesOf(const std::shared_ptr<const platform::Image>& p) { return p ? p->ByteSize() : 0; }

}  // namespace

size_t PictureCache::LimitForScreen(int width, int height) {
  if (width <= 0 || height <= 0) return LimitForScreen(1920, 1080);
  return size_t(2) * size_t(width) * size_t(height) * 4;
}

PictureCache& PictureCache::Instance() {
  static PictureCache cache;
  return cache;
}

void PictureCache::SetLimit(size_t bytes) {
  std::lock_guard lock(mutex_);
  limit_ = bytes;
  EvictLocked();
}

size_t PictureCache::Limit() {
  std::lock_guard lock(mutex_);
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  return limit_;
}

size_t PictureCache::BytesOf(const Item& item) {
  size_t bytes = imaging::BytesOf(item.picture.pixels);
  for (const Derived& d : item.derived) bytes += imaging::BytesOf(d.image);
  return bytes;
}

std::list<PictureCache::Item>::iterator PictureCache::Holding(const platform::Image& image) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->picture.pixels.get() == &image) return it;
    for (const Derived& d : it->derived) {
      if (d.image.get() == &image) return it;
    }
  }
  return items_.end();
}

void PictureCache::EvictLocked() {
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  while (items_.size() > 1 && (bytes_ > limit_ || items_.size() > kMaxEntries)) {
    bytes_ -= BytesOf(items_.back());
    items_.pop_back();
  }
}

bool PictureCache::Find(const std::string& path, const FileId& id, CachedPicture& entry) {
  std::lock_guard lock(mutex_);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->path != path) continue;
    if (!(it->picture.id == id)) {
      bytes_ -= BytesOf(*it);
      items_.erase(it);
      return false;
    }
    items_.splice(items_.begin(), items_, it);
    entry = it->picture;
    return true;
  }
  return false;
}

void PictureCache::Store(const std::string& path, const CachedPicture& entry) {
  std::lock_guard lock(mutex_);
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  if (!entry.pixels || entry.pixels->ByteSize() > 2 * limit_) return;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->path != path) continue;
    if (it->picture.id == entry.id && it->picture.eighths >= entry.eighths) return;
    bytes_ -= BytesOf(*it);
    items_.erase(it);
    break;
  }
  items_.push_front({path, entry, {}});
  bytes_ += imaging::BytesOf(entry.pixels);
  EvictLocked();
}

std::shared_ptr<const platform::Image> PictureCache::Halving(
    const platform::Image& source, bool halveX, bool halveY,
    const std::function<std::unique_ptr<platform::Image>()>& make) {
  {
    std::lock_guard lock(mutex_);
    auto it = Holding(source);
    if (it == items_.end()) return make();
    for (const Derived& d : it->derived) {
      if (d.parent == &source && d.halveX == halveX && d.halveY == halveY) return d.image;
    }
  }
  // Made unlocked: halving a large picture takes milliseconds.
  std::shared_ptr<const platform::Image> made = make();
  if (!made) return nullptr;
  std::lock_guard lock(mutex_);
  // Kept only while the picture it was made from is still here, and only once.
  auto it = Holding(source);
  if (it == items_.end()) return made;
  for (const Derived& d : it->derived) {
    if (d.parent == &source && d.halveX == halveX && d.halveY == halveY) return d.image;
  }
  it->derived.push_back({&source, halveX, halveY, made});
  bytes_ += made->ByteSize();
  items_.splice(items_.begin(), items_, it);
  EvictLocked();
  return made;
}

void PictureCache::Erase(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->path != path) continue;
    bytes_ -= BytesOf(*it);
    items_.erase(it);
    return;
  }
}

void PictureCache::Clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
  bytes_ = 0;
}

size_t PictureCache::Bytes() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace imaging
