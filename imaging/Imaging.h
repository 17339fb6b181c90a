#pragma once
// The imaging library: pictures (Picture) and the process-wide switches. The transition-effect
// painter lives a layer up, in effects/.

#include "imaging/Picture.h"

namespace imaging {

// Our decoders need no loading; the show calls this once it knows its screen, and the picture
// cache and the pool of pixel buffers are sized from the screen here.
void LoadLibraries(int mask);
// Drops every cached decoded and kept resampled picture (benchmarks and tests start cold).
void ClearPictureCache();

}  // namespace imaging
