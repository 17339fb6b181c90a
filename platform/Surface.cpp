#include "platform/Surface.h"

namespace platform {

std::shared_ptr<Surface> Surface::Create(int width, int height) {
  auto image = Image::Create(width, height);
  if (!image) return nullptr;
  return std::shared_ptr<Surface>(new Surface(std::move(image)));
}

void Surface::SetPresenter(Presenter presenter) {
  std::lock_guard lock(mutex_);
  presenter_ = std::move(presenter);
}

void Surface::PresentLocked(const Rect& rect) {
  Rect r = rect.Intersected(image_->Bounds());
  if (r.IsEmpty() || !presenter_) return;
  presenter_(*image_, r);
}

void Surface::Present(const Rect& rect) {
  std::lock_guard lock(mutex_);
  PresentLocked(rect);
}

}  // namespace platform
