#pragma once
// The one interface between the window layer and a display. Three backends implement it:
// x11/ (XCB, MIT-SHM) and wayland/ (wayland-client, wl_shm) for real use and headless/ (an
// in-memory screen) for tests and tools.
// Only the platform layer talks to a backend: the window layer (Wnd.cpp, MessageLoop.cpp) and
// the services of Platform.cpp, PlatformDisplay.cpp, PlatformX11.cpp, PlatformWayland.cpp and
// ScreenSaver.cpp. Tests and tools reach the headless backend through InitHeadless.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Region.h"
#include "platform/Types.h"

namespace platform {

struct NativeWindowDesc {
  Rect rect;             // in parent coordinates (screen coordinates for top-level windows)
  WindowId parent = 0;   // 0: a top-level window
  bool topmost = false;  // override-redirect, raised above everything
  bool visible = true;
  std::string title;
};

enum class FocusMode { Normal, Grab, Ungrab, WhileGrabbed };

struct BackendEvent {
  enum class Type {
    Expose,         // rect of window needs its pixels again
    KeyPress,       // keysym, alt
    ButtonPress,    // button 1..7
    Motion,         // point (window coordinates)
    FocusIn,        // focusMode
    FocusOut,       // focusMode
    DeleteRequest,  // the window manager asks the window to close
    Destroyed,      // window (ours, or a foreign window we watch) no longer exists
    Configure,      // rect: new size of window (a foreign window we watch, or ours)
    Error,          // an X error concerning window
  };
  Type type = Type::Expose;
  WindowId window = 0;
  Rect rect;
  Point point;
  uint32_t keysym = 0;
  bool alt = false;
  int button = 0;
  FocusMode focusMode = FocusMode::Normal;
};

class VideoBackend {
 public:
  virtual ~VideoBackend() = default;

  virtual Size ScreenSize() = 0;
  virtual Point PointerPosition() = 0;  // screen coordinates

  // 0 on failure (for instance a parent that does not exist).
  virtual WindowId CreateWindow(const NativeWindowDesc& desc) = 0;
  virtual void DestroyWindow(WindowId window) = 0;
  // Size of a window's client area (ours or a foreign one); empty when it does not exist.
  virtual Rect ClientRect(WindowId window) = 0;
  // Where a window (ours or a foreign one) lies on the screen, in screen coordinates; empty when
  // it does not exist or the display does not say.
  virtual Rect ScreenRect(WindowId window) {
    (void)window;
    return {};
  }
  // Asks for Destroyed and Configure events of a foreign window; false when it does not exist.
  virtual bool WatchWindow(WindowId window) = 0;
  virtual void RemoveTopmost(WindowId window) = 0;
  virtual void SetCursorVisible(WindowId window, bool visible) = 0;
  // Keyboard and pointer grabs for a full-screen saver; false when another client holds them.
  virtual bool GrabInput(WindowId window) = 0;
  virtual void UngrabInput() = 0;

  // Copies rect of pixels (the window's framebuffer) to the window. May be called from any
  // thread; the backend serialises its connection inside.
  virtual void Present(WindowId window, const Image& pixels, const Rect& rect) = 0;

  // The size the display gave a new top-level window. Where the display decides (a Wayland
  // compositor configures every surface) it may differ from the size asked for.
  virtual Size CreatedSize(WindowId window, Size requested) {
    (void)window;
    return requested;
  }
  // Whether windows of other programs exist for us (preview and host modes draw inside one).
  // Wayland has none: a client draws only in surfaces of its own.
  virtual bool OffersForeignWindows() { return true; }
  // Optional: a framebuffer of size for window in memory the display reads straight from at a
  // Present (a shared segment), so that a present copies nothing; black. Null (the default):
  // the window layer allocates the framebuffer in ordinary memory. Asked again when the window
  // changes size; the backend may then drop the earlier one.
  virtual std::unique_ptr<Image> CreateFramebuffer(WindowId window, Size size) {
    (void)window;
    (void)size;
    return nullptr;
  }
  // After a Present from a framebuffer of CreateFramebuffer the display may go on reading it:
  // this returns once it no longer does. The window layer calls it before drawing into the
  // framebuffer again. Called with the window's surface locked, from any thread.
  virtual void WaitPresented(WindowId window) { (void)window; }
  // Optional, for a display that goes on reading the last present's buffer until it is given
  // another (a Wayland compositor): before the window layer draws again into framebuffer (an
  // image of CreateFramebuffer), the backend may point it at another buffer of its own, setting
  // stale to what that buffer lacks and current to where those pixels are now (see Surface's
  // Swapper). True when it did; false: WaitPresented follows and the drawing goes on in place.
  virtual bool SwapFramebuffer(WindowId window, Image& framebuffer, Region& stale,
                               std::shared_ptr<const Image>& current) {
    (void)window;
    (void)framebuffer;
    (void)stale;
    (void)current;
    return false;
  }
  // After the Presents of the pieces of one present from a framebuffer: a display that takes
  // a frame whole shows it here.
  virtual void PresentDone(WindowId window) { (void)window; }
  // Moves and resizes one of our windows (rect as in NativeWindowDesc). The default does
  // nothing, for a display whose windows keep the size they were made with.
  virtual void MoveWindow(WindowId window, const Rect& rect) {
    (void)window;
    (void)rect;
  }

  // How large text in window should be, in percent of its size at 96 dpi, as the display asks
  // (the Xft.dpi resource, a Wayland output's scale); 100 where it says nothing.
  virtual double TextScalePercent(WindowId window) {
    (void)window;
    return 100;
  }

  // Waits up to timeoutMs (-1: forever, 0: poll) for events or a Wake; appends what arrived.
  // False when the connection is gone (the loop then ends).
  virtual bool WaitEvents(int timeoutMs, std::vector<BackendEvent>& out) = 0;
  // Makes a WaitEvents in progress on another thread return. Async-signal-safe.
  virtual void Wake() = 0;

  // Services of a shared display for screen savers. A display of our own (headless) has no
  // other clients and no power saving, so the defaults fit it.

  // The window that covers our screen (the X root window); 0 where there is none.
  virtual WindowId RootWindow() { return 0; }
  // Takes the display-wide role name (on X the selection name_S<screen>) for as long as the
  // backend lives; false when another client holds it. The check and the claim are one step.
  virtual bool ClaimRole(const std::string& name) {
    (void)name;
    return true;
  }
  // Calls onGone, once, from a thread of the backend's own as soon as window no longer exists
  // (at once when it does not exist now), whatever the window thread is doing meanwhile.
  virtual bool CallWhenGone(WindowId window, std::function<void()> onGone) {
    (void)window;
    (void)onGone;
    return false;
  }
  // The display's own screen saver: on resets it and keeps it from blanking, off lets it run.
  virtual void HoldServerSaver(bool on) { (void)on; }
  // Seconds after which the display powers the monitor off; 0 when it never does.
  virtual uint32_t PowerOffTimeout() { return 0; }
  virtual void PowerOffMonitor() {}
  // Asks for the keyboard back after it left window for another client (ScreenSaver.h).
  virtual void ReclaimKeyboard(WindowId window) { (void)window; }
};

// The backends' factories; each returns null when it cannot run.
std::unique_ptr<VideoBackend> CreateX11Backend(const char* displayName);
std::unique_ptr<VideoBackend> CreateWaylandBackend(const char* displayName);
class HeadlessBackend;
std::unique_ptr<HeadlessBackend> CreateHeadlessBackend(Size screen);

}  // namespace platform
