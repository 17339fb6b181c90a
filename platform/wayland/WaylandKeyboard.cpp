#include "platform/wayland/WaylandKeyboard.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <string>

namespace platform {

struct WaylandKeyboard::Impl {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  ~Impl() {
    Drop();
    if (context) xkb_context_unref(context);
  }
  void Drop() {
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    state = nullptr;
    keymap = nullptr;
  }
};

WaylandKeyboard::WaylandKeyboard() : impl_(std::make_unique<Impl>()) {}
WaylandKeyboard::~WaylandKeyboard() = default;

bool WaylandKeyboard::SetKeymap(std::string_view text) {
  if (!impl_->context) return false;
  // The compositor's text ends with a NUL inside the mapped size; a copy gives it one anyway.
  std::string copy(text.substr(0, text.find('\0')));
  xkb_keymap* keymap = xkb_keymap_new_from_string(
      impl_->context, copy.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return false;
  xkb_state* state = xkb_state_new(keymap);
  if (!state) {
    xkb_keymap_unref(keymap);
    return false;
  }
  impl_->Drop();
  impl_->keymap = keymap;
  impl_->state = state;
  return true;
}

bool WaylandKeyboard::HasKeymap() const { return impl_->state != nullptr; }

void WaylandKeyboard::UpdateModifiers(uint32_t depressed, uint32_t latched, uint32_t locked,
                                      uint32_t group) {
  if (impl_->state) xkb_state_update_mask(impl_->state, depressed, latched, locked, 0, 0, group);
}

WaylandKeyboard::Key WaylandKeyboard::Press(uint32_t evdevKey) const {
  Key key;
  if (!impl_->state) return key;
  // XKB keycodes are the evdev codes shifted by 8, as on an X server.
  key.keysym = xkb_state_key_get_one_sym(impl_->state, evdevKey + 8);
  key.alt =
      xkb_state_mod_name_is_active(impl_->state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
  return key;
}

std::string WaylandKeyboard::DefaultKeymapText() {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) return {};
  xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  std::string text;
  if (xkb_keymap* keymap =
          xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
    if (char* s = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
      text = s;
      std::free(s);
    }
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(context);
  return text;
}

}  // namespace platform
