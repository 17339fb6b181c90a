#include "platform/wayland/WaylandOutputs.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace platform {

OutputLayout OutputsAsMonitors(const std::vector<OutputInfo>& outputs, const std::string& only) {
  OutputLayout layout;
  if (!only.empty()) {
    for (const OutputInfo& o : outputs) {
      if (o.name != only || o.rect.IsEmpty()) continue;
      layout.screen = {o.rect.Width(), o.rect.Height()};
      layout.monitors.push_back({{0, 0, o.rect.Width(), o.rect.Height()}, true, o.name});
      break;
    }
    return layout;
  }
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (const OutputInfo& o : outputs) {
    if (o.rect.IsEmpty()) continue;
    left = std::min(left, o.rect.left);
    top = std::min(top, o.rect.top);
    right = std::max(right, o.rect.right);
    bottom = std::max(bottom, o.rect.bottom);
  }
  if (left > right) return layout;
  layout.screen = {right - left, bottom - top};
  // Wayland has no primary output; the layout orders the rest from left to right.
  for (const OutputInfo& o : outputs)
    if (!o.rect.IsEmpty()) layout.monitors.push_back({o.rect.Offset(-left, -top), false, o.name});
  return layout;
}

Size LogicalOutputSize(Size mode, int transform, int scale) {
  if (scale < 1) scale = 1;
  // wl_output.transform: 1 and 3 turn by 90 and 270 degrees, 5 and 7 are the flipped ones.
  const bool turned = (transform & 1) != 0;
  Size s = turned ? Size{mode.cy, mode.cx} : mode;
  return {s.cx / scale, s.cy / scale};
}

std::string AssignedOutput() {
  const char* name = std::getenv(kWaylandOutputVariable);
  return name ? name : "";
}

}  // namespace platform
