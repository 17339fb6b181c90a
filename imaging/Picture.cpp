#include "imaging/Picture.h"

#include "imaging/GifDecoder.h"
#include "imaging/JpegDecoder.h"
#include "imaging/Orientation.h"
#include "imaging/PixbufDecoder.h"
#include "imaging/Scaling.h"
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

// The largest of the DCT scale denominators 8, 4, 2 whose result still covers the need.
// The other M/8 scales cost as much as a full decode and are not worth it.
int ScaleFor(int fullWidth, int fullHeight, int needWidth, int needHeight) {
  for (int denom : {8, 4, 2}) {
    if ((fullWidth + denom - 1) / denom >= needWidth &&
        (fullHeight + denom - 1) / denom >= needHeight) {
      return denom;
    }
  }
  return 1;
}

}  // namespace

void Picture::Reset() {
  file_.Close();
  path_.clear();
  width_ = height_ = fullWidth_ = fullHeight_ = 0;
  denom_ = 0;
  shared_.reset();
  own_.reset();
}

int Picture::Load(const std::string& path) {
  Reset();
  if (!file_.Open(path)) return 0;
  path_ = path;
  id_ = file_.Id();
  CachedPicture cached;
  if (PictureCache::Instance().Find(path, id_, cached)) {
    format_ = cached.format;
    fullWidth_ = width_ = cached.width;
    fullHeight_ = height_ = cached.height;
    denom_ = cached.denom;
    shared_ = std::move(cached.pixels);
    if (denom_ == 1) file_.Close();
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
    return 1;
  }
  std::unique_ptr<platform::Image> image;
  if (format_ == PictureFormat::Gif) {
    image = DecodeGif(file_);
  } else {
    int w = 0, h = 0;
    if (ReadPixbufHeader(file_, w, h) && !TooLarge(w, h)) image = DecodePixbuf(file_);
  }
  if (!image) {
    platform::Log("imaging: %s does not decode as a picture", path.c_str());
    Reset();
    return 0;
  }
  fullWidth_ = width_ = image->Width();
  fullHeight_ = height_ = image->Height();
  denom_ = 1;
  shared_ = std::move(image);
  PictureCache::Instance().Store(path, {id_, format_, width_, height_, 1, shared_});
  file_.Close();
  return 1;
}

bool Picture::EnsurePixels(int needWidth, int needHeight) {
  if (width_ == 0) return false;
  if (own_) return true;
  if (shared_ &&
      (denom_ == 1 || (shared_->Width() >= needWidth && shared_->Height() >= needHeight))) {
    return true;
  }
  const int denom = ScaleFor(fullWidth_, fullHeight_, needWidth, needHeight);
  CachedPicture cached;
  if (PictureCache::Instance().Find(path_, id_, cached) && cached.denom <= denom) {
    shared_ = std::move(cached.pixels);
    denom_ = cached.denom;
    return true;
  }
  std::unique_ptr<platform::Image> image;
  if (format_ == PictureFormat::Jpeg && file_.IsOpen()) image = DecodeJpeg(file_, denom);
  // The header promised this size; anything else means the file is not what it claimed.
  const int expectWidth = (fullWidth_ + denom - 1) / denom;
  const int expectHeight = (fullHeight_ + denom - 1) / denom;
  if (!image || image->Width() != expectWidth || image->Height() != expectHeight) {
    platform::Log("imaging: %s failed to decode", path_.c_str());
    Reset();
    return false;
  }
  denom_ = denom;
  shared_ = std::move(image);
  PictureCache::Instance().Store(path_, {id_, format_, fullWidth_, fullHeight_, denom_, shared_});
  if (denom_ == 1) file_.Close();
  return true;
}

bool Picture::MakeOwn() {
  if (own_) return true;
  if (!EnsurePixels(width_, height_)) return false;
  own_ = shared_->Clone();
  if (!own_) return false;
  shared_.reset();
  file_.Close();
  return true;
}

bool Picture::Resize(int width, int height,
                     std::unique_ptr<platform::Image> (*resize)(const platform::Image&, int, int)) {
  if (width <= 0 || height <= 0 || !EnsurePixels(width, height)) return false;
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

bool Picture::Size(int width, int height) { return Resize(width, height, NearestImage); }

bool Picture::Reverse() {
  if (!MakeOwn()) return false;
  MirrorLeftRight(*own_);
  return true;
}

bool Picture::Flip() {
  if (!MakeOwn()) return false;
  MirrorTopBottom(*own_);
  return true;
}

platform::Color Picture::GetPixelColor(int x, int y) {
  const platform::Image* pixels = Pixels();
  return pixels ? pixels->PixelColor(x, y) : 0;
}

const platform::Image* Picture::Pixels() {
  if (!EnsurePixels(width_, height_)) return nullptr;
  return Current();
}

std::unique_ptr<platform::Image> Picture::ConvertToDDB(const platform::DC&) {
  const platform::Image* pixels = Pixels();
  return pixels ? pixels->Clone() : nullptr;
}

}  // namespace imaging
