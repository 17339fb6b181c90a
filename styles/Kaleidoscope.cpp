#include "styles/Kaleidoscope.h"

#include "imaging/DecodeAhead.h"
#include "imaging/Picture.h"
#include "platform/Clock.h"
#include "styles/Fitting.h"

namespace styles {

namespace {

// Process-wide and never reset: a new show window carries on where the last one stopped.
constexpr KaleidoscopeCursors kInitialCursors{0, 0};
KaleidoscopeCursors cursors = kInitialCursors;

constexpr int kKaleidoscopeEffect = 3001;
constexpr EffectValues kKaleidoscopeEffectValues{5, 20};
constexpr uint32_t kImageHoldMs = 1000;

// The centre point (x0, cy) and the box each quarter is fitted into, from the picture area.
struct KaleidoscopeGeometry {
  int cx = 0;
  int cy = 0;
  int x0 = 0;
  int boxWidth = 0;
  int boxHeight = 0;
};

KaleidoscopeGeometry Geometry(const ShowFrame& frame) {
  KaleidoscopeGeometry g;
  g.cx = frame.areaWidth / 2;
  g.cy = frame.areaHeight / 2;
  g.x0 = g.cx + frame.layout.gridLeft;
  g.boxWidth = g.cx - frame.layout.leftStrip;
  g.boxHeight = g.cy;
  return g;
}

// Where a w x h quarter lands: 0 above left of the centre, then clockwise.
platform::Rect QuarterRect(const KaleidoscopeGeometry& g, int quarter, int w, int h) {
  switch (quarter) {
    case 0:
      return {g.x0 - w, g.cy - h, g.x0, g.cy};
    case 1:
      return {g.x0, g.cy - h, g.x0 + w, g.cy};
    case 2:
      return {g.x0, g.cy, g.x0 + w, g.cy + h};
    default:
      return {g.x0 - w, g.cy, g.x0, g.cy + h};
  }
}

// The size a w x h picture is shown at: shrunk into the quarter box, never enlarged.
FittedSize QuarterSize(const KaleidoscopeGeometry& g, int w, int h) {
  if (h > g.boxHeight || w > g.boxWidth) return FitIntoBox(w, h, g.boxWidth, g.boxHeight);
  return {w, h};
}

// Each step starts from a freshly loaded picture, so a quarter's operations are its own.
void MirrorForQuarter(imaging::Picture& picture, int quarter) {
  if (quarter >= 1) (void)picture.Reverse();
  if (quarter >= 2) (void)picture.Flip();
  if (quarter >= 3) (void)picture.Reverse();
}

}  // namespace

KaleidoscopeCursors GetKaleidoscopeCursors() { return cursors; }

void ResetKaleidoscopeCursorsForTest() { cursors = kInitialCursors; }

void SetKaleidoscopeStartPicture(int first) { cursors.kaleidoscopePicture = first; }
namespace {

// The picture cannot be shown (it does not load, does not decode, or fits with a zero side):
// the next frame starts the next picture at quarter 0, so that one bad file cannot stop the
// show and no empty invalidRect can end the frame cycle. A half-built image is cleared first.
void NextPicture(int count) {
  if (++cursors.kaleidoscopePicture >= count) {
    cursors.kaleidoscopePicture = 0;
    ++cursors.round;
  }
}

void SkipPicture(const ShowFrame& frame, int count) {
  if (cursors.kaleidoscopeQuarter != 0)
    *frame.invalidRect = {0, 0, frame.areaWidth, frame.areaHeight};
  cursors.kaleidoscopeQuarter = 0;
  NextPicture(count);
}

}  // namespace

void PaintKaleidoscope(const ShowFrame& frame, platform::DC& dc) {
  const int count = int(frame.pictures->size());
  // The cursor outlives any one picture list: a later window may have fewer pictures than the
  // one that moved it, and an index past its end must not be read.
  if (cursors.kaleidoscopePicture >= count) cursors.kaleidoscopePicture = 0;
  const std::string& path = DeckPath(frame, cursors.round, size_t(cursors.kaleidoscopePicture));
  const KaleidoscopeGeometry g = Geometry(frame);

  imaging::Picture picture;
  // Keyed before mirroring: every quarter keys out the unmirrored picture's top-left colour.
  int loaded = LoadPicture(picture, path);
  if (!IsUsablePicture(loaded, picture)) {
    if (!picture.Interrupted()) SkipPicture(frame, count);
    return;
  }
  int w = picture.GetWidth();
  int h = picture.GetHeight();
  // Only ever shrunk, never enlarged.
  if (h > g.boxHeight || w > g.boxWidth) {
    FittedSize fit = QuarterSize(g, w, h);
    w = fit.width;
    h = fit.height;
    if (!picture.Resample(w, h)) {
      // An interrupted decode is no fault of the picture: the next paint tries it again.
      if (!picture.Interrupted()) SkipPicture(frame, count);
      return;
    }
  } else if (!picture.Pixels()) {
    if (!picture.Interrupted()) SkipPicture(frame, count);
    return;
  }

  const int quarter = cursors.kaleidoscopeQuarter;
  // The next picture decodes while this one's quarters are built; this one stays cached.
  if (quarter == 0) {
    const size_t next = size_t(cursors.kaleidoscopePicture + 1) % size_t(count);
    imaging::DecodeAhead(
        frame.pictures, DeckPath(frame, next == 0 ? cursors.round + 1 : cursors.round, next),
        [g](int pw, int ph) {
          const FittedSize fit = QuarterSize(g, pw, ph);
          return imaging::AheadNeed{fit.width, fit.height, false};
        },
        path);
  }
  MirrorForQuarter(picture, quarter);
  picture.SetDstRect(QuarterRect(g, quarter, w, h));
  // The next quarter is the same picture fitted the same way, so it covers exactly this.
  if (quarter < 3) *frame.invalidRect = QuarterRect(g, quarter + 1, w, h);
  PaintWithEffect(dc, picture, path, kKaleidoscopeEffect, kKaleidoscopeEffectValues);

  if (++cursors.kaleidoscopeQuarter > 3) {
    *frame.invalidRect = {0, 0, frame.areaWidth, frame.areaHeight};
    cursors.kaleidoscopeQuarter = 0;
    NextPicture(count);
    platform::Sleep(HoldMs(frame, kImageHoldMs));
  }
}

}  // namespace styles
