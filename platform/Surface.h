#pragma once
// A retained framebuffer that device contexts draw into. A window's surface also knows how to
// put a part of itself on the screen; a memory surface does not.
//
// A window's surface keeps its damage: what was drawn but is not on the screen yet. Every
// present shows the damage too, and Flush shows the damage alone, so that whatever was drawn is
// visible at the next present or flush, and nothing that did not change is sent again.
//
// Locking rule: every access to the pixels holds Mutex(). The presenter is called with the
// mutex held and must not take it again or draw; backends take their own connection lock
// inside the presenter, never the other way round.

#include <functional>
#include <memory>
#include <mutex>

#include "platform/Image.h"
#include "platform/Region.h"

namespace platform {

class Surface {
 public:
  using Presenter = std::function<void(const Image& pixels, const Rect& rect)>;

  // Null when the size cannot be had.
  [[nodiscard]] static std::shared_ptr<Surface> Create(int width, int height);

  Image& Pixels() { return *image_; }
  const Image& Pixels() const { return *image_; }
  int Width() const { return image_->Width(); }
  int Height() const { return image_->Height(); }
  std::mutex& Mutex() const { return mutex_; }

  // A new presenter starts with the whole surface damaged: none of it is on that screen yet.
  void SetPresenter(Presenter presenter);
  // Notes that rect was drawn. Caller holds Mutex().
  void DamageLocked(const Rect& rect);
  // Shows rect (clipped to the surface) and the damage on screen now. Caller holds Mutex().
  void PresentLocked(const Rect& rect);
  // Locks, then presents.
  void Present(const Rect& rect);
  // Shows the damage, if any.
  void Flush();

 private:
  explicit Surface(std::unique_ptr<Image> image) : image_(std::move(image)) {}
  std::unique_ptr<Image> image_;
  mutable std::mutex mutex_;
  Presenter presenter_;
  Region damage_;
};

}  // namespace platform
