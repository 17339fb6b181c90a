#pragma once
// Tunnel: each step draws the current picture a little smaller, centred on the previous steps,
// so that nested frames narrow towards the centre; the window never erases behind it. After a
// picture's last step the area goes black and the next picture begins.

#include <cstdint>
#include <vector>

#include "platform/DC.h"
#include "styles/Fitting.h"
#include "styles/ShowFrame.h"

namespace styles {

// The geometry of one step of a w x h picture in a W x H area, at step k, given the first-step
// size of the picture most recently begun (0 x 0 before any).
struct TunnelStepPlan {
  int n = 0;         // steps of the picture, judged at this step
  double stepW = 0;  // decrease of the box width per step
  float stepH = 0;   // decrease of the box height per step, in single precision
  double boxW = 0;
  float boxH = 0;  // single precision, like stepH
  FittedSize fitted;
  platform::Rect dst;  // where the fitted picture goes
};

// leftStrip: where the picture area starts (the credit strip's width at the show's text scale).
TunnelStepPlan PlanTunnelStep(int W, int H, int w, int h, int k, int firstWidth, int firstHeight,
                              int leftStrip = kLeftStrip);

// The largest fitted size of any step of a w x h picture begun now (step 0, with the first-step
// size of the picture before): the steps of a picture taller than the area grow before they
// shrink, so its first step is not its largest.
FittedSize TunnelLapLargest(int W, int H, int w, int h, int firstWidth, int firstHeight);

// A black fill as (x, y, width, height).
struct TunnelFill {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TunnelFill&) const = default;
};

// The fills painted before a picture's first step, which hide what the previous picture's
// first step left beside the new one; a GIF blanks the whole area instead.
std::vector<TunnelFill> TunnelFirstStepFills(int W, int H, bool gif, FittedSize fitted,
                                             int firstWidth, int firstHeight,
                                             int leftStrip = kLeftStrip);

// Draws one step of the current picture; a picture that does not load changes nothing.
void PaintTunnel(const ShowFrame& frame, platform::DC& dc);

// The process-wide cursors.
struct TunnelCursors {
  int step = 0;
  int picture = 0;
  int firstWidth = 0;
  int firstHeight = 0;
  // Passes through the list so far: the deck orders each round anew (settings/PictureDeck.h).
  uint64_t round = 0;
};
TunnelCursors GetTunnelCursors();

// For tests only: puts the process-wide cursors back to their initial values.
void ResetTunnelCursorsForTest();

// Makes the first tunnel picture first (one show of several starts elsewhere).
void SetTunnelStartPicture(int first);

}  // namespace styles
