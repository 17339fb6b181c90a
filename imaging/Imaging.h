#pragma once
// The imaging library: pictures (Picture), the transition-effect painter (PaintEffect) and the
// process-wide switches.

#include "imaging/PaintEffect.h"
#include "imaging/Picture.h"

namespace imaging {

// Kept so callers read as the show expects; our decoders need no loading.
void LoadLibraries(int mask);
// Drops every cached decoded picture (benchmarks and tests start cold with it).
void ClearPictureCache();

}  // namespace imaging
