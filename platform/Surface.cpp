#include "platform/Surface.h"

namespace platform {

namespace {
// A region of more pieces than this goes out as its bounding box: one large put costs less than
// many small ones.
constexpr size_t kMaxPresentRects = 8;
}  // namespace

std::shared_ptr<Surface> Surface::Create(int width, int height) {
  auto image = Image::Create(width, height);
  if (!image) return nullptr;
  return std::shared_ptr<Surface>(new Surface(std::move(image)));
}

std::shared_ptr<Surface> Surface::Create(std::unique_ptr<Image> pixels) {
  if (!pixels) return nullptr;
  return std::shared_ptr<Surface>(new Surface(std::move(pixels)));
}

void Surface::SetPresenter(Presenter presenter, Fence fence) {
  std::lock_guard lock(mutex_);
  if (readPending_ && fence_) fence_();
  readPending_ = false;
  presenter_ = std::move(presenter);
  fence_ = std::move(fence);
  damage_.Clear();
  if (presenter_) damage_.Unite(image_->Bounds());
}

void Surface::DamageLocked(const Rect& rect) {
  if (readPending_) {
    readPending_ = false;
    fence_();
  }
  if (!presenter_) return;
  Rect r = rect.Intersected(image_->Bounds());
  if (!r.IsEmpty()) damage_.Unite(r);
}

void Surface::PresentLocked(const Rect& rect) {
  if (!presenter_) return;
  Rect r = rect.Intersected(image_->Bounds());
  if (!r.IsEmpty()) damage_.Unite(r);
  if (damage_.IsEmpty()) return;
  std::vector<Rect> rects = damage_.Rects();
  if (rects.size() > kMaxPresentRects) rects = {damage_.Bounds()};
  damage_.Clear();
  for (const Rect& piece : rects) presenter_(*image_, piece);
  if (fence_) readPending_ = true;
}

void Surface::Present(const Rect& rect) {
  std::lock_guard lock(mutex_);
  PresentLocked(rect);
}

void Surface::Flush() { Present(Rect{}); }

}  // namespace platform
