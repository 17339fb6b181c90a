#pragma once
// One picture object per frame: load, resize, mirror, read colours, and hand the pixels to the
// effect painter or to the caller as a bitmap of its own.
//
// Decoding is deferred for JPEG: Load reads the header (size and orientation) and returns 1
// when it is valid; the pixels are decoded when first needed, at the smallest DCT scale that is
// still at least the size asked for by Resample or Size (full size for every other operation).
// When that deferred decode fails hard the picture becomes empty (0 x 0) and every operation
// does nothing. Other formats are decoded by Load itself. Decoded pictures are shared through
// the process-wide PictureCache. On the window thread every decode runs off it and gives way
// to input that ends the show (DecodeAhead.h), and a load first waits for the decode-ahead
// worker when it decodes the same file.

#include <memory>
#include <string>

#include "imaging/Mask.h"
#include "imaging/PictureCache.h"
#include "imaging/SourceFile.h"
#include "platform/DC.h"
#include "platform/Image.h"

namespace imaging {

// What PrepareAhead did.
enum class PrepareResult { kPrepared, kAlreadyCached, kLeftToStyle, kFailed, kInterrupted };

class Picture {
 public:
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // 1 when the file is a picture that decodes (see above), else 0 and an empty picture.
  int Load(const std::string& path);
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  // Smooth resize to exactly width x height.
  bool Resample(int width, int height);
  // Resample for a picture shown at this size again and again (Random slides' fitted slides):
  // the result is kept in the ResampledCache and found there by the next picture that loads
  // the same file and asks for the same size, without decoding; the larger decode it was made
  // from leaves the picture cache. A keyed or modified picture resamples as Resample does.
  bool ResampleKept(int width, int height);
  // Decodes the pixels (or finds them in the cache) at the scale that covers width x height,
  // so that resizes to come, none of them larger, share one decode; a series of growing steps
  // would otherwise decode again whenever one outgrows the scale of the last. False when the
  // pixels do not decode.
  [[nodiscard]] bool Prepare(int width, int height);
  // For the decode-ahead worker: makes the pixels a style will ask for ready in the caches, as
  // Prepare(width, height) would, or with kept as ResampleKept(width, height) would. The decode
  // is made only when it fits the picture cache's bound beside keep's entry, and then does not
  // push keep out.
  PrepareResult PrepareAhead(int width, int height, bool kept, const std::string& keep);
  // For the decode-ahead worker, before Load: the picture's decodes are stored as still to be
  // shown and do not push keep out of the cache, and a picture decoded by Load itself (every
  // format but JPEG) is not decoded when it would not fit the bound beside keep.
  void ForDecodeAhead(const std::string& keep) {
    keep_ = keep;
    use_ = CacheUse::kAhead;
  }
  // Nearest-neighbour resize to exactly width x height.
  bool Size(int width, int height);
  // Mirror left-right / top-bottom in place.
  bool Reverse();
  bool Flip();
  // 0xRRGGBB at (x, y); 0 outside the picture or when nothing is loaded.
  platform::Color GetPixelColor(int x, int y);
  void SetDstRect(const platform::Rect& rect) { dstRect_ = rect; }
  const platform::Rect& GetDstRect() const { return dstRect_; }
  // A copy of the pixels the caller owns; null when nothing is loaded.
  std::unique_ptr<platform::Image> ConvertToDDB(const platform::DC& dc);
  // The current pixels at the picture's size, decoding them if needed; null when not loaded.
  // A keyed picture's transparent pixels are black here; its Alpha() says how much of each
  // pixel shows.
  const platform::Image* Pixels();

  // Makes the colour of the top-left pixel transparent, decided on the pixels as first decoded
  // (before any resize or mirror): every pixel of that colour gets alpha 0, the rest 255.
  // Resizes then carry the alpha along, weighting colour by it, so that edges blend with what
  // lies below and the key colour itself never shows.
  void KeyTopLeftColour() { keyRequested_ = true; }
  bool IsKeyed() const { return keyRequested_; }
  // The key colour (0xRRGGBB) once the pixels were keyed, else 0.
  platform::Color KeyColour() const { return keyColour_; }
  // Coverage of each pixel, the picture's size; null for an opaque picture.
  const Mask* Alpha();

  // True when an operation failed because the decode was abandoned for a close on its way
  // (see DecodeJpeg): the file is not at fault, and a later load can still show it.
  bool Interrupted() const { return interrupted_; }

  // The date and description the file's header holds (JPEG), read with the header and kept
  // in the picture cache; empty for other formats.
  const PhotoInfo& Info() const { return info_; }

 private:
  void Reset();
  // Makes pixels of at least needWidth x needHeight available (or the modified pixels).
  bool EnsurePixels(int needWidth, int needHeight);
  const platform::Image* Current() const { return own_ ? own_.get() : shared_.get(); }
  // Makes own_ the only, writable copy of the full-size pixels.
  bool MakeOwn();
  // Replaces the pixels by resize's result at exactly width x height.
  bool Resize(int width, int height,
              std::unique_ptr<platform::Image> (*resize)(const platform::Image&, int, int));
  // Keys the current pixels when a key was asked for and not applied yet.
  bool ApplyKey();
  bool ResizeKeyed(int width, int height,
                   std::unique_ptr<platform::Image> (*resize)(const platform::Image&, int, int));

  // Decodes the file at eighths/8 off the window thread; null when it fails or is interrupted.
  std::unique_ptr<platform::Image> DecodeFile(int eighths, bool* interrupted);

  SourceFile file_;
  std::string path_;
  std::string keep_;                // see ForDecodeAhead
  CacheUse use_ = CacheUse::kShow;  // see ForDecodeAhead
  bool decodedAtLoad_ = false;      // Load decoded the pixels (not a cache hit, not a JPEG)
  PictureFormat format_ = PictureFormat::Other;
  int width_ = 0;
  int height_ = 0;
  int fullWidth_ = 0;
  int fullHeight_ = 0;
  FileId id_;
  int eighths_ = 0;          // scale of shared_ in eighths; 0 while nothing is decoded
  bool fineScales_ = false;  // see CachedPicture
  std::shared_ptr<const platform::Image> shared_;
  std::unique_ptr<platform::Image> own_;  // after a resize or mirror, at the picture's size
  bool keyRequested_ = false;
  bool interrupted_ = false;
  platform::Color keyColour_ = 0;
  std::unique_ptr<Mask> alpha_;  // with own_, once keyed
  platform::Rect dstRect_;
  PhotoInfo info_;
};

}  // namespace imaging
