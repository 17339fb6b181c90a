#pragma once
// One effect painter per frame: paints a picture at its destination rectangle through a
// numbered transition, presenting every step as it goes, and returns when the whole picture is
// painted. Pauses go through platform::Sleep only, so a virtual clock makes them free.

#include "effects/EffectParams.h"
#include "imaging/Picture.h"
#include "platform/DC.h"

namespace imaging {

class PaintEffect {
 public:
  // Binds the target (null unbinds). Not owned.
  void SetDC(platform::DC* dc) { dc_ = dc; }
  EffectParams GetEffectParameters() const { return params_; }
  void SetEffectParameters(const EffectParams& params) { params_ = params; }
  // Not owned; must outlive PaintBitmap.
  void SetBitmap(Picture* picture) { picture_ = picture; }
  // a and b are accepted as the show passes them (1, 1) and have no meaning; the raster
  // operation is always a plain copy. Unknown effect numbers paint at once. False when there
  // is no target or no picture.
  bool PaintBitmap(int effect, int a = 1, int b = 1);

  // The pause after each step and the number of steps for the current parameters.
  uint32_t StepDelayMs() const;
  int StepCount() const;

 private:
  platform::DC* dc_ = nullptr;
  Picture* picture_ = nullptr;
  EffectParams params_;
};

}  // namespace imaging
