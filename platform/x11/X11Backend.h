#pragma once
// The X11 display backend: one XCB connection, windows with MIT-SHM presents (plain puts where
// shared memory is unavailable) and an event pump over the connection's fd and a wake fd.
//
// Locking: mutex_ serialises every use of the connection and of the state below. Present may be
// called from any thread, possibly with a Surface mutex held, so nothing here calls back into
// the window layer; events are only appended to the caller's vector. WaitEvents blocks in poll()
// without the lock. Another thread's round trip can move events from the socket into XCB's own
// queue, where poll() cannot see them: such events are moved to pending_ and the wake fd is
// signalled, so the loop thread never sleeps on events that have already arrived.
//
// The implementation is split by concern: X11Backend.cpp (connection, screen, pointer),
// X11Window.cpp (windows, cursors, grabs), X11Present.cpp (pixels to the screen) and
// X11Events.cpp (event pump, error decoding), X11Saver.cpp (roles, the server's screen saver,
// power saving) and X11WindowWatch.cpp (the watch on a host window).

#include <xcb/xcb.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/VideoBackend.h"
#include "platform/x11/X11Handles.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11Shm.h"
#include "platform/x11/X11WindowWatch.h"

namespace platform {

class X11Backend final : public VideoBackend {
 public:
  // Null when the display cannot be opened. NOXEL_NO_SHM=1 in the environment forces plain puts.
  [[nodiscard]] static std::unique_ptr<X11Backend> Open(const char* displayName);
  ~X11Backend() override;
  X11Backend(const X11Backend&) = delete;
  X11Backend& operator=(const X11Backend&) = delete;

  Size ScreenSize() override;
  Point PointerPosition() override;
  WindowId CreateWindow(const NativeWindowDesc& desc) override;
  void DestroyWindow(WindowId window) override;
  Rect ClientRect(WindowId window) override;
  Rect ScreenRect(WindowId window) override;
  bool WatchWindow(WindowId window) override;
  void RemoveTopmost(WindowId window) override;
  void SetCursorVisible(WindowId window, bool visible) override;
  bool GrabInput(WindowId window) override;
  void UngrabInput() override;
  void Present(WindowId window, const Image& pixels, const Rect& rect) override;
  std::unique_ptr<Image> CreateFramebuffer(WindowId window, Size size) override;
  void WaitPresented(WindowId window) override;
  void MoveWindow(WindowId window, const Rect& rect) override;
  bool WaitEvents(int timeoutMs, std::vector<BackendEvent>& out) override;
  void Wake() override;
  WindowId RootWindow() override;
  bool ClaimRole(const std::string& name) override;
  bool CallWhenGone(WindowId window, std::function<void()> onGone) override;
  void HoldServerSaver(bool on) override;
  uint32_t PowerOffTimeout() override;
  void PowerOffMonitor() override;
  // X11Resources.cpp
  double TextScalePercent(WindowId window) override;

  // Whether presents currently go through shared memory (false after a fallback).
  bool UsesShm() const;

 private:
  struct OwnWindow {
    // The window's framebuffer itself, where the server attached it; then segments stays empty.
    std::unique_ptr<X11ShmSegment> framebuffer;
    // For a framebuffer in ordinary memory: at most two, so that one can be filled while the
    // server reads the other.
    std::vector<std::unique_ptr<X11ShmSegment>> segments;
  };
  struct Atoms {
    xcb_atom_t wmProtocols = XCB_ATOM_NONE;
    xcb_atom_t wmDeleteWindow = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
  };

  X11Backend() = default;
  [[nodiscard]] bool Init(const char* displayName);
  [[nodiscard]] bool CheckPixelFormat();
  bool ConnectionLost() const;

  // X11Window.cpp
  void SetTitleLocked(xcb_window_t window, const std::string& title);
  xcb_cursor_t InvisibleCursorLocked();
  xcb_cursor_t ArrowCursorLocked();

  // X11Present.cpp
  [[nodiscard]] bool PresentShmLocked(OwnWindow& own, xcb_window_t window, const Image& pixels,
                                      const Rect& rect);
  void PresentPlainLocked(xcb_window_t window, const Image& pixels, const Rect& rect);
  void PutSegmentLocked(xcb_window_t window, X11ShmSegment& segment, const Rect& rect);
  X11ShmSegment* FreeSegmentLocked(OwnWindow& own, const Image& pixels);
  // Waits until no put from segment is in flight; false when the connection went first.
  bool WaitSegmentLocked(X11ShmSegment& segment);
  // Keeps ev for the loop, noting a segment's completion at once instead; true when kept.
  bool QueueLocked(X11Event ev);
  // Marks the segment of a finished (or failed) put free; true when ev was such a notice.
  bool NoteSegmentEventLocked(const xcb_generic_event_t& ev);

  // X11Saver.cpp
  [[nodiscard]] bool DpmsEnabledLocked();
  void HoldServerSaverLocked(bool on);

  // X11Events.cpp
  void DrainLocked();
  void StashQueuedLocked();
  void TranslateLocked(std::vector<BackendEvent>& out);
  void TranslateOneLocked(const xcb_generic_event_t& ev, std::vector<BackendEvent>& out);
  void HandleErrorLocked(const xcb_generic_error_t& error, std::vector<BackendEvent>& out);
  void ClearWake();

  mutable std::mutex mutex_;
  // Declared first so that it is closed after everything that refers to it.
  X11Connection conn_;
  xcb_screen_t* screen_ = nullptr;
  int screenNumber_ = 0;
  std::string displayName_;  // empty: $DISPLAY
  xcb_gcontext_t gc_ = 0;
  Atoms atoms_;
  bool formatOk_ = false;
  bool shm_ = false;
  bool shmAttachedOnce_ = false;
  uint8_t shmMajor_ = 0;
  uint8_t shmEventBase_ = 0;
  uint8_t shmErrorBase_ = 0;
  size_t chunkBytes_ = 0;
  X11Keyboard keyboard_;
  UniqueFd wake_;
  std::map<WindowId, OwnWindow> windows_;
  std::set<WindowId> watched_;
  // Windows that went (destroyed by us or reported destroyed): requests that were in flight
  // still fail on them, which is expected and not worth a log line.
  std::set<WindowId> gone_;
  std::deque<X11Event> pending_;
  std::vector<uint32_t> scratch_;
  xcb_cursor_t invisibleCursor_ = 0;
  xcb_cursor_t arrowCursor_ = 0;
  // Owns the display-wide roles' selections; made with the first claim.
  xcb_window_t roleOwner_ = 0;
  bool serverSaverHeld_ = false;
  // Each on a connection and a thread of its own; stopped before the backend goes.
  std::vector<std::unique_ptr<X11WindowWatch>> watches_;
};

}  // namespace platform
