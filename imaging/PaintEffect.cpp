#include "imaging/PaintEffect.h"

#include <algorithm>

#include "imaging/RevealShapes.h"
#include "imaging/Transition.h"
#include "platform/Log.h"

namespace imaging {

uint32_t PaintEffect::StepDelayMs() const { return std::min<uint32_t>(params_.value2, 1000); }

int PaintEffect::StepCount() const {
  if (params_.value2 == 0) return 2;
  return int(std::min<uint64_t>(20 + 2 * uint64_t(params_.value1), 200));
}

bool PaintEffect::PaintBitmap(int effect, int, int) {
  if (!dc_ || !picture_) return false;
  const platform::Image* pixels = picture_->Pixels();
  if (!pixels) return false;
  const int w = pixels->Width(), h = pixels->Height();
  // A keyed picture brings its own coverage, decided before it was resized; any other picture
  // is keyed here, by colour at its present size.
  std::unique_ptr<Mask> keyedHere;
  const Mask* opaque = nullptr;
  if (params_.transparent) {
    opaque = picture_->Alpha();
    if (!opaque) {
      keyedHere = Mask::Opaque(*pixels, params_.transparentColor & 0xFFFFFF);
      if (!keyedHere) return false;
      opaque = keyedHere.get();
    }
  }
  const platform::Rect dst = picture_->GetDstRect();
  TransitionTarget t{dc_, pixels, {dst.left, dst.top}, opaque, StepCount(), StepDelayMs()};
  switch (effect) {
    case 1000:
      RunReveal(t, Split(w, h, Axis::Horizontal));
      break;
    case 2004:
      RunReveal(t, Wipe(w, h, Edge::Left));
      break;
    case 2005:
      RunReveal(t, Wipe(w, h, Edge::Right));
      break;
    case 2006:
      RunReveal(t, Wipe(w, h, Edge::Top));
      break;
    case 2007:
      RunReveal(t, Wipe(w, h, Edge::Bottom));
      break;
    case 2034:
      RunReveal(t, BoxOut(w, h));
      break;
    case 2035:
      RunReveal(t, BoxIn(w, h));
      break;
    case 2036:
      RunReveal(t, CircleOut(w, h));
      break;
    case 2037:
      RunReveal(t, CircleIn(w, h));
      break;
    case 2038:
      RunReveal(t, DiamondOut(w, h));
      break;
    case 2039:
      RunReveal(t, DiagonalWipe(w, h));
      break;
    case 3001:
      RunReveal(t, Cross(w, h));
      break;
    case 4014:
      RunMotion(t, Motion::PushFromLeft);
      break;
    case 4015:
      RunMotion(t, Motion::PushFromTop);
      break;
    case 4016:
      RunMotion(t, Motion::SlideFromRight);
      break;
    case 4017:
      RunMotion(t, Motion::SlideFromBottom);
      break;
    case 5000:
      RunReveal(t, Split(w, h, Axis::Vertical));
      break;
    case 6008:
      RunReveal(t, Blinds(w, h, Axis::Horizontal));
      break;
    case 6009:
      RunReveal(t, Blinds(w, h, Axis::Vertical));
      break;
    case 6010:
      RunReveal(t, Checkerboard(w, h));
      break;
    case 6011:
      RunReveal(t, BlockDissolve(w, h));
      break;
    case 16001:
      RunFade(t);
      break;
    default:
      platform::Log("imaging: unknown effect %d painted at once", effect);
      PaintAtOnce(t);
      break;
  }
  return true;
}

}  // namespace imaging
