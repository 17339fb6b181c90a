#include "platform/Monitors.h"

#include <algorithm>
#include <mutex>

#include "platform/Platform.h"

namespace platform {

namespace {

std::mutex sourceMutex;
std::unique_ptr<MonitorSource> installedSource;

bool ContainsRect(const Rect& outer, const Rect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

}  // namespace

std::vector<Monitor> ArrangeMonitors(std::vector<Monitor> raw, Size screen) {
  const Rect whole{0, 0, screen.cx, screen.cy};
  std::vector<Monitor> clipped;
  for (Monitor& m : raw) {
    m.rect = m.rect.Intersected(whole);
    if (m.rect.IsEmpty()) continue;
    auto same = std::find_if(clipped.begin(), clipped.end(),
                             [&](const Monitor& o) { return o.rect == m.rect; });
    if (same != clipped.end()) {
      same->primary = same->primary || m.primary;
      continue;
    }
    clipped.push_back(std::move(m));
  }
  std::vector<Monitor> kept;
  for (size_t i = 0; i < clipped.size(); ++i) {
    bool holdsAnother = false;
    for (size_t j = 0; j < clipped.size() && !holdsAnother; ++j)
      holdsAnother = j != i && ContainsRect(clipped[i].rect, clipped[j].rect);
    if (!holdsAnother) kept.push_back(clipped[i]);
  }
  if (kept.empty() && !whole.IsEmpty()) kept.push_back(Monitor{whole, true, "screen"});
  std::stable_sort(kept.begin(), kept.end(), [](const Monitor& a, const Monitor& b) {
    if (a.primary != b.primary) return a.primary;
    if (a.rect.left != b.rect.left) return a.rect.left < b.rect.left;
    return a.rect.top < b.rect.top;
  });
  return kept;
}

void SetMonitorSource(std::unique_ptr<MonitorSource> source) {
  std::lock_guard lock(sourceMutex);
  installedSource = std::move(source);
}

std::vector<Monitor> Monitors() {
  std::lock_guard lock(sourceMutex);
  if (!installedSource) return ArrangeMonitors({}, ScreenSize());
  return ArrangeMonitors(installedSource->Query(), installedSource->ScreenSize());
}

Size MonitorScreenSize() {
  std::lock_guard lock(sourceMutex);
  if (!installedSource) return ScreenSize();
  return installedSource->ScreenSize();
}

std::unique_ptr<MonitorWatch> WatchMonitors(std::function<void()> onChange) {
  std::lock_guard lock(sourceMutex);
  if (!installedSource) return nullptr;
  return installedSource->Watch(std::move(onChange));
}

}  // namespace platform
