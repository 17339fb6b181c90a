#pragma once
// Wayland pointer input in the X11 backend's terms, so the window layer maps both alike:
// evdev button codes become X buttons 1..3 (8, 9 for the side buttons), and wheel turns become
// the X wheel buttons 4 (up), 5 (down), 6 (left) and 7 (right).

#include <cstdint>

namespace platform {

// 0 for a button X has no number for.
int XButtonOfEvdevButton(uint32_t code);
// axis: 0 vertical scroll, 1 horizontal scroll (wl_pointer.axis); 0 when value is 0.
int XButtonOfAxis(uint32_t axis, double value);

}  // namespace platform
