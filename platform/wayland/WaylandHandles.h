#pragma once
// Owners for wayland-client objects, as platform/x11/X11Handles.h has for XCB: each object is
// destroyed once, by the request its interface has for it (release where the bound version
// has one, so the compositor frees its side too), and an object made part way through a
// set-up that fails goes with its owner. The display is flushed and disconnected last: an
// owner of it is declared before every owner of its objects.
//
// Only the types are named here, so that headers holding owners need no generated protocol
// headers; WaylandHandles.cpp has the requests.

#include <memory>

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xdg_activation_token_v1;
struct xdg_activation_v1;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace platform {

struct WaylandDeleter {
  void operator()(wl_buffer* p) const;
  void operator()(wl_callback* p) const;
  void operator()(wl_compositor* p) const;
  void operator()(wl_display* p) const;  // flushes, then disconnects
  void operator()(wl_keyboard* p) const;
  void operator()(wl_output* p) const;
  void operator()(wl_pointer* p) const;
  void operator()(wl_registry* p) const;
  void operator()(wl_seat* p) const;
  void operator()(wl_shm* p) const;
  void operator()(wl_surface* p) const;
  void operator()(xdg_activation_token_v1* p) const;
  void operator()(xdg_activation_v1* p) const;
  void operator()(xdg_surface* p) const;
  void operator()(xdg_toplevel* p) const;
  void operator()(xdg_wm_base* p) const;
  void operator()(zwlr_layer_shell_v1* p) const;
  void operator()(zwlr_layer_surface_v1* p) const;
  void operator()(zxdg_output_manager_v1* p) const;
  void operator()(zxdg_output_v1* p) const;
};

template <typename T>
using WlOwner = std::unique_ptr<T, WaylandDeleter>;

}  // namespace platform
