#include "imaging/Picture.h"

#include <algorithm>

#include "imaging/DecodeAhead.h"
#include "imaging/GifDecoder.h"
#include "imaging/Orientation.h"
#include "imaging/PixbufDecoder.h"
#include "imaging/ResampledCache.h"
#include "imaging/Scaling.h"
#include "imaging/jpeg/JpegDecoder.h"
#include "platform/Log.h"

namespace imaging {

namespace {

PictureFormat Sniff(const SourceFile& file) {
  uint8_t magic[4] = {};
  if (file.ReadAt(magic, 4, 0) < 4) return PictureFormat::Other;
  if (magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return PictureFormat::Jpeg;
  if (magic[0] == 'G' && magic[1] == 'I' && magic[2] == 'F' && magic[3] == '8') {
    return PictureFormat::Gif;
  }
  return PictureFormat::Other;
}

bool TooLarge(int64_t width, int64_t height) {
  return width * height > platform::Image::kMaxPixels;
}

// A side at the DCT scale eighths/8, rounded up as libjpeg rounds it.
int Scaled(int full, int eighths) { return int((int64_t(full) * eighths + 7) / 8); }

// The smallest DCT scale, in eighths, whose result still covers the need: 1/8, 1/4, 1/2 or
// 1/1, which libjpeg has fast inverse transforms for. A file of several scans also takes 3/8:
// its entropy decode outweighs the transform, so 3/8 costs about what 1/2 does, and it is less
// than half the pixels to keep and to resample. 5/8 to 7/8 cost more than a full decode and
// its resample together.
int ScaleFor(int fullWidth, int fullHeight, int needWidth, int needHeight, bool fineScales) {
  for (int eighths : {1, 2, 3, 4}) {
    if (eighths == 3 && !fineScales) continue;
    if (Scaled(fullWidth, eighths) >= needWidth && Scaled(fullHeight, eighths) >= needHeight) {
      return eighths;
    }
  }
  return 8;
}

// Each colour channel times alpha / 255, and back; the spare byte stays 0.
uint32_t Weigh(uint32_t pixel, uint32_t alpha) {
  if (alpha == 255) return pixel & 0xFFFFFF;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= (((pixel >> shift) & 0xFF) * alpha + 127) / 255 << shift;
  return out;
}

uint32_t Unweigh(uint32_t pixel, uint32_t alpha) {
  if (alpha == 0) return 0;
  if (alpha == 255) return pixel & 0xFFFFFF;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= std::min<uint32_t>(255, (((pixel >> shift) & 0xFF) * 255 + alpha / 2) / alpha) << shift;
  return out;
}

}  // namespace

void Picture::Reset() {
  interrupted_ = false;
  decodedAtLoad_ = false;
  file_.Close();
  path_.clear();
  width_ = height_ = fullWidth_ = fullHeight_ = 0;
  eighths_ = 0;
  fineScales_ = false;
  shared_.reset();
  own_.reset();
  alpha_.reset();
  keyColour_ = 0;
  info_ = {};
}

int Picture::Load(const std::string& path) {
  Reset();
  keyRequested_ = false;
  if (!file_.Open(path)) return 0;
  // The worker may be decoding this very file: its decode is the one to use.
  if (!AwaitDecodeAhead(path)) {
    platform::Log("imaging: loading %s was interrupted", path.c_str());
    Reset();
    interrupted_ = true;
    return 0;
  }
  path_ = path;
  id_ = file_.Id();
  CachedPicture cached;
  if (PictureCache::Instance().Find(path, id_, cached, use_)) {
    format_ = cached.format;
    fullWidth_ = width_ = cached.width;
    fullHeight_ = height_ = cached.height;
    eighths_ = cached.eighths;
    fineScales_ = cached.fineScales;
    shared_ = std::move(cached.pixels);
    info_ = std::move(cached.info);
    if (eighths_ == 8) file_.Close();
    return 1;
  }
  format_ = Sniff(file_);
  if (format_ == PictureFormat::Jpeg) {
    JpegHeader header;
    if (!ReadJpegHeader(file_, header) || TooLarge(header.width, header.height)) {
      platform::Log("imaging: %s is not a usable JPEG", path.c_str());
      Reset();
      return 0;
    }
    const bool swap = OrientationSwapsAxes(header.orientation);
    fullWidth_ = width_ = swap ? header.height : header.width;
    fullHeight_ = height_ = swap ? header.width : header.height;
    fineScales_ = header.multipleScans;
    info_ = std::move(header.info);
    return 1;
  }
  std::unique_ptr<platform::Image> image;
  bool interrupted = false;
  if (format_ == PictureFormat::Gif) {
    image = DecodeFile(8, &interrupted);
  } else {
    int w = 0, h = 0;
    if (ReadPixbufHeader(file_, w, h) && !TooLarge(w, h)) {
      if (!keep_.empty() && !PictureCache::Instance().Fits(size_t(w) * size_t(h) * 4, keep_)) {
        Reset();
        return 0;
      }
      image = DecodeFile(8, &interrupted);
    }
  }
  if (interrupted) {
    // As for a deferred JPEG decode: the close is on its way, and the file is not at fault.
    platform::Log("imaging: decoding %s was interrupted", path.c_str());
    Reset();
    interrupted_ = true;
    return 0;
  }
  if (!image) {
    platform::Log("imaging: %s does not decode as a picture", path.c_str());
    Reset();
    return 0;
  }
  fullWidth_ = width_ = image->Width();
  fullHeight_ = height_ = image->Height();
  eighths_ = 8;
  shared_ = std::move(image);
  PictureCache::Instance().Store(path, {id_, format_, width_, height_, 8, false, shared_, {}},
                                 keep_, use_);
  file_.Close();
  decodedAtLoad_ = true;
  return 1;
}

bool Picture::EnsurePixels(int needWidth, int needHeight) {
  if (width_ == 0) return false;
  if (own_) return true;
  if (shared_ &&
      (eighths_ == 8 || (shared_->Width() >= needWidth && shared_->Height() >= needHeight))) {
    return true;
  }
  const int eighths = ScaleFor(fullWidth_, fullHeight_, needWidth, needHeight, fineScales_);
  const bool awaited = AwaitDecodeAhead(path_);
  CachedPicture cached;
  if (awaited && PictureCache::Instance().Find(path_, id_, cached, use_) &&
      cached.eighths >= eighths) {
    shared_ = std::move(cached.pixels);
    eighths_ = cached.eighths;
    return true;
  }
  std::unique_ptr<platform::Image> image;
  bool interrupted = !awaited;
  if (awaited && format_ == PictureFormat::Jpeg && file_.IsOpen())
    image = DecodeFile(eighths, &interrupted);
  if (interrupted) {
    // A close is on its way: the picture is not loaded yet, and not at fault. It keeps its
    // size, so the style takes it for a usable picture that this paint could not show.
    platform::Log("imaging: decoding %s was interrupted", path_.c_str());
    interrupted_ = true;
    return false;
  }
  // The header promised this size; anything else means the file is not what it claimed.
  if (!image || image->Width() != Scaled(fullWidth_, eighths) ||
      image->Height() != Scaled(fullHeight_, eighths)) {
    platform::Log("imaging: %s failed to decode", path_.c_str());
    Reset();
    return false;
  }
  eighths_ = eighths;
  shared_ = std::move(image);
  PictureCache::Instance().Store(
      path_, {id_, format_, fullWidth_, fullHeight_, eighths_, fineScales_, shared_, info_}, keep_,
      use_);
  if (eighths_ == 8) file_.Close();
  return true;
}

std::unique_ptr<platform::Image> Picture::DecodeFile(int eighths, bool* interrupted) {
  // Decoded in place on the worker: a kept picture survives the decoder's clearing the cache.
  const PictureCache::SpareOnClear spare(keep_);
  auto file = std::make_shared<SourceFile>(file_.Duplicate());
  if (!file->IsOpen()) return nullptr;
  // Read by this thread only once the decode has ended.
  auto gaveWay = std::make_shared<bool>(false);
  const PictureFormat format = format_;
  std::unique_ptr<platform::Image> image = DecodeOffWindowThread(
      path_,
      [file, gaveWay, format, eighths]() -> std::unique_ptr<platform::Image> {
        if (format == PictureFormat::Jpeg) return DecodeJpeg(*file, eighths, gaveWay.get());
        if (format == PictureFormat::Gif) return DecodeGif(*file);
        return DecodePixbuf(*file);
      },
      interrupted);
  if (!*interrupted && *gaveWay) *interrupted = true;
  return image;
}

PrepareResult Picture::PrepareAhead(int width, int height, bool kept, const std::string& keep) {
  if (width_ == 0 || width <= 0 || height <= 0) return PrepareResult::kFailed;
  if (kept) {
    if (ResampledCache::Instance().Find(path_, id_, width, height))
      return PrepareResult::kAlreadyCached;
    if (ResampleKept(width, height)) return PrepareResult::kPrepared;
    return interrupted_ ? PrepareResult::kInterrupted : PrepareResult::kFailed;
  }
  if (decodedAtLoad_) return PrepareResult::kPrepared;
  const int needWidth = std::min(width, fullWidth_), needHeight = std::min(height, fullHeight_);
  if (shared_ &&
      (eighths_ == 8 || (shared_->Width() >= needWidth && shared_->Height() >= needHeight))) {
    return PrepareResult::kAlreadyCached;
  }
  const int eighths = ScaleFor(fullWidth_, fullHeight_, needWidth, needHeight, fineScales_);
  const size_t bytes =
      size_t(Scaled(fullWidth_, eighths)) * size_t(Scaled(fullHeight_, eighths)) * 4;
  if (!PictureCache::Instance().Fits(bytes, keep)) return PrepareResult::kLeftToStyle;
  keep_ = keep;
  if (EnsurePixels(needWidth, needHeight)) return PrepareResult::kPrepared;
  return interrupted_ ? PrepareResult::kInterrupted : PrepareResult::kFailed;
}

bool Picture::MakeOwn() {
  if (own_) return true;
  if (!EnsurePixels(width_, height_)) return false;
  if (keyRequested_) return ApplyKey();
  own_ = shared_->Clone();
  if (!own_) return false;
  shared_.reset();
  file_.Close();
  return true;
}

bool Picture::Resize(int width, int height,
                     std::unique_ptr<platform::Image> (*resize)(const platform::Image&, int, int)) {
  if (width <= 0 || height <= 0 || !EnsurePixels(width, height)) return false;
  if (!ApplyKey()) return false;
  if (alpha_) return ResizeKeyed(width, height, resize);
  auto resized = resize(*Current(), width, height);
  if (!resized) return false;
  own_ = std::move(resized);
  shared_.reset();
  file_.Close();
  width_ = width;
  height_ = height;
  return true;
}

bool Picture::Resample(int width, int height) { return Resize(width, height, ResampleImage); }

bool Picture::ResampleKept(int width, int height) {
  if (width_ == 0 || path_.empty() || own_ || keyRequested_) return Resample(width, height);
  if (width <= 0 || height <= 0) return false;
  ResampledCache& kept = ResampledCache::Instance();
  std::shared_ptr<const platform::Image> found = kept.Find(path_, id_, width, height);
  if (!found) {
    kept.MakeRoom(path_, size_t(width) * size_t(height) * 4);
    if (!Resample(width, height)) return false;
    found = std::shared_ptr<const platform::Image>(std::move(own_));
    kept.Store(path_, id_, found);
    PictureCache::Instance().Erase(path_);
  }
  // Shared pixels at the picture's size: a mirror copies them first, as for a cached decode.
  shared_ = std::move(found);
  own_.reset();
  eighths_ = 8;
  width_ = fullWidth_ = width;
  height_ = fullHeight_ = height;
  file_.Close();
  return true;
}

bool Picture::Prepare(int width, int height) {
  return EnsurePixels(std::min(width, fullWidth_), std::min(height, fullHeight_));
}

bool Picture::Size(int width, int height) { return Resize(width, height, NearestImage); }

bool Picture::Reverse() {
  if (!MakeOwn()) return false;
  MirrorLeftRight(*own_);
  if (alpha_) alpha_->MirrorLeftRight();
  return true;
}

bool Picture::Flip() {
  if (!MakeOwn()) return false;
  MirrorTopBottom(*own_);
  if (alpha_) alpha_->MirrorTopBottom();
  return true;
}

bool Picture::ApplyKey() {
  if (!keyRequested_ || alpha_) return true;
  if (!own_) {
    own_ = shared_->Clone();
    if (!own_) return false;
    shared_.reset();
    file_.Close();
  }
  keyColour_ = own_->PixelColor(0, 0);
  alpha_ = Mask::Opaque(*own_, keyColour_);
  if (!alpha_) return false;
  // Black under alpha 0 is the colour weighted by its alpha, which resizing needs.
  for (int y = 0; y < own_->Height(); ++y) {
    uint32_t* row = own_->Row(y);
    const uint8_t* a = alpha_->Row(y);
    for (int x = 0; x < own_->Width(); ++x)
      if (a[x] == 0) row[x] = 0;
  }
  return true;
}

bool Picture::ResizeKeyed(int width, int height,
                          std::unique_ptr<platform::Image> (*resize)(const platform::Image&, int,
                                                                     int)) {
  // Colour weighted by alpha and the alpha itself (as grey) go through the same resize; the
  // colour is then divided by the new alpha again.
  const int w = own_->Width(), h = own_->Height();
  auto weighted = platform::Image::CreateForOverwrite(w, h);
  auto grey = platform::Image::CreateForOverwrite(w, h);
  if (!weighted || !grey) return false;
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = own_->Row(y);
    const uint8_t* a = alpha_->Row(y);
    uint32_t* out = weighted->Row(y);
    uint32_t* g = grey->Row(y);
    for (int x = 0; x < w; ++x) {
      out[x] = Weigh(src[x], a[x]);
      g[x] = uint32_t(a[x]) * 0x010101u;
    }
  }
  auto colour = resize(*weighted, width, height);
  auto coverage = resize(*grey, width, height);
  if (!colour || !coverage) return false;
  auto alpha = Mask::Create(width, height);
  if (!alpha) return false;
  for (int y = 0; y < height; ++y) {
    uint32_t* c = colour->Row(y);
    const uint32_t* g = coverage->Row(y);
    uint8_t* a = alpha->Row(y);
    for (int x = 0; x < width; ++x) {
      a[x] = uint8_t(g[x] & 0xFF);
      c[x] = Unweigh(c[x], a[x]);
    }
  }
  own_ = std::move(colour);
  alpha_ = std::move(alpha);
  width_ = width;
  height_ = height;
  return true;
}

const Mask* Picture::Alpha() {
  if (!Pixels()) return nullptr;
  return alpha_.get();
}

platform::Color Picture::GetPixelColor(int x, int y) {
  const platform::Image* pixels = Pixels();
  return pixels ? pixels->PixelColor(x, y) : 0;
}

const platform::Image* Picture::Pixels() {
  if (!EnsurePixels(width_, height_) || !ApplyKey()) return nullptr;
  return Current();
}

std::unique_ptr<platform::Image> Picture::ConvertToDDB(const platform::DC&) {
  const platform::Image* pixels = Pixels();
  return pixels ? pixels->Clone() : nullptr;
}

}  // namespace imaging
