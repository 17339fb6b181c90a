#include "app/HostPlace.h"

ShowPlace HostShowPlace(const platform::Rect& window,
                        const std::vector<platform::Monitor>& monitors) {
  const int count = int(monitors.size());
  if (count < 2 || window.IsEmpty()) return {};
  const platform::Point centre{window.left + window.Width() / 2, window.top + window.Height() / 2};
  for (int k = 0; k < count; ++k) {
    const platform::Rect& m = monitors[size_t(k)].rect;
    if (!m.Contains(centre)) continue;
    if (window.Width() > m.Width() || window.Height() > m.Height()) return {};
    return {k, count, /*musicElsewhere=*/false};
  }
  return {};
}
