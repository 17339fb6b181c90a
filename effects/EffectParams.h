#pragma once
// The effect-settings record the show reads, changes and writes back before painting.

#include <cstdint>

#include "platform/Types.h"

namespace imaging {

struct EffectParams {
  // First effect value: fineness. The transition runs in 20 + 2 x value1 steps (at most 200).
  uint32_t value1 = 0;
  // Second effect value: the pause after each step in milliseconds (at most 1000). 0 asks for
  // the quick form, two steps without pauses: steps that follow at once would not be seen.
  uint32_t value2 = 0;
  uint32_t transparent = 0;  // 0 or 1
  platform::Color transparentColor = 0;
};

}  // namespace imaging
