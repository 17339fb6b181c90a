#pragma once
// The show of the current settings run on the headless screen under a virtual clock, written
// out as PNG files: what a real screen would show, at full speed and without a display.

#include <string>
#include <vector>

#include "platform/Types.h"

struct RenderShowOptions {
  platform::Size screen{1024, 768};
  // Several monitors placed side by side, tops aligned: one show per monitor, each in a process
  // of its own as on a real screen, composed into one PNG of the whole screen per frame.
  std::vector<platform::Size> monitors;
  int frames = 10;
  std::string outDir = ".";
  bool trace = false;
  // Inside a monitor's process: raw XRGB frames go to this pipe instead of PNG files, and the
  // trace lines name the monitor.
  int frameFd = -1;
  int monitor = -1;
};

// Writes frame-000.png after the first paint and frame-NNN.png after each of the next frames
// frame ticks (with several monitors, frame N is every monitor's show after its N-th tick).
// Returns the process exit code: 0, or 1 when the show has nothing to run.
int RenderShow(const RenderShowOptions& options);
