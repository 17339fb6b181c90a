#include "imaging/PictureCache.h"

#include <utility>

namespace imaging {

namespace {

size_t BytesOf(const std::shared_ptr<const platform::Image>& p) { return p ? p->ByteSize() : 0; }

thread_local const std::string* spareOnClear = nullptr;

}  // namespace

size_t PictureCache::LimitForScreen(int width, int height) {
  if (width <= 0 || height <= 0) return LimitForScreen(1920, 1080);
  return size_t(2) * size_t(width) * size_t(height) * 4;
}

PictureCache& PictureCache::Instance() {
  // Never destroyed: a decode off the window thread may still store while the process ends.
  static PictureCache* cache = new PictureCache;
  return *cache;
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

PictureCache::Items::Iterator PictureCache::Holding(const platform::Image& image) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->picture.pixels.get() == &image) return it;
    for (const Derived& d : it->derived) {
      if (d.image.get() == &image) return it;
    }
  }
  return items_.end();
}

void PictureCache::EvictLocked(const std::string& keep) {
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  items_.Evict([this](size_t bytes, size_t count) { return bytes > limit_ || count > kMaxEntries; },
               /*spareFront=*/true,
               [&](const Item& item, size_t bytes) {
                 return (!keep.empty() && item.path == keep) ||
                        (item.unshown && bytes <= 2 * limit_);
               });
}

bool PictureCache::Find(const std::string& path, const FileId& id, CachedPicture& entry,
                        CacheUse use) {
  std::lock_guard lock(mutex_);
  auto it = items_.Find(path);
  if (it == items_.end()) return false;
  if (!(it->picture.id == id)) {
    items_.Erase(it);
    return false;
  }
  items_.Touch(it);
  if (use == CacheUse::kShow) it->unshown = false;
  entry = it->picture;
  return true;
}

void PictureCache::Store(const std::string& path, const CachedPicture& entry,
                         const std::string& keep, CacheUse use) {
  std::lock_guard lock(mutex_);
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  if (!entry.pixels || entry.pixels->ByteSize() > 2 * limit_) return;
  if (auto it = items_.Find(path); it != items_.end()) {
    if (it->picture.id == entry.id && it->picture.eighths >= entry.eighths) return;
    items_.Erase(it);
  }
  items_.PushFront({path, entry, {}, use == CacheUse::kAhead});
  EvictLocked(keep == path ? std::string() : keep);
}

bool PictureCache::Fits(size_t bytes, const std::string& keep) {
  std::lock_guard lock(mutex_);
  if (limit_ == 0) limit_ = LimitForScreen(0, 0);
  size_t kept = 0;
  if (auto it = items_.Find(keep); !keep.empty() && it != items_.end()) kept = BytesOf(*it);
  return kept + bytes <= 2 * limit_;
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
  items_.Grew(made->ByteSize());
  items_.Touch(it);
  EvictLocked();
  return made;
}

void PictureCache::Erase(const std::string& path) {
  std::lock_guard lock(mutex_);
  items_.Erase(path);
}

void PictureCache::Clear() {
  std::lock_guard lock(mutex_);
  if (spareOnClear && !spareOnClear->empty()) {
    const std::string& spare = *spareOnClear;
    items_.Evict([](size_t, size_t) { return true; }, /*spareFront=*/false,
                 [&](const Item& item, size_t) { return item.path == spare; });
    return;
  }
  items_.Clear();
}

PictureCache::SpareOnClear::SpareOnClear(const std::string& path)
    : previous_(std::exchange(spareOnClear, &path)) {}

PictureCache::SpareOnClear::~SpareOnClear() { spareOnClear = previous_; }

size_t PictureCache::Bytes() {
  std::lock_guard lock(mutex_);
  return items_.Bytes();
}

}  // namespace imaging
