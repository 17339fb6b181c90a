#pragma once
// The monitors of the screen: where each one shows a part of the root window. The full-screen
// saver runs one show per monitor from this list.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace platform {

struct Monitor {
  Rect rect;  // in screen coordinates
  bool primary = false;
  std::string name;
  bool operator==(const Monitor&) const = default;
};

// Stops a watch when destroyed; no callback runs once the destructor has returned.
class MonitorWatch {
 public:
  virtual ~MonitorWatch() = default;
};

// Where the monitor list comes from: the X display, or a fixed list (headless runs, tests).
class MonitorSource {
 public:
  virtual ~MonitorSource() = default;
  // The screen's size and its monitors as the display reports them, unsorted and unfiltered.
  virtual Size ScreenSize() = 0;
  virtual std::vector<Monitor> Query() = 0;
  // Calls onChange, on a thread of its own, after the monitors or the screen size changed.
  // Null when the source never changes.
  virtual std::unique_ptr<MonitorWatch> Watch(std::function<void()> onChange) = 0;
};

// Turns a raw list into the shows' layout: each monitor clipped to the screen, empty ones
// dropped, mirrored monitors (the same rectangle) kept once, a monitor that wholly contains
// another dropped (a leftover whole-screen entry), then the primary first and the rest from
// left to right and top to bottom. Never empty: no monitor at all gives the whole screen.
std::vector<Monitor> ArrangeMonitors(std::vector<Monitor> raw, Size screen);

// Installs the source Monitors() asks; null goes back to the whole screen as one monitor.
void SetMonitorSource(std::unique_ptr<MonitorSource> source);
// The X display's monitors: RandR 1.5 monitors, else the active RandR CRTCs, else the Xinerama
// screens, else the whole screen. Opens a connection of its own ($DISPLAY); false when it cannot.
[[nodiscard]] bool UseX11Monitors();
// The Wayland compositor's outputs (xdg-output's logical rectangles where offered), each query
// on a connection of its own. In a show started for one output (NOXEL_WAYLAND_OUTPUT) the list
// is that output alone, at (0, 0).
[[nodiscard]] bool UseWaylandMonitors();
// The monitors of the display InitDisplay opened.
[[nodiscard]] bool UseDisplayMonitors();

// The arranged monitors of the installed source.
std::vector<Monitor> Monitors();
// The size of the screen the monitors are on, as the installed source reports it now (it
// follows a mode change, where the display connection's first answer does not).
Size MonitorScreenSize();
// Watches the installed source; null when it never changes.
std::unique_ptr<MonitorWatch> WatchMonitors(std::function<void()> onChange);

}  // namespace platform
