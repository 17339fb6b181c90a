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
  // The pixels are made whole first: whatever comes next reads them as they are.
  CatchUpLocked(stale_);
  if (readPending_ && fence_) fence_();
  readPending_ = false;
  presenter_ = std::move(presenter);
  fence_ = std::move(fence);
  swapper_ = nullptr;
  done_ = nullptr;
  damage_.Clear();
  if (presenter_) damage_.Unite(image_->Bounds());
}

void Surface::SetSwapper(Swapper swapper, Done done) {
  std::lock_guard lock(mutex_);
  if (!presenter_) return;
  swapper_ = std::move(swapper);
  done_ = std::move(done);
}

void Surface::BeforeWriteLocked() {
  if (!readPending_) return;
  readPending_ = false;
  if (swapper_) {
    Region stale;
    std::shared_ptr<const Image> current;
    if (swapper_(*image_, stale, current)) {
      stale.Intersect(image_->Bounds());
      if (!stale.IsEmpty() && current && current->Width() == image_->Width() &&
          current->Height() == image_->Height()) {
        stale_ = std::move(stale);
        current_ = std::move(current);
      }
      return;
    }
  }
  if (fence_) fence_();
}

void Surface::CatchUpLocked(const Region& area) {
  if (stale_.IsEmpty()) return;
  Region copy = stale_;
  copy.Intersect(area);
  for (const Rect& r : copy.Rects()) {
    pixman_image_composite32(PIXMAN_OP_SRC, current_->Pix(), nullptr, image_->Pix(), r.left, r.top,
                             0, 0, r.left, r.top, r.Width(), r.Height());
  }
  stale_.Subtract(copy);
  if (stale_.IsEmpty()) current_.reset();
}

void Surface::DamageLocked(const Rect& rect) {
  BeforeWriteLocked();
  Rect r = rect.Intersected(image_->Bounds());
  if (r.IsEmpty()) return;
  // The write may blend with what is there, or leave parts of rect as they are.
  if (!stale_.IsEmpty()) CatchUpLocked(Region(r));
  if (presenter_) damage_.Unite(r);
}

void Surface::OverwriteLocked(const Region& area) {
  BeforeWriteLocked();
  if (!stale_.IsEmpty()) {
    stale_.Subtract(area);
    if (stale_.IsEmpty()) current_.reset();
  }
  // Damage goes by the bounds, as for any write.
  const Rect r = area.Bounds().Intersected(image_->Bounds());
  if (presenter_ && !r.IsEmpty()) damage_.Unite(r);
}

void Surface::ReadLocked(const Rect& rect) {
  if (!stale_.IsEmpty()) CatchUpLocked(Region(rect));
}

void Surface::PresentLocked(const Rect& rect) {
  if (!presenter_) return;
  Rect r = rect.Intersected(image_->Bounds());
  if (!r.IsEmpty()) damage_.Unite(r);
  if (damage_.IsEmpty()) return;
  // The display shows the whole buffer, not only what changed.
  CatchUpLocked(stale_);
  std::vector<Rect> rects = damage_.Rects();
  if (rects.size() > kMaxPresentRects) rects = {damage_.Bounds()};
  damage_.Clear();
  for (const Rect& piece : rects) presenter_(*image_, piece);
  if (done_) done_();
  if (fence_ || swapper_) readPending_ = true;
}

void Surface::Present(const Rect& rect) {
  std::lock_guard lock(mutex_);
  PresentLocked(rect);
}

void Surface::Flush() { Present(Rect{}); }

}  // namespace platform
