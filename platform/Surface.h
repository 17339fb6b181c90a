#pragma once
// A retained framebuffer that device contexts draw into. A window's surface also knows how to
// put a part of itself on the screen; a memory surface does not.
//
// A window's surface keeps its damage: what was drawn but is not on the screen yet. Every
// present shows the damage too, and Flush shows the damage alone, so that whatever was drawn is
// visible at the next present or flush, and nothing that did not change is sent again.
//
// A window's pixels may be memory the display reads by itself after a present (shared memory):
// such a surface has a fence, which it calls before the first write after a present, so that
// nothing is drawn over pixels the display may still be reading.
//
// Where the display goes on reading the last present's pixels until it is given others (a
// Wayland compositor holds a buffer until the next commit), a swapper moves the pixels to
// another of the display's buffers instead of waiting: that buffer lacks what was drawn since
// it was last shown, and those parts are copied in lazily, only where a write does not cover
// them anyway and whatever is left before the next present. A frame that redraws what the
// last one drew then copies almost nothing.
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
  // Returns once the display no longer reads the pixels of earlier presents.
  using Fence = std::function<void()>;
  // Before the first write after a present: may point pixels at another buffer of the same
  // size, setting stale to what that buffer lacks and current to where those parts are now
  // (an image that stays unchanged until the next present); true when it did.
  using Swapper =
      std::function<bool(Image& pixels, Region& stale, std::shared_ptr<const Image>& current)>;
  // After the pieces of one present went to the presenter.
  using Done = std::function<void()>;

  // Null when the size cannot be had.
  [[nodiscard]] static std::shared_ptr<Surface> Create(int width, int height);
  // A surface over pixels the caller made (a display's framebuffer); null for a null image.
  [[nodiscard]] static std::shared_ptr<Surface> Create(std::unique_ptr<Image> pixels);

  Image& Pixels() { return *image_; }
  const Image& Pixels() const { return *image_; }
  int Width() const { return image_->Width(); }
  int Height() const { return image_->Height(); }
  std::mutex& Mutex() const { return mutex_; }

  // A new presenter starts with the whole surface damaged: none of it is on that screen yet.
  // A fence is needed where the presenter leaves the display reading the pixels.
  void SetPresenter(Presenter presenter, Fence fence = nullptr);
  // With a presenter set: the swapper is asked before the fence; done follows every present.
  // SetPresenter drops both.
  void SetSwapper(Swapper swapper, Done done);
  // Notes that rect is about to be drawn, after waiting for the fence where a present may still
  // be read. Every write into the pixels calls it (or OverwriteLocked) first. Caller holds
  // Mutex().
  void DamageLocked(const Rect& rect);
  // The same for a write that sets every pixel of area without reading any (a fill, an opaque
  // copy), so what area lacked after a swap need not be copied in first.
  void OverwriteLocked(const Region& area);
  // Before pixels of rect are read. Caller holds Mutex().
  void ReadLocked(const Rect& rect);
  // Shows rect (clipped to the surface) and the damage on screen now. Caller holds Mutex().
  void PresentLocked(const Rect& rect);
  // Locks, then presents.
  void Present(const Rect& rect);
  // Shows the damage, if any.
  void Flush();

 private:
  explicit Surface(std::unique_ptr<Image> image) : image_(std::move(image)) {}
  // The fence or the swapper, once after each present.
  void BeforeWriteLocked();
  // Copies in what area of the pixels lacks since a swap.
  void CatchUpLocked(const Region& area);

  std::unique_ptr<Image> image_;
  mutable std::mutex mutex_;
  Presenter presenter_;
  Fence fence_;
  Swapper swapper_;
  Done done_;
  bool readPending_ = false;  // presented since the last fence
  Region damage_;
  // After a swap: what the pixels still lack, and where it is.
  Region stale_;
  std::shared_ptr<const Image> current_;
};

}  // namespace platform
