#pragma once
// Bouncing slides: one picture at a time, the sprite, travels counter-clockwise round the
// screen 7 pixels a frame (down the left side, right along the bottom, up the right side, back
// along the top); after each lap the next picture takes its place. A frame is all black but
// the sprite. On a new target or clip it is composed in a black off-screen buffer of the
// client's size and copied in one step; on the frames that follow only the sprite's old and new
// rectangles differ from a whole new frame, so only they are drawn, into the window's retained
// surface, which the paint presents in one step. Nothing is erased on screen, nothing flickers,
// and a frame costs what the sprite moves, not the screen.

#include <cstdint>
#include "platform/DC.h"
#include "styles/ShowFrame.h"

namespace styles {

// Draws one frame and moves the sprite; makes the sprite from the next picture when there is
// none. invalidRect is left empty: the window redraws the style's own rectangle instead.
void PaintBouncingSlides(const ShowFrame& frame, platform::DC& dc);

// The process-wide bounce state: the position and steps for the next frame.
struct BounceCursors {
  int x = 0;
  int y = 0;
  int stepX = 0;
  int stepY = 0;
  int index = 0;
  int spriteWidth = 0;
  int spriteHeight = 0;
  // Passes through the list so far: the deck orders each round anew (settings/PictureDeck.h).
  uint64_t round = 0;
};
BounceCursors GetBounceCursors();

// For tests only: puts the process-wide bounce state back to its initial values.
void ResetBounceCursorsForTest();

// Makes the first sprite picture first (one show of several starts elsewhere).
void SetBounceStartPicture(int first);

}  // namespace styles
