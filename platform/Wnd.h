#pragma once
// A window of the system: creation, messages, timers, invalidation and painting over a retained
// framebuffer. Subclasses override WindowProc as their message table and call the base (or
// Default()) for messages they leave alone.
//
// Threading: a window belongs to the thread that created it, which runs the message loop.
// PostMessage (and platform::PostMessage by id) and GetWindowDC may be called from any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/DC.h"
#include "platform/Messages.h"
#include "platform/Types.h"

namespace platform {

struct WindowState;  // the layer's per-window bookkeeping

class Wnd {
 public:
  Wnd();
  virtual ~Wnd();
  Wnd(const Wnd&) = delete;
  Wnd& operator=(const Wnd&) = delete;

  // Creates the native window (a child of parent when WS_CHILD is in style, else a top-level
  // window; WS_EX_TOPMOST makes it an override-redirect window above all others) and sends
  // WM_CREATE before returning. background is the colour that default erasing paints.
  [[nodiscard]] bool CreateEx(uint32_t exStyle, const std::string& title, uint32_t style,
                              const Rect& rect, WindowId parent, int id, Color background = 0);
  // Sends WM_DESTROY and WM_NCDESTROY, then calls PostNcDestroy (which may delete this).
  bool DestroyWindow();

  // Moves and resizes the window (rect as in CreateEx). A new size gets a new framebuffer,
  // black, and a full paint with erase; false when that framebuffer cannot be had (the window
  // then keeps drawing into its old one).
  [[nodiscard]] bool MoveWindow(const Rect& rect);

  WindowId GetSafeHwnd() const;
  bool IsWindow() const { return GetSafeHwnd() != 0; }
  Rect GetClientRect() const;
  void ModifyStyleEx(uint32_t remove, uint32_t add);

  // Adds rect (null: the whole client area) to the update region; a rect outside the client
  // area adds nothing. With erase, the next paint is preceded by WM_ERASEBKGND.
  void InvalidateRect(const Rect* rect, bool erase);
  void RedrawWindow(const Rect* rect, uint32_t flags);
  // Sends WM_PAINT now if the update region is not empty.
  void UpdateWindow();

  // Window timers deliver WM_TIMER on the window's thread; like the classic ones they coalesce
  // (a timer that came due several times while the thread was busy gives one message).
  uint32_t SetTimer(uint32_t id, uint32_t intervalMs);
  bool KillTimer(uint32_t id);

  bool PostMessage(uint32_t msg, WParam wParam = 0, LParam lParam = 0);
  LResult SendMessage(uint32_t msg, WParam wParam = 0, LParam lParam = 0);

  // A DC for the whole client area, not clipped to the update region; drawing shows on screen
  // when Present is called or, for what it changed, when the DC is destroyed. Null once the
  // window is gone.
  std::unique_ptr<DC> GetWindowDC();

  // Shows or hides the pointer while it is over this window.
  void SetCursorVisible(bool visible);

  // The message dispatch entry; the layer calls it for every message of this window.
  virtual LResult WindowProc(uint32_t msg, WParam wParam, LParam lParam);
  // Asked on the window's thread while it waits in platform::Sleep, for each message queued for
  // this window: true when that message must end the wait early (it is still dispatched later,
  // in its turn). Must not draw, send or dispatch.
  virtual bool EndsWaits(uint32_t /*msg*/, WParam /*wParam*/, LParam /*lParam*/) { return false; }

 protected:
  // Default processing of the message being handled now.
  LResult Default();
  LResult DefWindowProc(uint32_t msg, WParam wParam, LParam lParam);
  virtual void PostNcDestroy() {}

 private:
  friend struct WindowState;
  friend class PaintDC;
  std::unique_ptr<WindowState> state_;
};

// The DC of one paint: BeginPaint on construction (sending WM_ERASEBKGND first when an erase is
// pending), clipped to the update region, and EndPaint on destruction, which presents what was
// drawn and not yet shown.
class PaintDC : public DC {
 public:
  explicit PaintDC(Wnd& wnd);
  ~PaintDC() override;
  const Rect& PaintRect() const { return paintRect_; }

 private:
  Rect paintRect_;
};

// Posts to a window by id from any thread; false when no such window exists.
bool PostMessage(WindowId window, uint32_t msg, WParam wParam = 0, LParam lParam = 0);
void PostQuitMessage(int exitCode);
// Runs the loop of the calling thread until WM_QUIT; returns its exit code. Between messages it
// blocks on the display connection and the next timer (under a virtual clock it advances the
// clock instead). Ends with exit code 0 when the display connection breaks.
int RunMessageLoop();
// Dispatches what is queued now without blocking; false once WM_QUIT has been seen.
bool PumpMessages();

// The main window: once it is destroyed, RunMessageLoop returns (exit code 0 unless a quit was
// posted) as soon as the messages already queued have been dispatched. A preview window whose
// host vanished thereby ends the program; a full-screen window posts its quit itself.
void SetMainWindow(Wnd* wnd);
Wnd* GetMainWindow();

}  // namespace platform
