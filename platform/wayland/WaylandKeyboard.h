#pragma once
// The keyboard of a Wayland seat: the compositor sends its keymap as text (XKB), and keys as
// evdev codes that the keymap and the modifier state turn into X keysyms, the same numbers the
// X11 backend reports. A pimpl, so that the window layer's tests need no xkbcommon headers.

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

class WaylandKeyboard {
 public:
  struct Key {
    uint32_t keysym = 0;  // 0: the key means nothing in this keymap
    bool alt = false;
  };

  WaylandKeyboard();
  ~WaylandKeyboard();
  WaylandKeyboard(const WaylandKeyboard&) = delete;
  WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

  // Replaces the keymap (XKB text format v1); false when it does not compile.
  [[nodiscard]] bool SetKeymap(std::string_view text);
  [[nodiscard]] bool HasKeymap() const;
  // wl_keyboard.modifiers, as the compositor sends them.
  void UpdateModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
  // A pressed key by its evdev code (wl_keyboard.key): keysym with the modifiers in force.
  Key Press(uint32_t evdevKey) const;

  // A US keymap compiled from the system's XKB rules, as text: for tests without a compositor.
  static std::string DefaultKeymapText();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
