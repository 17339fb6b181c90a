#pragma once
// The window layer's private bookkeeping, shared by Wnd.cpp, MessageLoop.cpp and Platform.cpp.
// Nothing outside platform/ includes this header.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Region.h"
#include "platform/Surface.h"
#include "platform/VideoBackend.h"
#include "platform/Wnd.h"

namespace platform {

struct WindowState {
  // Read by other threads (IsWindow, PostMessage, GetWindowDC); written by the window's thread.
  std::atomic<WindowId> id{0};
  // The foreign window we were created in and watch, or 0.
  WindowId foreignParent = 0;
  Size size;
  Color background = 0;
  // Created with the window and kept until the object dies, so that a late DC stays valid.
  // Other threads read it through Surface(), under surfaceMutex.
  std::shared_ptr<platform::Surface> surface;
  mutable std::mutex surfaceMutex;

  // Everything below belongs to the window's thread.
  Region update;
  bool erasePending = false;
  bool internalPaint = false;
  // The display already dropped the window (host gone, connection error): do not destroy it.
  bool nativeGone = false;
  bool destroying = false;

  static WindowState& Of(Wnd& wnd) { return *wnd.state_; }
  std::shared_ptr<platform::Surface> Surface() const {
    std::lock_guard lock(surfaceMutex);
    return surface;
  }
  Rect ClientRect() const { return {0, 0, size.cx, size.cy}; }
  bool NeedsPaint() const { return id != 0 && (!update.IsEmpty() || internalPaint); }
};

namespace detail {

// The backend in force, or null (Platform.cpp).
VideoBackend* CurrentBackend();
// Puts backend in force; the previous one is closed after all windows are gone.
void InstallBackend(std::unique_ptr<VideoBackend> backend);
// True once after SIGTERM or SIGINT arrived (when InstallQuitOnSignals is in force).
bool TakeQuitSignal();

// The registry of live windows and the process-wide message queue (MessageLoop.cpp).
void RegisterWindow(WindowId id, Wnd* wnd);
// Drops the window, its queued messages and its timers.
void UnregisterWindow(WindowId id);
Wnd* FindWindow(WindowId id);
std::vector<Wnd*> LiveWindows();
// Destroys every window still open, with the usual sequence.
void DestroyLiveWindows();
// Runs wnd's WindowProc with msg as the message that Default() refers to.
LResult Dispatch(Wnd& wnd, uint32_t msg, WParam wParam, LParam lParam);
struct MessageContext {
  uint32_t msg = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};
// The message being handled on the calling thread (all zero outside any handler).
MessageContext CurrentMessage();
void SetWindowTimer(WindowId window, uint32_t id, uint32_t intervalMs);
bool KillWindowTimer(WindowId window, uint32_t id);
// Called at the end of a window's destruction, before PostNcDestroy.
void WindowGone(Wnd* wnd);
// Forgets queued messages, a posted quit and the main window: a new display starts afresh.
void ResetMessageQueue();

}  // namespace detail
}  // namespace platform
