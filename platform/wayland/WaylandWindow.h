#pragma once
// A window of the Wayland backend and its buffers. Private to platform/wayland/.

#include <memory>
#include <vector>

#include "platform/wayland/WaylandBackend.h"

namespace platform {

// One wl_shm buffer of a window's size, mapped for us to fill.
struct WaylandBackend::Buffer {
  Window* owner = nullptr;
  WlOwner<wl_buffer> buffer;
  uint32_t* pixels = nullptr;
  std::shared_ptr<void> mapping;  // pixels' mapping, shared with the images over it
  size_t bytes = 0;
  Size size;
  bool busy = false;  // the compositor holds it
  // What was presented since this buffer was last filled: it is copied in with the next rect.
  Region stale;
};

struct WaylandBackend::Window {
  WaylandBackend* backend = nullptr;
  WindowId id = 0;
  Size size;      // the buffers' size in pixels: the first configure's times scale (or as asked)
  int scale = 1;  // buffer pixels per surface unit: the output's scale
  // The surface first: its roles go before it.
  WlOwner<wl_surface> surface;  // null: a window without a surface (messages only)
  WlOwner<zwlr_layer_surface_v1> layer;
  WlOwner<xdg_surface> xdgSurface;
  WlOwner<xdg_toplevel> toplevel;
  bool configured = false;
  bool madeUnconfigured = false;  // CreateWindow gave up waiting for the first configure
  Size configuredSize;
  bool cursorHidden = false;

  // Buffers, at most kMaxBuffers: one shown, one being filled, one the compositor may still
  // read after the next commit.
  static constexpr size_t kMaxBuffers = 3;
  std::vector<std::unique_ptr<Buffer>> buffers;
  Buffer* next = nullptr;  // filled, waiting for the frame callback
  Region nextDamage;
  // The buffer the window layer draws into (CreateFramebuffer), when it draws in one: a present
  // then copies nothing. Its damage is what was presented since its last commit; ready: it was
  // presented and nothing was drawn since, so the frame callback may commit it.
  Buffer* framebuffer = nullptr;
  Region framebufferDamage;
  bool framebufferReady = false;
  // Presented while every buffer was held: given back to the window layer as an exposure once
  // a buffer is free, which presents it again from the framebuffer.
  Region unsent;
  WlOwner<wl_callback> frame;
  bool everCommitted = false;
  WlOwner<xdg_activation_token_v1> activationToken;  // asked for, not yet answered
};

}  // namespace platform
