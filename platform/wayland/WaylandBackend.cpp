#include "platform/wayland/WaylandBackend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/wayland/WaylandWindow.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-activation-v1-client.h"
#include "xdg-shell-client.h"

namespace platform {

namespace {
// The compositor answers a round trip at once; this bounds one that hangs.
constexpr int kRoundtripTimeoutMs = 5000;
}  // namespace

struct WaylandCallbacks {
  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* b = static_cast<WaylandBackend*>(data);
    if (b->outputs_->OnGlobal(registry, name, interface, version)) return;
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4) {
      b->compositor_.reset(static_cast<wl_compositor*>(
          wl_registry_bind(registry, name, &wl_compositor_interface, 4)));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
      b->shm_.reset(static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1)));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
      b->wmBase_.reset(
          static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1)));
      static const xdg_wm_base_listener kListener = {
          [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }};
      xdg_wm_base_add_listener(b->wmBase_.get(), &kListener, b);
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
      b->layerShell_.reset(static_cast<zwlr_layer_shell_v1*>(
          wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 4u))));
    } else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
      b->activation_.reset(static_cast<xdg_activation_v1*>(
          wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1)));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !b->seat_.get()) {
      b->BindSeatLocked(registry, name, version);
    }
  }
  static void GlobalRemove(void* data, wl_registry*, uint32_t name) {
    (void)static_cast<WaylandBackend*>(data)->outputs_->OnGlobalRemove(name);
  }
};

namespace {
const wl_registry_listener kRegistryListener = {WaylandCallbacks::Global,
                                                WaylandCallbacks::GlobalRemove};
}  // namespace

std::unique_ptr<WaylandBackend> WaylandBackend::Open(const char* displayName) {
  std::unique_ptr<WaylandBackend> backend(new WaylandBackend);
  if (!backend->Init(displayName)) return nullptr;
  return backend;
}

std::unique_ptr<VideoBackend> CreateWaylandBackend(const char* displayName) {
  return WaylandBackend::Open(displayName);
}

bool WaylandBackend::Init(const char* displayName) {
  display_.reset(wl_display_connect(displayName));
  if (!display_.get()) {
    Log("wayland: cannot connect to %s", displayName ? displayName : "$WAYLAND_DISPLAY");
    return false;
  }
  wake_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_.Valid()) return false;
  assignedOutput_ = AssignedOutput();
  const char* keyboard = std::getenv(kWaylandKeyboardVariable);
  takesKeyboard_ = !(keyboard && std::strcmp(keyboard, "0") == 0);

  std::unique_lock lock(mutex_);
  registry_.reset(wl_display_get_registry(display_.get()));
  wl_registry_add_listener(registry_.get(), &kRegistryListener, this);
  // The first round trip binds the globals, the second brings the outputs' descriptions and
  // the seat's capabilities.
  if (!RoundtripLocked(lock) || !RoundtripLocked(lock)) {
    Log("wayland: the compositor did not answer");
    return false;
  }
  if (!compositor_ || !shm_.get()) {
    Log("wayland: the compositor offers no wl_compositor 4 or no wl_shm; cannot draw");
    return false;
  }
  // NOXEL_WAYLAND_SHELL=xdg: a fullscreen xdg-shell window even where the layer shell exists
  // (a compositor whose layer shell misbehaves; and how the fallback is tried on sway).
  if (const char* shell = std::getenv("NOXEL_WAYLAND_SHELL");
      shell && std::strcmp(shell, "xdg") == 0 && layerShell_.get()) {
    layerShell_.reset();
  }
  if (!assignedOutput_.empty() && !outputs_->Find(assignedOutput_))
    Log("wayland: output \"%s\" is not there", assignedOutput_.c_str());
  return true;
}

WaylandBackend::~WaylandBackend() {
  // The windows' objects first; then the owners below go in the reverse order of their
  // declaration, the display last.
  std::unique_lock lock(mutex_);
  for (auto& [id, w] : windows_) DestroyWindowLocked(*w);
  windows_.clear();
}

bool WaylandBackend::ConnectionLostLocked() const {
  return !display_ || wl_display_get_error(display_.get()) != 0;
}

bool WaylandBackend::DispatchUntilLocked(std::unique_lock<std::mutex>& lock,
                                         const std::function<bool()>& done, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (wl_display_dispatch_pending(display_.get()) < 0) return false;
    if (done()) return true;
    while (wl_display_prepare_read(display_.get()) != 0)
      if (wl_display_dispatch_pending(display_.get()) < 0) return false;
    if (done()) {
      wl_display_cancel_read(display_.get());
      return true;
    }
    wl_display_flush(display_.get());
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      wl_display_cancel_read(display_.get());
      return false;
    }
    lock.unlock();
    pollfd fd{wl_display_get_fd(display_.get()), POLLIN, 0};
    const int r = poll(&fd, 1, int(left));
    if (r > 0 && (fd.revents & POLLIN))
      (void)wl_display_read_events(display_.get());
    else
      wl_display_cancel_read(display_.get());
    lock.lock();
    if (r > 0 && (fd.revents & (POLLHUP | POLLERR)) && !(fd.revents & POLLIN)) return false;
  }
}

