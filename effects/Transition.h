#pragma once
// The step engines behind the numbered effects. Each draws its steps into the DC, presents
// the part each step changed, pauses between steps through platform::Sleep and ends with the
// whole picture painted exactly as a plain copy would paint it, unless the window thread's
// waits are interrupted (platform::WaitInterrupted): then it stops after the step it is in.

#include <functional>
#include <vector>

#include "imaging/Mask.h"
#include "platform/DC.h"

namespace imaging {

struct TransitionTarget {
  platform::DC* dc = nullptr;
  const platform::Image* picture = nullptr;
  platform::Point origin;        // where the picture's top-left corner goes
  const Mask* opaque = nullptr;  // 0 where the transparent colour is; null paints everything
  int steps = 2;
  uint32_t delayMs = 0;
};

// Rectangles newly revealed at step (1..steps), in picture coordinates. Their union over all
// steps must be the whole picture; pixels may be revealed more than once.
using RevealStep = std::function<void(int step, int steps, std::vector<platform::Rect>& rects)>;

void RunReveal(const TransitionTarget& target, const RevealStep& reveal);
// A cross-fade from what is there to the picture.
void RunFade(const TransitionTarget& target);

enum class Motion { PushFromLeft, PushFromTop, SlideFromRight, SlideFromBottom };
// The picture moves in from an edge; a push moves the old content out ahead of it. With
// transparency a push moves over the old content as a slide does.
void RunMotion(const TransitionTarget& target, Motion motion);
void PaintAtOnce(const TransitionTarget& target);

}  // namespace imaging
