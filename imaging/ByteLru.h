#pragma once
// The eviction the byte-bounded caches share: items in least-recently-used order, each named
// by its path, and the bytes they hold. Not locked; each cache locks around it. Item has a
// `path` member; BytesOf gives the bytes an item holds.

#include <cstddef>
#include <list>
#include <string>

namespace imaging {

template <class Item, size_t (*BytesOf)(const Item&)>
class ByteLru {
 public:
  using Iterator = typename std::list<Item>::iterator;

  Iterator begin() { return items_.begin(); }
  Iterator end() { return items_.end(); }
  size_t Size() const { return items_.size(); }
  size_t Bytes() const { return bytes_; }

  Iterator Find(const std::string& path) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (it->path == path) return it;
    return items_.end();
  }
  // Makes it the most recently used.
  void Touch(Iterator it) { items_.splice(items_.begin(), items_, it); }
  void PushFront(Item item) {
    bytes_ += BytesOf(item);
    items_.push_front(std::move(item));
  }
  Iterator Erase(Iterator it) {
    bytes_ -= BytesOf(*it);
    return items_.erase(it);
  }
  void Erase(const std::string& path) {
    if (auto it = Find(path); it != items_.end()) Erase(it);
  }
  // An item came to hold bytes more than it did when it was counted.
  void Grew(size_t bytes) { bytes_ += bytes; }
  void Clear() {
    items_.clear();
    bytes_ = 0;
  }
  // Drops the least recently used items while tooMuch(bytes, count) holds, sparing the most
  // recently used one when spareFront, and those for which spare(item, bytes) holds.
  template <class TooMuch, class Spare>
  void Evict(TooMuch tooMuch, bool spareFront, Spare spare) {
    auto it = items_.end();
    while (it != items_.begin() && tooMuch(bytes_, items_.size())) {
      --it;
      if (spareFront && it == items_.begin()) break;
      if (spare(*it, bytes_)) continue;
      it = Erase(it);
    }
  }
  template <class TooMuch>
  void Evict(TooMuch tooMuch, bool spareFront) {
    Evict(tooMuch, spareFront, [](const Item&, size_t) { return false; });
  }

 private:
  std::list<Item> items_;  // most recently used first
  size_t bytes_ = 0;
};

}  // namespace imaging
