#include "styles/SlideShow.h"

#include <cstdlib>

#include <optional>

#include "imaging/DecodeAhead.h"
#include "imaging/Picture.h"
#include "platform/Clock.h"
#include "styles/Caption.h"
#include "styles/Fitting.h"

namespace styles {

namespace {
constexpr int kSlideShowEffect = 16001;
constexpr uint32_t kHoldMs = 1000;

// Slide Show's index is the window's frame counter, which steps by one round the list from
// wherever it started (1, or a monitor's own place). The deck's places count from that first
// index, and back there the next round begins: each round the user sees is one whole round of
// the deck, in its order, so a shuffle's rule that a round never opens with the picture the
// last one ended with holds on the screen too.
struct SlideRounds {
  int firstIndex = -1;
  uint64_t round = 0;
};
SlideRounds slideRounds;

// Random slides in a deck's order (shuffled or by date) walks the deck; the picture number
// counts every picture taken.
uint64_t randomNumber = 0;
// Random slides' next draw, taken at the end of a step so that the next step's picture is
// known while this one shows: the values are rand()'s own, in its order.
std::optional<int> drawnAhead;

// The size Slide Show resamples a w x h picture to: doubled, fitted when too large.
FittedSize SlideSize(int w, int h, int W, int H) {
  w *= 2;
  h *= 2;
  if (w > W || h > H) return FitIntoBox(w, h, W, H);
  return {w, h};
}

// What Random slides asks of a w x h picture: a picture larger than the area is kept fitted;
// a GIF, keyed first, is resampled from its whole decode.
imaging::AheadNeed RandomSlideNeed(int w, int h, int W, int H, bool gif) {
  if (w > W || h > H) {
    const FittedSize fit = FitIntoBox(w, h, W, H);
    return {fit.width, fit.height, !gif};
  }
  return {w, h, false};
}

// Whether Random slides walks the deck: a shuffled or dated one.
bool WalksDeck(const ShowFrame& frame) {
  return frame.deck && frame.deck->Order() != settings::PictureOrder::Listed &&
         frame.deck->size() == frame.pictures->size() && !frame.pictures->IsEmpty();
}

// Names the next step's picture to the decode-ahead worker: the deck's next, or a number drawn
// now when the list has several.
void DrawNextRandomSlide(const ShowFrame& frame) {
  const int n = int(frame.pictures->size());
  const bool walk = WalksDeck(frame);
  if (!walk && n < 2) return;
  if (!walk && !drawnAhead) drawnAhead = std::rand();
  const std::string& path =
      walk ? frame.deck->Path(randomNumber / uint64_t(n), size_t(randomNumber % uint64_t(n)))
           : (*frame.pictures)[size_t(*drawnAhead % n)];
  const int W = frame.areaWidth, H = frame.areaHeight;
  const bool gif = IsGifPath(path);
  imaging::DecodeAhead(frame.pictures, path,
                       [W, H, gif](int w, int h) { return RandomSlideNeed(w, h, W, H, gif); });
}

}  // namespace

DeckPlace PeekSlideShowPlace(int index, int count) {
  if (slideRounds.firstIndex < 0 || slideRounds.firstIndex >= count) return {0, 0};
  const uint64_t round =
      index == slideRounds.firstIndex ? slideRounds.round + 1 : slideRounds.round;
  return {round, size_t((index - slideRounds.firstIndex + count) % count)};
}

DeckPlace SlideShowPlace(int index, int count) {
  if (slideRounds.firstIndex < 0 || slideRounds.firstIndex >= count) {
    slideRounds = {index, 0};
    return {0, 0};
  }
  const DeckPlace place = PeekSlideShowPlace(index, count);
  slideRounds.round = place.round;
  return place;
}

void SetRandomSlidesStartPicture(int first) { randomNumber = uint64_t(first); }

void ResetSlideRoundsForTest() {
  slideRounds = {};
  randomNumber = 0;
}

int RandomSlidesDraw() {
  if (!drawnAhead) return std::rand();
  const int r = *drawnAhead;
  drawnAhead.reset();
  return r;
}

void ForgetRandomSlidesDraw() { drawnAhead.reset(); }

void PaintSlideShow(const ShowFrame& frame, platform::DC& dc, int index) {
  const int W = frame.areaWidth;
  const int H = frame.areaHeight;
  const int s = frame.speedFactor;
  // The listed order is the frame counter's own, as it always was.
  const bool ordered = frame.deck && frame.deck->Order() != settings::PictureOrder::Listed;
  const DeckPlace place =
      ordered ? SlideShowPlace(index, int(frame.pictures->size())) : DeckPlace{0, size_t(index)};
  const std::string& path = DeckPath(frame, place.round, place.index);

  // Released before the hold, during which the next picture decodes beside what is shown.
  std::optional<imaging::Picture> slide;
  imaging::Picture& picture = slide.emplace();
  int loaded = LoadPicture(picture, path);
  if (!IsUsablePicture(loaded, picture)) return;
  const FittedSize size = SlideSize(picture.GetWidth(), picture.GetHeight(), W, H);
  const int w = size.width;
  const int h = size.height;
  // A fit with a zero side, or data that does not decode, leaves nothing to show: the frame
  // ends as for an unusable picture, without the hold.
  if (!picture.Resample(w, h)) return;
  // Centred on the full screen width, and vertically on the picture area.
  int left = (W - w + frame.layout.leftStrip) / 2;
  int top = (H - h) / 2;
  picture.SetDstRect({left, top, left + w, top + h});
  PaintWithEffect(dc, picture, path, kSlideShowEffect,
                  EffectValues{uint32_t(7 - s), uint32_t(10 * s + 10)});
  if (index == 0 && left >= 60) {
    dc.FillSolidRect(platform::Rect{0, 0, left, H}, 0);
    dc.FillSolidRect(platform::Rect{left + w, 0, W + frame.layout.leftStrip, H}, 0);
  }
  (void)DrawCaption(frame, dc, picture.GetDstRect(), path, picture.Info());
  slide.reset();
  // The next frame's picture decodes during the hold, not beside the transition's buffers.
  const int next = int(size_t(index + 1) % frame.pictures->size());
  const DeckPlace nextPlace =
      ordered ? PeekSlideShowPlace(next, int(frame.pictures->size())) : DeckPlace{0, size_t(next)};
  const std::string& nextPath = DeckPath(frame, nextPlace.round, nextPlace.index);
  imaging::DecodeAhead(frame.pictures, nextPath, [W, H](int pw, int ph) {
    const FittedSize fit = SlideSize(pw, ph, W, H);
    return imaging::AheadNeed{fit.width, fit.height, false};
  });
  platform::Sleep(HoldMs(frame, kHoldMs));
}

int RandomOffset(int a, int p) {
  int d = a - p;
  if (d > 0) return RandomSlidesDraw() % d;
  if (d < 0) return RandomSlidesDraw() % (p - a);
  return 0;
}

void PaintRandomSlides(const ShowFrame& frame, platform::DC& dc) {
  const int W = frame.areaWidth;
  const int H = frame.areaHeight;
  const int s = frame.speedFactor;
  int n = int(frame.pictures->size());
  // A deck in its own order is walked, so that nothing comes again before every picture came
  // once; otherwise from all n pictures: a modulus of n - 1 would never show the last one.
  const bool walk = WalksDeck(frame);
  const uint64_t number = walk ? randomNumber++ : 0;
  int i = walk ? int(number % uint64_t(n)) : n >= 2 ? RandomSlidesDraw() % n : 0;
  int e = RandomSlidesDraw() % 18;
  const std::string& path =
      walk ? frame.deck->Path(number / uint64_t(n), size_t(i)) : (*frame.pictures)[size_t(i)];

  imaging::Picture picture;
  int loaded = LoadPicture(picture, path);
  if (!IsUsablePicture(loaded, picture)) {
    DrawNextRandomSlide(frame);
    return;
  }
  int w = picture.GetWidth();
  int h = picture.GetHeight();
  // A picture larger than the area on either side is shown whole, fitted into the area
  // (through the scaled decode); placed at its natural size it would show a random crop, or
  // nothing at all when its visible part falls outside the area.
  if (w > W || h > H) {
    FittedSize fit = FitIntoBox(w, h, W, H);
    // Kept fitted: the slides come back at random, and the fitted picture is what they show.
    if (!picture.ResampleKept(fit.width, fit.height)) {
      DrawNextRandomSlide(frame);
      return;
    }
    w = fit.width;
    h = fit.height;
  } else if (!picture.Pixels()) {
    DrawNextRandomSlide(frame);
    return;  // the data does not decode
  }
  int x = RandomOffset(W, w);
  int y = RandomOffset(H, h);
  // The step's last draw is made: the next one names the next picture, decoded meanwhile.
  DrawNextRandomSlide(frame);
  platform::Rect r{x, y, x + w, y + h};
  // Keep the picture above the banner strip: a picture taller than the area ends one pixel
  // above it, its top beyond the window.
  if (r.bottom > frame.bannerY) r = r.Offset(0, -(r.bottom - frame.bannerY + 1));
  picture.SetDstRect(r);
  // Every frame tick clips the paint to invalidRect, so a picture placed left of x = 22 shows
  // from there on; the first frame, painted whole at creation, is clipped alike, or its left
  // edge would stay in the credit strip, which no later frame erases.
  const int saved = dc.SaveDC();
  dc.IntersectClipRect(*frame.invalidRect);
  PaintWithEffect(dc, picture, path, randomEffects[e],
                  EffectValues{uint32_t(20 - 5 * s), uint32_t(5 * s + 10)});
  (void)DrawCaption(frame, dc, r, path, picture.Info());
  (void)dc.RestoreDC(saved);
  platform::Sleep(HoldMs(frame, kHoldMs));
}

}  // namespace styles