bool WaylandBackend::RoundtripLocked(std::unique_lock<std::mutex>& lock) {
  bool done = false;
  WlOwner<wl_callback> cb(wl_display_sync(display_.get()));
  static const wl_callback_listener kListener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(cb.get(), &kListener, &done);
  return DispatchUntilLocked(
      lock, [&] { return done; }, kRoundtripTimeoutMs);
}

bool WaylandBackend::WaitEvents(int timeoutMs, std::vector<BackendEvent>& out) {
  std::unique_lock lock(mutex_);
  if (ConnectionLostLocked()) return false;
  if (wl_display_dispatch_pending(display_.get()) < 0) return false;
  bool ready = !pending_.empty();
  while (wl_display_prepare_read(display_.get()) != 0) {
    if (wl_display_dispatch_pending(display_.get()) < 0) return false;
    ready = ready || !pending_.empty();
  }
  // A full socket flushes later; the poll then also waits for it to drain.
  const bool flushed = wl_display_flush(display_.get()) >= 0 || errno != EAGAIN;
  lock.unlock();
  pollfd fds[2] = {{wl_display_get_fd(display_.get()), short(POLLIN | (flushed ? 0 : POLLOUT)), 0},
                   {wake_.Get(), POLLIN, 0}};
  int r = poll(fds, 2, ready ? 0 : timeoutMs);
  if (r < 0 && errno != EINTR) r = 0;
  if (r > 0 && (fds[0].revents & POLLIN))
    (void)wl_display_read_events(display_.get());
  else
    wl_display_cancel_read(display_.get());
  if (r > 0 && fds[1].revents) ClearWake();
  lock.lock();
  if (wl_display_dispatch_pending(display_.get()) < 0 || ConnectionLostLocked()) return false;
  if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN)) return false;
  wl_display_flush(display_.get());
  for (BackendEvent& e : pending_) out.push_back(e);
  pending_.clear();
  return true;
}

void WaylandBackend::Wake() { SignalWake(); }

void WaylandBackend::SignalWake() {
  uint64_t one = 1;
  (void)!write(wake_.Get(), &one, sizeof one);
}

void WaylandBackend::ClearWake() {
  uint64_t value = 0;
  (void)!read(wake_.Get(), &value, sizeof value);
}

Size WaylandBackend::ScreenSize() {
  std::lock_guard lock(mutex_);
  Size s = OutputsAsMonitors(outputs_->Outputs(), assignedOutput_).screen;
  // A show of one output draws in that output's own pixels (below).
  if (!assignedOutput_.empty()) {
    const int scale = outputs_->ScaleOf(outputs_->Find(assignedOutput_));
    s = {s.cx * scale, s.cy * scale};
  }
  return s;
}

Point WaylandBackend::PointerPosition() {
  std::lock_guard lock(mutex_);
  if (!pointerOriginSet_) return {};
  return {pointerPos_.x - pointerOrigin_.x, pointerPos_.y - pointerOrigin_.y};
}

bool WaylandBackend::WatchWindow(WindowId) { return false; }

bool WaylandBackend::GrabInput(WindowId) {
  // No client grabs input on Wayland; the overlay surface's exclusive keyboard interactivity
  // brings the keys, and the pointer's events come wherever it is over our surfaces.
  return true;
}

void WaylandBackend::UngrabInput() {}

bool WaylandBackend::ClaimRole(const std::string& name) {
  // A lock file per display and role in the user's runtime folder: the lock goes with the
  // process, as an X selection goes with the connection.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return true;
  const char* displayName = std::getenv("WAYLAND_DISPLAY");
  std::string display = displayName && *displayName ? displayName : "wayland-0";
  if (auto slash = display.rfind('/'); slash != std::string::npos) display.erase(0, slash + 1);
  std::string file = std::string(runtime) + "/noxel-" + display + name + ".lock";
  for (size_t i = std::strlen(runtime) + 1; i < file.size(); ++i) {
    const char c = file[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
      file[i] = '_';
  }
  std::lock_guard lock(mutex_);
  if (roles_.count(name)) return true;
  UniqueFd fd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) {
    Log("wayland: cannot open the role file %s: %s", file.c_str(), std::strerror(errno));
    return true;
  }
  if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
  roles_.emplace(name, std::move(fd));
  return true;
}

}  // namespace platform
