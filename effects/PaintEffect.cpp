#include "effects/PaintEffect.h"

#include <algorithm>

#include "effects/RevealShapes.h"
#include "effects/Transition.h"
#include "platform/Log.h"

namespace imaging {

namespace {

// The numbered effects: each number names a shape revealed step by step, a motion or a fade.
struct EffectShape {
  int number;
  void (*run)(const TransitionTarget& t, int w, int h);
};

constexpr EffectShape kEffects[] = {
    {1000,
     [](const TransitionTarget& t, int w, int h) { RunReveal(t, Split(w, h, Axis::Horizontal)); }},
    {2004, [](const TransitionTarget& t, int w, int h) { RunReveal(t, Wipe(w, h, Edge::Left)); }},
    {2005, [](const TransitionTarget& t, int w, int h) { RunReveal(t, Wipe(w, h, Edge::Right)); }},
    {2006, [](const TransitionTarget& t, int w, int h) { RunReveal(t, Wipe(w, h, Edge::Top)); }},
    {2007, [](const TransitionTarget& t, int w, int h) { RunReveal(t, Wipe(w, h, Edge::Bottom)); }},
    {2034, [](const TransitionTarget& t, int w, int h) { RunReveal(t, BoxOut(w, h)); }},
    {2035, [](const TransitionTarget& t, int w, int h) { RunReveal(t, BoxIn(w, h)); }},
    {2036, [](const TransitionTarget& t, int w, int h) { RunReveal(t, CircleOut(w, h)); }},
    {2037, [](const TransitionTarget& t, int w, int h) { RunReveal(t, CircleIn(w, h)); }},
    {2038, [](const TransitionTarget& t, int w, int h) { RunReveal(t, DiamondOut(w, h)); }},
    {2039, [](const TransitionTarget& t, int w, int h) { RunReveal(t, DiagonalWipe(w, h)); }},
    {3001, [](const TransitionTarget& t, int w, int h) { RunReveal(t, Cross(w, h)); }},
    {4014, [](const TransitionTarget& t, int, int) { RunMotion(t, Motion::PushFromLeft); }},
    {4015, [](const TransitionTarget& t, int, int) { RunMotion(t, Motion::PushFromTop); }},
    {4016, [](const TransitionTarget& t, int, int) { RunMotion(t, Motion::SlideFromRight); }},
    {4017, [](const TransitionTarget& t, int, int) { RunMotion(t, Motion::SlideFromBottom); }},
    {5000,
     [](const TransitionTarget& t, int w, int h) { RunReveal(t, Split(w, h, Axis::Vertical)); }},
    {6008,
     [](const TransitionTarget& t, int w, int h) { RunReveal(t, Blinds(w, h, Axis::Horizontal)); }},
    {6009,
     [](const TransitionTarget& t, int w, int h) { RunReveal(t, Blinds(w, h, Axis::Vertical)); }},
    {6010, [](const TransitionTarget& t, int w, int h) { RunReveal(t, Checkerboard(w, h)); }},
    {6011, [](const TransitionTarget& t, int w, int h) { RunReveal(t, BlockDissolve(w, h)); }},
    {16001, [](const TransitionTarget& t, int, int) { RunFade(t); }},
};

const EffectShape* FindEffect(int number) {
  for (const EffectShape& e : kEffects) {
    if (e.number == number) return &e;
  }
  return nullptr;
}

}  // namespace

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
  const EffectShape* shape = FindEffect(effect);
  if (shape) {
    shape->run(t, w, h);
  } else {
    platform::Log("imaging: unknown effect %d painted at once", effect);
    PaintAtOnce(t);
  }
  return true;
}

}  // namespace imaging
