#pragma once
// The show of the current settings run on the headless screen under a virtual clock, written
// out as PNG files: what a real screen would show, at full speed and without a display.

#include <string>

#include "platform/Types.h"

struct RenderShowOptions {
  platform::Size screen{1024, 768};
  int frames = 10;
  std::string outDir = ".";
  bool trace = false;
};

// Writes frame-000.png after the first paint and frame-NNN.png after each of the next frames
// frame ticks. Returns the process exit code: 0, or 1 when the show has nothing to run.
int RenderShow(const RenderShowOptions& options);
