// The resource database the session keeps on the root window (RESOURCE_MANAGER, set by xrdb and
// the desktops' settings daemons): its Xft.dpi says how large the user wants text.

#include "platform/TextScale.h"
#include "platform/x11/X11Backend.h"

namespace platform {

double X11Backend::TextScalePercent(WindowId window) {
  (void)window;  // one database for the whole display
  std::lock_guard lock(mutex_);
  if (ConnectionLost()) return 100;
  xcb_connection_t* c = conn_.get();
  // The database is text of a few kilobytes; 64 KB (in 4-byte units) takes any real one whole.
  X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c,
      xcb_get_property(c, 0, screen_->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 16384),
      nullptr));
  StashQueuedLocked();
  if (!reply || reply->format != 8) return 100;
  const std::string_view text(static_cast<const char*>(xcb_get_property_value(reply.get())),
                              size_t(xcb_get_property_value_length(reply.get())));
  const double dpi = XftDpi(text);
  return dpi > 0 ? dpi * 100 / 96 : 100;
}

}  // namespace platform
