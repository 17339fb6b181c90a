#pragma once
// The Wayland display backend: one wayland-client connection; each top-level window is a
// surface of its own, full screen as a layer-shell overlay on one output (or, where the
// compositor has no layer shell, a fullscreen xdg-shell toplevel), drawn from wl_shm buffers.
//
// Locking: mutex_ serialises every use of the connection's objects and of the state below;
// the listeners run with it held (they are only ever dispatched by a thread that holds it) and
// only append BackendEvents to pending_, so the lock order surface -> backend is the only one.
// WaitEvents polls the socket and the wake eventfd without the lock, and reads the socket
// (wl_display_read_events) without it too, so a Present of another thread never waits for the
// poll and never holds the lock while libwayland waits for the reading thread.
//
// A window's framebuffer is one of its wl_shm buffers (up to kMaxBuffers): the window layer
// draws straight into it, and the pieces of one present are committed together when the last
// commit's frame callback has come, else by that callback. The compositor holds a committed
// buffer until the next commit replaces it, so the first draw after a commit moves the
// framebuffer to a buffer it gave back; the surface copies in what that buffer missed only
// where the draw does not cover it anyway (Surface's swapper). A window drawn in ordinary
// memory instead (no framebuffer here) has each present copied into a free buffer. Presents
// never block; a hidden surface gets no frame callbacks: its next frame then simply waits.
//
// Split by concern: WaylandBackend.cpp (connection, registry, events, wake, roles),
// WaylandWindow.cpp (surfaces and their roles), WaylandPresent.cpp (buffers, damage, frames),
// WaylandSeat.cpp (keyboard and pointer).

#include <wayland-client.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Region.h"
#include "platform/UniqueFd.h"
#include "platform/VideoBackend.h"
#include "platform/wayland/WaylandHandles.h"
#include "platform/wayland/WaylandKeyboard.h"
#include "platform/wayland/WaylandOutputTracker.h"

namespace platform {

class WaylandBackend final : public VideoBackend {
 public:
  // Null when the display cannot be opened or lacks what drawing needs (wl_compositor 4, wl_shm).
  [[nodiscard]] static std::unique_ptr<WaylandBackend> Open(const char* displayName);
  ~WaylandBackend() override;
  WaylandBackend(const WaylandBackend&) = delete;
  WaylandBackend& operator=(const WaylandBackend&) = delete;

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
  bool WaitEvents(int timeoutMs, std::vector<BackendEvent>& out) override;
  void Wake() override;
  bool ClaimRole(const std::string& name) override;
  bool OffersForeignWindows() override { return false; }
  Size CreatedSize(WindowId window, Size requested) override;
  double TextScalePercent(WindowId window) override;
  std::unique_ptr<Image> CreateFramebuffer(WindowId window, Size size) override;
  bool SwapFramebuffer(WindowId window, Image& framebuffer, Region& stale,
                       std::shared_ptr<const Image>& current) override;
  void PresentDone(WindowId window) override;
  void ReclaimKeyboard(WindowId window) override;

  struct Buffer;
  struct Window;

 private:
  friend struct WaylandCallbacks;
  friend struct WaylandWindowCallbacks;
  friend struct WaylandSeatCallbacks;
  friend struct WaylandPresentCallbacks;
  friend struct WaylandConfigureCallbacks;

  WaylandBackend() = default;
  [[nodiscard]] bool Init(const char* displayName);
  // Dispatches on the calling thread (the window thread) until done() holds, the connection
  // fails or timeoutMs passes; the lock is released while it polls. False unless done().
  [[nodiscard]] bool DispatchUntilLocked(std::unique_lock<std::mutex>& lock,
                                         const std::function<bool()>& done, int timeoutMs);
  [[nodiscard]] bool RoundtripLocked(std::unique_lock<std::mutex>& lock);
  bool ConnectionLostLocked() const;
  void ClearWake();
  void SignalWake();

  // WaylandWindow.cpp
  [[nodiscard]] bool MakeLayerSurfaceLocked(Window& w, wl_output* output, bool keyboard);
  [[nodiscard]] bool MakeToplevelLocked(Window& w, wl_output* output, bool fullscreen);
  void DestroyWindowLocked(Window& w);
  Window* FindLocked(WindowId id);
  Window* FindSurfaceLocked(wl_surface* surface);

  // WaylandPresent.cpp
  // A buffer of w the compositor does not hold and nothing is waiting in; null if none.
  Buffer* IdleBufferLocked(Window& w);
  // The same, or a new one while w has fewer than kMaxBuffers.
  Buffer* FreeBufferLocked(Window& w);
  Buffer* NewBufferLocked(Window& w);
  // Attaches b with damage (all of it before the first commit), asks for the frame callback,
  // commits; damage is then cleared and counted as missing in every other buffer.
  void CommitLocked(Window& w, Buffer& b, Region& damage);
  void CommitNextLocked(Window& w);
  void CommitFramebufferLocked(Window& w);
  void QueueEventLocked(const BackendEvent& e);

  // WaylandSeat.cpp
  void BindSeatLocked(wl_registry* registry, uint32_t name, uint32_t version);
  void UpdateSeatLocked(uint32_t capabilities);
  void ApplyCursorLocked();

  mutable std::mutex mutex_;
  // Declared before every object of the connection: disconnected after all of them are gone.
  WlOwner<wl_display> display_;
  WlOwner<wl_registry> registry_;
  WlOwner<wl_compositor> compositor_;
  WlOwner<wl_shm> shm_;
  WlOwner<xdg_wm_base> wmBase_;
  WlOwner<zwlr_layer_shell_v1> layerShell_;
  WlOwner<xdg_activation_v1> activation_;  // where the compositor offers xdg-activation
  WlOwner<wl_seat> seat_;
  uint32_t seatVersion_ = 0;
  WlOwner<wl_keyboard> keyboard_;
  WlOwner<wl_pointer> pointer_;
  std::unique_ptr<OutputTracker> outputs_ = std::make_unique<OutputTracker>();
  std::string assignedOutput_;  // NOXEL_WAYLAND_OUTPUT: every window goes on that output
  bool takesKeyboard_ = true;   // NOXEL_WAYLAND_KEYBOARD != 0
  bool toldNoLayerShell_ = false;
  bool toldBuffersHeld_ = false;

  WaylandKeyboard keymap_;
  WindowId keyboardFocus_ = 0;
  uint32_t keyboardSerial_ = 0;      // of the keyboard's last event: an activation request names it
  WindowId lastKeyboardWindow_ = 0;  // the window the keyboard was on last
  WindowId pointerFocus_ = 0;
  uint32_t pointerSerial_ = 0;
  Point pointerPos_;
  // Wayland gives no global pointer position, only positions on our surfaces. The first one
  // seen is the origin, so the saver's threshold counts the movement from there on.
  bool pointerOriginSet_ = false;
  Point pointerOrigin_;

  UniqueFd wake_;
  WindowId nextId_ = 1;
  std::map<WindowId, std::unique_ptr<Window>> windows_;
  std::vector<BackendEvent> pending_;
  std::map<std::string, UniqueFd> roles_;
};

}  // namespace platform
