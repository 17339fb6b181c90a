#pragma once
// Kaleidoscope: one picture at a time as a four-fold mirror image around a centre point of the
// picture area, one quarter per frame: the picture above and left of the centre, then its
// mirror images clockwise. The finished image stands for a second before the next one begins.

#include <cstdint>
#include "platform/DC.h"
#include "styles/ShowFrame.h"

namespace styles {

// Paints the next quarter and leaves in invalidRect the next quarter's rectangle, or the
// picture area after the fourth quarter, which is followed by a one-second pause. A picture that
// does not load leaves everything as it was, to be tried again at the next frame.
void PaintKaleidoscope(const ShowFrame& frame, platform::DC& dc);

// The style's process-wide cursors, as read by tests.
struct KaleidoscopeCursors {
  int kaleidoscopePicture = 0;
  int kaleidoscopeQuarter = 0;
  // Passes through the list so far: the deck orders each round anew (settings/PictureDeck.h).
  uint64_t round = 0;
};
KaleidoscopeCursors GetKaleidoscopeCursors();

// For tests only: puts the cursors back to the values a new process starts with.
void ResetKaleidoscopeCursorsForTest();

// Makes the next image picture first (one show of several starts elsewhere).
void SetKaleidoscopeStartPicture(int first);

}  // namespace styles
