#pragma once
// The process-wide cache of recently decoded pictures. The styles load the same file at every
// step (Tunnel every 50 ms, Kaleidoscope four times per picture, Tiles cycles three), so a hit
// saves the decode; the file's identity is compared at every load, so a replaced, edited or
// deleted file behaves exactly as decoding anew would. The halvings that resampling makes of a
// cached picture are kept with it, so the steps of one picture halve it once. Thread-safe.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/ByteLru.h"
#include "imaging/PhotoInfo.h"
#include "imaging/SourceFile.h"
#include "platform/Image.h"

namespace imaging {

enum class PictureFormat { Jpeg, Gif, Other };

struct CachedPicture {
  FileId id;
  PictureFormat format = PictureFormat::Other;
  int width = 0;  // the upright picture at full scale
  int height = 0;
  // 1, 2, 3, 4 or 8: pixels holds the picture at eighths/8 of its size (JPEG only uses less
  // than 8).
  int eighths = 8;
  // A JPEG of several scans, which also decodes at 3/8 (see Picture).
  bool fineScales = false;
  std::shared_ptr<const platform::Image> pixels;
  // What the header said for captions, kept so that a hit reads nothing.
  PhotoInfo info;
};

// Who stores or finds a picture: a style's load (which shows it), or the decode-ahead worker
// (whose picture is still to be shown).
enum class CacheUse { kShow, kAhead };

class PictureCache {
 public:
  static constexpr size_t kMaxEntries = 8;
  // What the cache holds for a screen of this size: two screens' worth of pixels, which keeps
  // what the styles come back to (Tunnel's and Kaleidoscope's one picture, decoded for the
  // screen or a quarter of it, with its halvings; Tiles' three, decoded for a cell). A decode
  // is less than twice the drawn size on each side, so one picture may need up to twice the
  // bound: such a picture is kept alone.
  static size_t LimitForScreen(int width, int height);

  static PictureCache& Instance();

  // The bound on the bytes kept; until it is set, that of a 1920 x 1080 screen.
  void SetLimit(size_t bytes);
  size_t Limit();

  // The entry for path when it was made from the same file; a stale entry is dropped.
  [[nodiscard]] bool Find(const std::string& path, const FileId& id, CachedPicture& entry,
                          CacheUse use = CacheUse::kShow);
  // Keeps entry unless an entry of the same file at a larger scale is already there. A
  // picture larger than twice the bound is not kept. What makes room for it spares keep's
  // entry (a picture a style still comes back to) when one is named. A picture the worker
  // stored is spared by every eviction until a style has found it, as long as the cache stays
  // within twice its bound: the style's own steps (Tunnel's halvings) would otherwise push out
  // the next picture before its turn.
  void Store(const std::string& path, const CachedPicture& entry, const std::string& keep = {},
             CacheUse use = CacheUse::kShow);
  // Whether a picture of bytes would be kept beside keep's entry (or alone when keep is empty
  // or not cached): together within twice the bound, as one large picture may be alone.
  bool Fits(size_t bytes, const std::string& keep);
  // The halving of source (the pixels of a cached picture, or a halving kept with one) that
  // make gives, made once and kept with the picture; for any other source, make's result.
  // Null when make fails.
  std::shared_ptr<const platform::Image> Halving(
      const platform::Image& source, bool halveX, bool halveY,
      const std::function<std::unique_ptr<platform::Image>()>& make);
  // Drops path's entry with its halvings, if any.
  void Erase(const std::string& path);
  // Drops every entry, but for the one a SpareOnClear of the calling thread names.
  void Clear();

  // While it lives, Clear on this thread spares path's entry: the decoder drops the cache
  // before a large progressive decode, and on the decode-ahead worker that decode must not drop
  // the picture a style still comes back to.
  class SpareOnClear {
   public:
    explicit SpareOnClear(const std::string& path);
    ~SpareOnClear();
    SpareOnClear(const SpareOnClear&) = delete;
    SpareOnClear& operator=(const SpareOnClear&) = delete;

   private:
    const std::string* previous_;
  };
  size_t Bytes();

 private:
  struct Derived {
    const platform::Image* parent = nullptr;
    bool halveX = false;
    bool halveY = false;
    std::shared_ptr<const platform::Image> image;
  };
  struct Item {
    std::string path;
    CachedPicture picture;
    std::vector<Derived> derived;
    bool unshown = false;  // stored by the worker, not found by a style yet
  };
  static size_t BytesOf(const Item& item);
  using Items = ByteLru<Item, &PictureCache::BytesOf>;
  // The item whose picture or one of whose halvings is image; end() when none.
  Items::Iterator Holding(const platform::Image& image);
  void EvictLocked(const std::string& keep = {});

  std::mutex mutex_;
  Items items_;
  size_t limit_ = 0;
};

}  // namespace imaging
