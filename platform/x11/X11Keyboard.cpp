#include "platform/x11/X11Keyboard.h"

#include "platform/Log.h"
#include "platform/x11/X11Handles.h"

namespace platform {

xcb_get_keyboard_mapping_cookie_t X11Keyboard::Request(xcb_connection_t* conn) {
  const xcb_setup_t* setup = xcb_get_setup(conn);
  minKeycode_ = setup->min_keycode;
  return xcb_get_keyboard_mapping(conn, setup->min_keycode,
                                  uint8_t(setup->max_keycode - setup->min_keycode + 1));
}

bool X11Keyboard::Receive(xcb_connection_t* conn, xcb_get_keyboard_mapping_cookie_t cookie) {
  X11Reply<xcb_get_keyboard_mapping_reply_t> reply(
      xcb_get_keyboard_mapping_reply(conn, cookie, nullptr));
  if (!reply) {
    Log("x11: GetKeyboardMapping failed; key presses carry no keysym");
    keysyms_.clear();
    perKeycode_ = 0;
    return false;
  }
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  keysyms_.assign(syms, syms + count);
  perKeycode_ = reply->keysyms_per_keycode;
  return true;
}

uint32_t X11Keyboard::Keysym(xcb_keycode_t keycode, uint16_t state) const {
  if (perKeycode_ <= 0 || keycode < minKeycode_) return 0;
  const size_t base = size_t(keycode - minKeycode_) * size_t(perKeycode_);
  if (base >= keysyms_.size()) return 0;
  if ((state & XCB_MOD_MASK_SHIFT) && perKeycode_ > 1 && keysyms_[base + 1] != 0) {
    return keysyms_[base + 1];
  }
  return keysyms_[base];
}

}  // namespace platform
