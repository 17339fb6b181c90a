#pragma once
// The rules every style shares: fitting a picture into a box, the usable-picture test, and
// painting a picture through a numbered transition with the GIF transparency rule.

#include <optional>
#include <string>
#include <utility>

#include "imaging/Picture.h"
#include "platform/DC.h"

namespace styles {

struct FittedSize {
  int width = 0;
  int height = 0;
  bool operator==(const FittedSize&) const = default;
};

// Scales (w, h) so that it fits the box (bw, bh) with its proportions kept; the longer side
// (width on a tie) is first set to the box, so small pictures grow. Box sides may be fractional.
FittedSize FitIntoBox(int w, int h, double bw, double bh);

// A picture is usable when it loaded (result 1) and has both sides non-zero.
bool IsUsablePicture(int loadResult, const imaging::Picture& picture);

// Loads path into picture as every style does (LBitmapBase::Load's result: 1 on success). A
// picture that the GIF rule makes transparent is keyed at its own resolution, before any resize
// or mirror, so that no key-coloured edge survives resampling.
int LoadPicture(imaging::Picture& picture, const std::string& path);
// Pictures whose smaller side is below pixels (the "Smallest picture" setting) load as
// unusable; 0 shows every picture. Process-wide, set by the show window once it has loaded.
void SetSmallestPictureSide(int pixels);
bool IsBelowSmallestSide(const imaging::Picture& picture);

// True when the path's third-last character is a lower-case 'g' (a name ending in ".gif"):
// such pictures are painted with their top-left colour transparent.
bool IsGifPath(const std::string& path);

struct EffectValues {
  uint32_t first = 0;
  uint32_t second = 0;
};

// Paints picture (its destination rectangle already set) into dc through effect, with the
// effect values when given and transparency by the GIF rule: a picture keyed at load keeps the
// alpha it was given then; any other is keyed by its top-left colour now.
void PaintWithEffect(platform::DC& dc, imaging::Picture& picture, const std::string& path,
                     int effect, std::optional<EffectValues> values = std::nullopt);

}  // namespace styles
