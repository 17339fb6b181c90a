#pragma once
// A display that exists only in memory: windows are records with a rectangle and a parent, and
// every present is copied into the window's own pixels and composed into a screen image. Tests
// and the offline renderer use it as their oracle; it is chosen only when asked for.
//
// The test interface (everything after the overrides) may be called from any thread.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/UniqueFd.h"
#include "platform/VideoBackend.h"

namespace platform {

class HeadlessBackend final : public VideoBackend {
 public:
  struct PresentRecord {
    WindowId window = 0;
    Rect rect;
  };

  ~HeadlessBackend() override;

  Size ScreenSize() override;
  Point PointerPosition() override;
  WindowId CreateWindow(const NativeWindowDesc& desc) override;
  void DestroyWindow(WindowId window) override;
  Rect ClientRect(WindowId window) override;
  bool WatchWindow(WindowId window) override;
  void RemoveTopmost(WindowId window) override;
  void SetCursorVisible(WindowId window, bool visible) override;
  bool GrabInput(WindowId window) override;
  void UngrabInput() override;
  void Present(WindowId window, const Image& pixels, const Rect& rect) override;
  void MoveWindow(WindowId window, const Rect& rect) override;
  bool WaitEvents(int timeoutMs, std::vector<BackendEvent>& out) override;
  void Wake() override;
  void HoldServerSaver(bool on) override;
  uint32_t PowerOffTimeout() override;
  void PowerOffMonitor() override;

  // The screen changes size (a mode change): what was shown stays where it fits, the rest is
  // black.
  void SetScreenSize(Size screen);
  // A copy of the composed screen.
  std::unique_ptr<Image> Screen() const;
  // A copy of what was presented to window so far; null when there is no such window.
  std::unique_ptr<Image> WindowPixels(WindowId window) const;
  bool WindowExists(WindowId window) const;
  // Off: the screen behaves as a Wayland display does, with no windows of other programs, so
  // the saver runs a show process per output.
  void SetOffersForeignWindows(bool offers) { offersForeignWindows_ = offers; }
  bool OffersForeignWindows() override { return offersForeignWindows_; }
  // The text scale the display asks for, as a hi-DPI display would (100 until set).
  void SetTextScalePercent(double percent) { textScalePercent_ = percent; }
  double TextScalePercent(WindowId) override { return textScalePercent_; }
  // The window's rectangle on the screen; empty when there is no such window.
  Rect WindowScreenRect(WindowId window) const;
  bool IsTopmost(WindowId window) const;
  bool IsCursorVisible(WindowId window) const;

  // Queued; the next WaitEvents returns it.
  void InjectEvent(const BackendEvent& event);
  void SetPointer(Point screenPoint);
  // A window of another program (a preview host), in screen coordinates.
  WindowId CreateForeignWindow(const Rect& rect);
  // The host goes away: it and every window inside it vanish, with Destroyed events for the
  // watched host and for each of our windows inside, as a display server sends them.
  void DestroyForeign(WindowId window);
  // The display connection breaks: WaitEvents fails from now on.
  void Disconnect();

  // Called after every present with the window's pixels as they are now seen, and the rect
  // that the present changed: a test sees each state of the window the user would see. It runs
  // on the presenting thread with the backend locked, so it may only look.
  using PresentObserver =
      std::function<void(WindowId window, const Image& shown, const Rect& presented)>;
  void SetPresentObserver(PresentObserver observer);

  int PresentCount() const;
  std::vector<PresentRecord> PresentLog() const;
  void ClearPresentLog();
  // The window holding the grab, or 0.
  WindowId GrabWindow() const;
  // Power saving as the display would report it (0: none), and what the saver did with it.
  void SetPowerOffTimeout(uint32_t seconds);
  int PowerOffCount() const;
  bool ServerSaverHeld() const;

 private:
  friend std::unique_ptr<HeadlessBackend> CreateHeadlessBackend(Size screen);
  HeadlessBackend(Size screen, std::unique_ptr<Image> screenImage, int wakeFd);

  struct Window {
    Rect rect;  // in parent coordinates
    WindowId parent = 0;
    bool foreign = false;
    bool watched = false;
    bool topmost = false;
    bool cursorVisible = true;
    std::unique_ptr<Image> pixels;
  };

  // Callers hold mutex_.
  Point ScreenOrigin(WindowId window) const;
  void RemoveWithChildren(WindowId window, std::vector<BackendEvent>& events);
  void Signal();

  Size screenSize_;
  mutable std::mutex mutex_;
  std::unique_ptr<Image> screen_;
  std::map<WindowId, Window> windows_;
  WindowId nextId_ = 0x200001;
  std::deque<BackendEvent> events_;
  Point pointer_;
  WindowId grab_ = 0;
  uint32_t powerOffTimeout_ = 0;
  int powerOffs_ = 0;
  bool serverSaverHeld_ = false;
  bool connected_ = true;
  std::vector<PresentRecord> presents_;
  PresentObserver observer_;
  int presentCount_ = 0;
  // An eventfd: writing it is async-signal-safe, which a condition variable is not.
  UniqueFd wakeFd_;
  bool offersForeignWindows_ = true;
  std::atomic<double> textScalePercent_{100};
};

}  // namespace platform
