#pragma once
// The process-wide cache of recently decoded pictures. The styles load the same file at every
// step (Tunnel every 50 ms, Kaleidoscope four times per picture, Tiles cycles three), so a hit
// saves the decode; the file's identity is compared at every load, so a replaced, edited or
// deleted file behaves exactly as decoding anew would. Thread-safe.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "imaging/SourceFile.h"
#include "platform/Image.h"

namespace imaging {

enum class PictureFormat { Jpeg, Gif, Other };

struct CachedPicture {
  FileId id;
  PictureFormat format = PictureFormat::Other;
  int width = 0;  // the upright picture at full scale
  int height = 0;
  // 1, 2, 4 or 8: pixels holds the picture at 1/denom of its size (JPEG only uses more than 1).
  int denom = 1;
  std::shared_ptr<const platform::Image> pixels;
};

class PictureCache {
 public:
  static constexpr size_t kMaxBytes = size_t(256) * 1024 * 1024;
  static constexpr size_t kMaxEntries = 8;

  static PictureCache& Instance();

  // The entry for path when it was made from the same file; a stale entry is dropped.
  [[nodiscard]] bool Find(const std::string& path, const FileId& id, CachedPicture& entry);
  // Keeps entry unless an entry of the same file at a larger scale is already there. A
  // picture larger than the whole bound is not kept.
  void Store(const std::string& path, const CachedPicture& entry);
  void Clear();
  size_t Bytes();

 private:
  struct Item {
    std::string path;
    CachedPicture picture;
  };
  std::mutex mutex_;
  std::list<Item> items_;  // most recently used first
  size_t bytes_ = 0;
};

}  // namespace imaging
