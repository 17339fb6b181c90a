#pragma once
// Slide Show and Random slides: one whole picture per frame through a transition, then the
// window thread holds for a second.

#include "platform/DC.h"
#include "styles/ShowFrame.h"

namespace styles {

// The effect numbers Random slides draws from.
inline constexpr int randomEffects[18] = {2004, 2005, 2006, 2007, 2034, 2035, 2036, 2037, 2038,
                                          2039, 4014, 4015, 4016, 4017, 6008, 6009, 6010, 6011};

// Shows picture index at twice its size (fitted when too large), centred; at index 0 the bands
// beside a narrow picture are blacked out.
void PaintSlideShow(const ShowFrame& frame, platform::DC& dc, int index);

// Shows a random picture (never the list's last) at its own size at a random place, through a
// random effect.
void PaintRandomSlides(const ShowFrame& frame, platform::DC& dc);

// A random offset for a picture of side p in an area of side a.
int RandomOffset(int a, int p);

// Where Slide Show's picture index (the frame counter) stands in the deck: places count from the
// first index it painted, and the round moves on each time the index comes back there.
DeckPlace SlideShowPlace(int index, int count);
// The place a paint of index would take, without moving anything (for a look ahead).
DeckPlace PeekSlideShowPlace(int index, int count);
// Random slides walking a deck (shuffled or dated) starts at this picture number.
void SetRandomSlidesStartPicture(int first);
// For tests only: the rounds and the walk as a new process starts them.
void ResetSlideRoundsForTest();
// Random slides' next draw from rand(): the one a step took ahead to name its next picture,
// else a fresh one. Every draw of the style goes through it, so the values and their order
// are rand()'s own.
int RandomSlidesDraw();
// Drops a draw taken ahead; called after the generator is seeded anew.
void ForgetRandomSlidesDraw();

}  // namespace styles
