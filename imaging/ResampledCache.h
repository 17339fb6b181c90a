#pragma once
// Pictures kept at the size a style shows them at. Random slides draws its pictures at random
// and fits each into the screen: the fitted picture is a fraction of the scaled decode it was
// made from (8 MB at 1920 x 1080 against 24 MB for a 24 MP photo), so a cache of fitted
// pictures holds most of a folder where the picture cache holds one decode. The file's identity
// is compared at every lookup, so a replaced, edited or deleted file is resampled anew.
// Thread-safe.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "imaging/ByteLru.h"
#include "imaging/SourceFile.h"
#include "platform/Image.h"

namespace imaging {

class ResampledCache {
 public:
  // Two screens' worth of pixels, and at least 48 MB: six photos fitted into 1920 x 1080, two
  // into 3840 x 2160, where the window's own buffers already take 100 MB.
  static size_t LimitForScreen(int width, int height);

  static ResampledCache& Instance();

  // The bound on the bytes kept; until it is set, that of a 1920 x 1080 screen.
  void SetLimit(size_t bytes);
  // The picture of path at exactly width x height when it was made from the same file; a
  // stale entry is dropped. Null when there is none.
  std::shared_ptr<const platform::Image> Find(const std::string& path, const FileId& id, int width,
                                              int height);
  // Keeps image as path's picture at its size, in place of any other size of it; the least
  // recently used pictures make room. An image larger than the bound is not kept.
  void Store(const std::string& path, const FileId& id,
             std::shared_ptr<const platform::Image> image);
  // Evicts now what a Store of bytes for path would evict: called before the picture is made,
  // so that the pictures on their way out do not sit beside the decode it is made from (two
  // fitted 3840 x 2160 pictures are 50 MB). Nothing goes for a picture the bound cannot keep.
  void MakeRoom(const std::string& path, size_t bytes);
  void Clear();
  size_t Bytes();

 private:
  struct Item {
    std::string path;
    FileId id;
    std::shared_ptr<const platform::Image> image;
  };
  static size_t BytesOf(const Item& item) { return item.image->ByteSize(); }
  void EvictLocked(size_t incoming = 0);

  std::mutex mutex_;
  ByteLru<Item, &ResampledCache::BytesOf> items_;
  size_t limit_ = 0;
};

}  // namespace imaging
