#pragma once
// Wayland outputs as the monitor list. A compositor places its outputs in a logical space that
// may start anywhere (negative positions included); the list is moved so that the outputs'
// bounding box starts at (0, 0), which is the "screen" the rest of the program knows.
// A show started for one output (NOXEL_WAYLAND_OUTPUT) sees only that output, at (0, 0).

#include <string>
#include <vector>

#include "platform/Monitors.h"
#include "platform/Types.h"

namespace platform {

struct OutputInfo {
  std::string name;  // the compositor's name (xdg-output or wl_output v4), e.g. "HEADLESS-1"
  Rect rect;         // logical position and size
  bool operator==(const OutputInfo&) const = default;
};

struct OutputLayout {
  Size screen;
  std::vector<Monitor> monitors;
};

// only empty: every output; else just the output of that name (none when it is not there).
OutputLayout OutputsAsMonitors(const std::vector<OutputInfo>& outputs, const std::string& only);

// Logical size from what wl_output alone says: the current mode, turned by the transform
// (90 and 270 degrees, flipped or not, swap the sides) and divided by the scale.
Size LogicalOutputSize(Size mode, int transform, int scale);

// The environment variables the saver gives each output's show process.
inline constexpr const char* kWaylandOutputVariable = "NOXEL_WAYLAND_OUTPUT";
// "0": the show's surface does not take the keyboard (only the first show takes it).
inline constexpr const char* kWaylandKeyboardVariable = "NOXEL_WAYLAND_KEYBOARD";

// The output this process was started for; empty for none.
std::string AssignedOutput();

}  // namespace platform
