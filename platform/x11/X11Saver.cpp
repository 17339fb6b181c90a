// What a screen saver needs from a shared X display beyond its windows: display-wide roles held
// as selections, the watch on a host's window, the server's own screen saver (MIT-SCREEN-SAVER)
// and power saving (DPMS).

#include <xcb/dpms.h>
#include <xcb/screensaver.h>

#include <cstring>

#include "platform/Log.h"
#include "platform/x11/X11Backend.h"

namespace platform {

WindowId X11Backend::RootWindow() {
  std::lock_guard lock(mutex_);
  return screen_->root;
}

bool X11Backend::ClaimRole(const std::string& name) {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = conn_.get();
  if (ConnectionLost()) return false;
  // One selection per screen, as for the window and compositing managers' roles.
  const std::string selection = name + "_S" + std::to_string(screenNumber_);
  X11Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, uint16_t(selection.size()), selection.c_str()), nullptr));
  if (!atom) return false;
  if (roleOwner_ == 0) {
    // Never mapped; the server destroys it with our connection, which frees the roles.
    roleOwner_ = xcb_generate_id(c);
    xcb_create_window(c, 0, roleOwner_, screen_->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
  }
  // With the server grabbed no other client can claim between our look and our claim.
  xcb_grab_server(c);
  X11Reply<xcb_get_selection_owner_reply_t> before(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
  const bool vacant = before && before->owner == XCB_NONE;
  if (vacant) xcb_set_selection_owner(c, roleOwner_, atom->atom, XCB_CURRENT_TIME);
  xcb_ungrab_server(c);
  X11Reply<xcb_get_selection_owner_reply_t> after(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
  StashQueuedLocked();
  const bool ours = after && after->owner == roleOwner_;
  Log("x11: role %s %s", selection.c_str(), ours ? "taken" : "held by another client");
  return ours;
}

bool X11Backend::CallWhenGone(WindowId window, std::function<void()> onGone) {
  auto watch = X11WindowWatch::Start(displayName_, window, std::move(onGone));
  if (!watch) return false;
  std::lock_guard lock(mutex_);
  watches_.push_back(std::move(watch));
  return true;
}

void X11Backend::HoldServerSaver(bool on) {
  std::lock_guard lock(mutex_);
  if (ConnectionLost() || on == serverSaverHeld_) return;
  serverSaverHeld_ = on;
  HoldServerSaverLocked(on);
}

void X11Backend::HoldServerSaverLocked(bool on) {
  xcb_connection_t* c = conn_.get();
  if (on) {
    // A host may start us with the server's saver already blanking the screen.
    xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
    if (DpmsEnabledLocked()) xcb_dpms_force_level(c, XCB_DPMS_DPMS_MODE_ON);
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_screensaver_id);
  if (!ext || !ext->present) {
    if (on) Log("x11: no MIT-SCREEN-SAVER; the server's own saver may blank the show");
    xcb_flush(c);
    return;
  }
  X11Reply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_screensaver_suspend_checked(c, on ? 1 : 0)));
  StashQueuedLocked();
  if (error) Log("x11: ScreenSaverSuspend %d refused (error %d)", on, error->error_code);
}

bool X11Backend::DpmsEnabledLocked() {
  xcb_connection_t* c = conn_.get();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_dpms_id);
  if (!ext || !ext->present) return false;
  X11Reply<xcb_dpms_capable_reply_t> capable(
      xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr));
  X11Reply<xcb_dpms_info_reply_t> info(xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr));
  StashQueuedLocked();
  return capable && capable->capable && info && info->state;
}

uint32_t X11Backend::PowerOffTimeout() {
  std::lock_guard lock(mutex_);
  if (ConnectionLost() || !DpmsEnabledLocked()) return 0;
  xcb_connection_t* c = conn_.get();
  X11Reply<xcb_dpms_get_timeouts_reply_t> timeouts(
      xcb_dpms_get_timeouts_reply(c, xcb_dpms_get_timeouts(c), nullptr));
  StashQueuedLocked();
  return timeouts ? timeouts->off_timeout : 0;
}

void X11Backend::PowerOffMonitor() {
  std::lock_guard lock(mutex_);
  if (ConnectionLost()) return;
  xcb_connection_t* c = conn_.get();
  X11Reply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_dpms_force_level_checked(c, XCB_DPMS_DPMS_MODE_OFF)));
  StashQueuedLocked();
  if (error) Log("x11: DPMS force off refused (error %d)", error->error_code);
}

}  // namespace platform
