#include "platform/wayland/WaylandHandles.h"

#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-activation-v1-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace platform {

void WaylandDeleter::operator()(wl_buffer* p) const { wl_buffer_destroy(p); }
void WaylandDeleter::operator()(wl_callback* p) const { wl_callback_destroy(p); }
void WaylandDeleter::operator()(wl_compositor* p) const { wl_compositor_destroy(p); }
void WaylandDeleter::operator()(wl_display* p) const {
  wl_display_flush(p);
  wl_display_disconnect(p);
}
void WaylandDeleter::operator()(wl_keyboard* p) const {
  if (wl_keyboard_get_version(p) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
    wl_keyboard_release(p);
  else
    wl_keyboard_destroy(p);
}
void WaylandDeleter::operator()(wl_output* p) const {
  if (wl_output_get_version(p) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(p);
  else
    wl_output_destroy(p);
}
void WaylandDeleter::operator()(wl_pointer* p) const {
  if (wl_pointer_get_version(p) >= WL_POINTER_RELEASE_SINCE_VERSION)
    wl_pointer_release(p);
  else
    wl_pointer_destroy(p);
}
void WaylandDeleter::operator()(wl_registry* p) const { wl_registry_destroy(p); }
void WaylandDeleter::operator()(wl_seat* p) const {
  if (wl_seat_get_version(p) >= WL_SEAT_RELEASE_SINCE_VERSION)
    wl_seat_release(p);
  else
    wl_seat_destroy(p);
}
void WaylandDeleter::operator()(wl_shm* p) const { wl_shm_destroy(p); }
void WaylandDeleter::operator()(wl_surface* p) const { wl_surface_destroy(p); }
void WaylandDeleter::operator()(xdg_activation_token_v1* p) const {
  xdg_activation_token_v1_destroy(p);
}
void WaylandDeleter::operator()(xdg_activation_v1* p) const { xdg_activation_v1_destroy(p); }
void WaylandDeleter::operator()(xdg_surface* p) const { xdg_surface_destroy(p); }
void WaylandDeleter::operator()(xdg_toplevel* p) const { xdg_toplevel_destroy(p); }
void WaylandDeleter::operator()(xdg_wm_base* p) const { xdg_wm_base_destroy(p); }
void WaylandDeleter::operator()(zwlr_layer_shell_v1* p) const { zwlr_layer_shell_v1_destroy(p); }
void WaylandDeleter::operator()(zwlr_layer_surface_v1* p) const {
  zwlr_layer_surface_v1_destroy(p);
}
void WaylandDeleter::operator()(zxdg_output_manager_v1* p) const {
  zxdg_output_manager_v1_destroy(p);
}
void WaylandDeleter::operator()(zxdg_output_v1* p) const { zxdg_output_v1_destroy(p); }

}  // namespace platform
