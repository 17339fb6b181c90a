#include "imaging/PictureCache.h"

namespace imaging {

namespace {

size_t BytesOf(const CachedPicture& p) { return p.pixels ? p.pixels->ByteSize() : 0; }

}  // namespace

PictureCache& PictureCache::Instance() {
  static PictureCache cache;
  return cache;
}

bool PictureCache::Find(const std::string& path, const FileId& id, CachedPicture& entry) {
  std::lock_guard lock(mutex_);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->path != path) continue;
    if (!(it->picture.id == id)) {
      bytes_ -= BytesOf(it->picture);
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
  if (!entry.pixels || entry.pixels->ByteSize() > kMaxBytes) return;
  std::lock_guard lock(mutex_);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->path != path) continue;
    if (it->picture.id == entry.id && it->picture.denom <= entry.denom) return;
    bytes_ -= BytesOf(it->picture);
    items_.erase(it);
    break;
  }
  items_.push_front({path, entry});
  bytes_ += BytesOf(entry);
  while (items_.size() > 1 && (bytes_ > kMaxBytes || items_.size() > kMaxEntries)) {
    bytes_ -= BytesOf(items_.back().picture);
    items_.pop_back();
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
