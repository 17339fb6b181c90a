// Surfaces and their roles: a layer-shell overlay per output for the full-screen window, a
// fullscreen xdg-shell toplevel where there is no layer shell, a plain toplevel otherwise.

#include "platform/wayland/WaylandWindow.h"

#include <algorithm>

#include "platform/Log.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-activation-v1-client.h"
#include "xdg-shell-client.h"

namespace platform {

namespace {
// A compositor configures a new surface at once; this bounds one that does not.
constexpr int kConfigureTimeoutMs = 3000;
constexpr const char* kNamespace = "noxel-saver";

}  // namespace

struct WaylandConfigureCallbacks {
  // Presents before the first configure were dropped: a configure that came after the window
  // was made without it asks for the whole window again.
  static void Configured(WaylandBackend::Window& w) {
    if (!w.configured && w.madeUnconfigured) {
      BackendEvent e;
      e.type = BackendEvent::Type::Expose;
      e.window = w.id;
      e.rect = {0, 0, w.size.cx, w.size.cy};
      w.backend->QueueEventLocked(e);
    }
    w.configured = true;
  }
  static void Layer(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                    uint32_t height) {
    auto* w = static_cast<WaylandBackend::Window*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    w->configuredSize = {int(width), int(height)};
    Configured(*w);
  }
  static void Xdg(void* data, xdg_surface* surface, uint32_t serial) {
    auto* w = static_cast<WaylandBackend::Window*>(data);
    xdg_surface_ack_configure(surface, serial);
    Configured(*w);
  }
};

namespace {

void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  auto* w = static_cast<WaylandBackend::Window*>(data);
  // 0 x 0: the client decides; it keeps the size it asked for.
  if (width > 0 && height > 0) w->configuredSize = {width, height};
}

void OnToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

}  // namespace

struct WaylandWindowCallbacks {
  static void LayerClosed(void* data, zwlr_layer_surface_v1*) {
    auto* w = static_cast<WaylandBackend::Window*>(data);
    Gone(*w);
  }
  static void ToplevelClose(void* data, xdg_toplevel*) {
    auto* w = static_cast<WaylandBackend::Window*>(data);
    BackendEvent e;
    e.type = BackendEvent::Type::DeleteRequest;
    e.window = w->id;
    w->backend->pending_.push_back(e);
  }
  // The compositor took the surface away (its output went): the window is gone, as an X
  // window destroyed by someone else is.
  static void Gone(WaylandBackend::Window& w) {
    WaylandBackend* b = w.backend;
    BackendEvent e;
    e.type = BackendEvent::Type::Destroyed;
    e.window = w.id;
    b->pending_.push_back(e);
    auto it = b->windows_.find(w.id);
    if (it == b->windows_.end()) return;
    b->DestroyWindowLocked(*it->second);
    b->windows_.erase(it);
  }
};

namespace {
const zwlr_layer_surface_v1_listener kLayerListener = {WaylandConfigureCallbacks::Layer,
                                                       WaylandWindowCallbacks::LayerClosed};
const xdg_surface_listener kXdgSurfaceListener = {WaylandConfigureCallbacks::Xdg};
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure,
                                                 WaylandWindowCallbacks::ToplevelClose,
                                                 OnToplevelBounds, OnToplevelCapabilities};
}  // namespace

