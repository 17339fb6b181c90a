#pragma once
// Which display the program opens, as a function of its environment: NOXEL_BACKEND=x11 or
// wayland forces one (no fallback to the other); else Wayland when WAYLAND_DISPLAY is set and
// the compositor answers; else X11 ($DISPLAY). A desktop with both (XWayland) thus runs
// natively on Wayland.

#include <functional>
#include <string>

namespace platform {

enum class DisplayKind { X11, Wayland };

struct DisplayEnvironment {
  const char* backend = nullptr;         // NOXEL_BACKEND
  const char* waylandDisplay = nullptr;  // WAYLAND_DISPLAY
};

struct DisplayChoice {
  DisplayKind kind = DisplayKind::X11;
  bool forced = false;
  std::string note;  // for the log: a value of NOXEL_BACKEND that means nothing
};

// waylandReachable is asked only when the choice depends on it.
DisplayChoice ChooseDisplay(const DisplayEnvironment& env,
                            const std::function<bool()>& waylandReachable);

}  // namespace platform
