#pragma once
// The server's keycode-to-keysym table, fetched once at start and again on MappingNotify.

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace platform {

class X11Keyboard {
 public:
  // Sends the request; the reply is collected by Receive so that start-up can batch it.
  [[nodiscard]] xcb_get_keyboard_mapping_cookie_t Request(xcb_connection_t* conn);
  [[nodiscard]] bool Receive(xcb_connection_t* conn, xcb_get_keyboard_mapping_cookie_t cookie);

  // 0 for a keycode without a symbol. Shift picks the second column where it has one.
  uint32_t Keysym(xcb_keycode_t keycode, uint16_t state) const;

 private:
  xcb_keycode_t minKeycode_ = 0;
  int perKeycode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
};

}  // namespace platform
