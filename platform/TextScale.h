#pragma once
// How much larger than at 96 dpi the display asks text to be: X11 says it in the Xft.dpi
// resource (the root window's RESOURCE_MANAGER property, as xrdb and the desktops set it),
// Wayland as the scale of the output a surface is on.

#include <string_view>

#include "platform/Types.h"

namespace platform {

// A scale in percent as the show takes it: to the nearest 25 %, 100 % at least, 400 % at most.
int RoundTextScale(double percent);
// The Xft.dpi value of a resource database's text (lines "name:\tvalue"); 0 when it has none.
double XftDpi(std::string_view resources);
// The scale the display asks for window (100 where it says nothing, or without a display).
int DisplayTextScale(WindowId window);

}  // namespace platform