WaylandBackend::Window* WaylandBackend::FindLocked(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

WaylandBackend::Window* WaylandBackend::FindSurfaceLocked(wl_surface* surface) {
  if (!surface) return nullptr;
  for (auto& [id, w] : windows_)
    if (w->surface.get() == surface) return w.get();
  return nullptr;
}

bool WaylandBackend::MakeLayerSurfaceLocked(Window& w, wl_output* output, bool keyboard) {
  w.layer.reset(zwlr_layer_shell_v1_get_layer_surface(
      layerShell_.get(), w.surface.get(), output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, kNamespace));
  if (!w.layer.get()) return false;
  zwlr_layer_surface_v1_add_listener(w.layer.get(), &kLayerListener, &w);
  // Size 0 x 0 anchored to all four edges: the whole output, whatever its size.
  zwlr_layer_surface_v1_set_size(w.layer.get(), 0, 0);
  zwlr_layer_surface_v1_set_anchor(
      w.layer.get(), ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // -1: drawn over panels too, and moved by no one's exclusive zone.
  zwlr_layer_surface_v1_set_exclusive_zone(w.layer.get(), -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      w.layer.get(), keyboard ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                              : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  return true;
}

bool WaylandBackend::MakeToplevelLocked(Window& w, wl_output* output, bool fullscreen) {
  w.xdgSurface.reset(xdg_wm_base_get_xdg_surface(wmBase_.get(), w.surface.get()));
  if (!w.xdgSurface.get()) return false;
  xdg_surface_add_listener(w.xdgSurface.get(), &kXdgSurfaceListener, &w);
  w.toplevel.reset(xdg_surface_get_toplevel(w.xdgSurface.get()));
  if (!w.toplevel.get()) return false;
  xdg_toplevel_add_listener(w.toplevel.get(), &kToplevelListener, &w);
  xdg_toplevel_set_app_id(w.toplevel.get(), kNamespace);
  if (fullscreen) xdg_toplevel_set_fullscreen(w.toplevel.get(), output);
  return true;
}

WindowId WaylandBackend::CreateWindow(const NativeWindowDesc& desc) {
  std::unique_lock lock(mutex_);
  if (ConnectionLostLocked()) return 0;
  auto w = std::make_unique<Window>();
  w->backend = this;
  w->id = nextId_++;
  w->size = {std::max(desc.rect.Width(), 1), std::max(desc.rect.Height(), 1)};
  if (desc.parent != 0) {
    // No foreign windows exist here, and the program makes children only for the panes of
    // X11's monitor layout: a child is a window for messages only.
    if (!FindLocked(desc.parent)) return 0;
    const WindowId id = w->id;
    windows_.emplace(id, std::move(w));
    return id;
  }
  if (!desc.visible) {
    // Never shown: a window for messages and timers only (the saver that runs a show per
    // output draws nothing itself).
    const WindowId id = w->id;
    windows_.emplace(id, std::move(w));
    return id;
  }
  wl_output* output = assignedOutput_.empty() ? outputs_->At({desc.rect.left, desc.rect.top})
                                              : outputs_->Find(assignedOutput_);
  if (!assignedOutput_.empty() && !output) {
    Log("wayland: output \"%s\" is gone; no window", assignedOutput_.c_str());
    return 0;
  }
  w->surface.reset(wl_compositor_create_surface(compositor_.get()));
  if (!w->surface.get()) return 0;
  // On a HiDPI output the buffers have the output's own pixels, so pictures and text are drawn
  // sharp instead of being enlarged by the compositor. The window's size is in those pixels.
  w->scale = outputs_->ScaleOf(output);
  if (w->scale > 1) wl_surface_set_buffer_scale(w->surface.get(), w->scale);
  bool ok = false;
  if (desc.topmost && layerShell_.get()) {
    ok = MakeLayerSurfaceLocked(*w, output, takesKeyboard_);
  } else if (wmBase_.get()) {
    if (desc.topmost && !toldNoLayerShell_) {
      Log("wayland: the compositor has no layer shell; the show is a fullscreen window, and a "
          "window that takes the keyboard from it ends it");
      toldNoLayerShell_ = true;
    }
    ok = MakeToplevelLocked(*w, output, desc.topmost);
    if (ok && !desc.title.empty()) xdg_toplevel_set_title(w->toplevel.get(), desc.title.c_str());
  } else {
    Log("wayland: the compositor offers neither the layer shell nor xdg-shell");
  }
  if (!ok) {
    DestroyWindowLocked(*w);
    return 0;
  }
  if (wl_region* opaque = wl_compositor_create_region(compositor_.get())) {
    wl_region_add(opaque, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_set_opaque_region(w->surface.get(), opaque);
    wl_region_destroy(opaque);
  }
  // The first commit carries no buffer; the configure that answers it gives the size.
  wl_surface_commit(w->surface.get());
  Window* raw = w.get();
  const WindowId id = w->id;
  windows_.emplace(id, std::move(w));
  if (!DispatchUntilLocked(
          lock, [&] { return FindLocked(id) == nullptr || raw->configured; },
          kConfigureTimeoutMs)) {
    Log("wayland: window %u was not configured in time", id);
  }
  raw = FindLocked(id);
  if (!raw) return 0;
  raw->madeUnconfigured = !raw->configured;
  if (raw->configuredSize.cx > 0 && raw->configuredSize.cy > 0)
    raw->size = {raw->configuredSize.cx * raw->scale, raw->configuredSize.cy * raw->scale};
  // Events that came with the configure are the loop's to take.
  if (!pending_.empty()) SignalWake();
  return id;
}

Size WaylandBackend::CreatedSize(WindowId window, Size requested) {
  std::lock_guard lock(mutex_);
  Window* w = FindLocked(window);
  if (!w || !w->surface.get()) return requested;
  return w->size;
}

double WaylandBackend::TextScalePercent(WindowId window) {
  // The window draws in its output's own pixels, so text is as much larger as they are finer.
  std::lock_guard lock(mutex_);
  Window* w = FindLocked(window);
  return w ? 100.0 * std::max(w->scale, 1) : 100;
}

void WaylandBackend::DestroyWindowLocked(Window& w) {
  if (keyboardFocus_ == w.id) keyboardFocus_ = 0;
  if (pointerFocus_ == w.id) pointerFocus_ = 0;
  w.frame.reset();
  w.activationToken.reset();
  w.next = nullptr;
  w.framebuffer = nullptr;
  w.buffers.clear();
  // Roles before the surface.
  w.toplevel.reset();
  w.xdgSurface.reset();
  w.layer.reset();
  w.surface.reset();
}

void WaylandBackend::DestroyWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // Children (messages only) need nothing of the display.
  DestroyWindowLocked(*it->second);
  windows_.erase(it);
  if (display_.get()) wl_display_flush(display_.get());
}

Rect WaylandBackend::ClientRect(WindowId window) {
  std::lock_guard lock(mutex_);
  Window* w = FindLocked(window);
  return w ? Rect{0, 0, w->size.cx, w->size.cy} : Rect{};
}

void WaylandBackend::RemoveTopmost(WindowId) {
  // The surface goes with the window an instant later; nothing to lower before that.
}

void WaylandBackend::SetCursorVisible(WindowId window, bool visible) {
  std::lock_guard lock(mutex_);
  Window* w = FindLocked(window);
  if (!w) return;
  w->cursorHidden = !visible;
  if (pointerFocus_ == window) ApplyCursorLocked();
}

}  // namespace platform
