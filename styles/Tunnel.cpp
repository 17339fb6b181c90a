#include "styles/Tunnel.h"

#include <algorithm>

#include "imaging/DecodeAhead.h"
#include "imaging/Picture.h"
#include "platform/Clock.h"
#include "styles/Caption.h"

namespace styles {

namespace {

// Process-wide cursors, shared by every show window of the process; only PaintTunnel moves them.
constexpr TunnelCursors kInitialCursors{0, 0, 0, 0};
TunnelCursors cursors = kInitialCursors;

constexpr int kTunnelEffect = 1000;
// The box shrinks by this share of the first step's size on every step.
constexpr double kShrink = 0.03;

int Trunc(double v) { return int(v); }

}  // namespace

TunnelStepPlan PlanTunnelStep(int W, int H, int w, int h, int k, int firstWidth, int firstHeight,
                              int leftStrip) {
  TunnelStepPlan p;
  // The height side is rounded to single precision where noted; that rounding moves pixels, so
  // it is kept on purpose.
  if (w > h) {
    double base = firstWidth != 0 ? firstWidth : W;
    p.stepW = base * kShrink;
    p.n = Trunc(W / p.stepW);
    p.stepH = float(double(H - h) / p.n);
  } else {
    double base = firstHeight != 0 ? firstHeight : H;
    p.stepH = float(base * kShrink);
    p.n = Trunc(H / double(p.stepH));
    p.stepW = double(W - w) / p.n;
  }
  p.boxW = W - k * p.stepW;
  p.boxH = float(H - k * double(p.stepH));
  p.fitted = FitIntoBox(w, h, p.boxW, double(p.boxH));
  const int fw = p.fitted.width;
  const int fh = p.fitted.height;
  p.dst = {(W - fw) / 2 + leftStrip, (H - fh) / 2, (W + fw) / 2 + leftStrip, (H + fh) / 2};
  return p;
}

FittedSize TunnelLapLargest(int W, int H, int w, int h, int firstWidth, int firstHeight) {
  const TunnelStepPlan first = PlanTunnelStep(W, H, w, h, 0, firstWidth, firstHeight);
  FittedSize largest = first.fitted;
  // The later steps take the first step's size as their base, as PaintTunnel stores it.
  const int fw = first.fitted.width, fh = first.fitted.height;
  for (int k = 1;; ++k) {
    const TunnelStepPlan p = PlanTunnelStep(W, H, w, h, k, fw, fh);
    if (k >= p.n) break;
    largest.width = std::max(largest.width, p.fitted.width);
    largest.height = std::max(largest.height, p.fitted.height);
  }
  return largest;
}

std::vector<TunnelFill> TunnelFirstStepFills(int W, int H, bool gif, FittedSize fitted,
                                             int firstWidth, int firstHeight, int leftStrip) {
  if (gif) return {{leftStrip, 0, W, H}};
  std::vector<TunnelFill> fills;
  const int fw = fitted.width;
  const int fh = fitted.height;
  // The far fills are wider and taller than what is left to cover; the DC clips them.
  if (firstWidth > fw) {
    fills.push_back({leftStrip, 0, firstWidth - fw, H});
    fills.push_back({W - firstWidth + fw + leftStrip, 0, W + leftStrip, H});
  }
  if (firstHeight > fh) {
    fills.push_back({leftStrip, 0, W + leftStrip, firstHeight - fh});
    fills.push_back({leftStrip, H - firstHeight + fh, W + leftStrip, H});
  }
  return fills;
}

namespace {

// The caption of the picture being drawn, at the bottom of its first (largest) step; the later
// steps leave it alone, so it stays readable for the whole picture. Empty for none.
platform::Rect captionBand;

// Names the picture after the current one to the decode-ahead worker, at the scale its first
// step will prepare (whose base is this picture's first step). keep: the current picture, when
// its steps still need it.
void DecodeNextAhead(const ShowFrame& frame, const std::string& keep) {
  const size_t next = size_t(cursors.picture + 1) % frame.pictures->size();
  const int W = frame.areaWidth, H = frame.areaHeight;
  const int firstWidth = cursors.firstWidth, firstHeight = cursors.firstHeight;
  imaging::DecodeAhead(
      frame.pictures, DeckPath(frame, next == 0 ? cursors.round + 1 : cursors.round, next),
      [=](int w, int h) {
        const FittedSize first = PlanTunnelStep(W, H, w, h, 0, firstWidth, firstHeight).fitted;
        if (first.width <= 0 || first.height <= 0) return imaging::AheadNeed{};
        const FittedSize largest = TunnelLapLargest(W, H, w, h, firstWidth, firstHeight);
        return imaging::AheadNeed{largest.width, largest.height, false};
      },
      keep);
}

// One unreadable file must not stop the show: the next frame starts the next picture.
void NextTunnelPicture(const ShowFrame& frame) {
  if (++cursors.picture >= int(frame.pictures->size())) {
    cursors.picture = 0;
    ++cursors.round;
  }
}

void SkipTunnelPicture(const ShowFrame& frame) {
  captionBand = {};
  cursors.step = 0;
  NextTunnelPicture(frame);
}

}  // namespace

void PaintTunnel(const ShowFrame& frame, platform::DC& dc) {
  const int W = frame.areaWidth;
  const int H = frame.areaHeight;
  // An area of no size has no steps to count.
  if (W <= 0 || H <= 0 || frame.pictures->IsEmpty()) return;
  // The cursor outlives the window whose list it indexes; a shorter list starts over.
  if (cursors.picture >= int(frame.pictures->size())) cursors.picture = 0;
  const std::string& path = DeckPath(frame, cursors.round, size_t(cursors.picture));

  imaging::Picture picture;
  int loaded = LoadPicture(picture, path);
  if (!IsUsablePicture(loaded, picture)) {
    if (!picture.Interrupted()) SkipTunnelPicture(frame);
    return;
  }
  const int w = picture.GetWidth();
  const int h = picture.GetHeight();
  const int k = cursors.step;
  const int leftStrip = frame.layout.leftStrip;
  TunnelStepPlan plan =
      PlanTunnelStep(W, H, w, h, k, cursors.firstWidth, cursors.firstHeight, leftStrip);
  const int fw = plan.fitted.width;
  const int fh = plan.fitted.height;
  // The picture's first step decodes it once for the whole lap.
  if (k == 0 && fw > 0 && fh > 0) {
    const FittedSize largest =
        TunnelLapLargest(W, H, w, h, cursors.firstWidth, cursors.firstHeight);
    if (!picture.Prepare(largest.width, largest.height)) {
      // An interrupted decode leaves the picture where it is: the close is on its way, and if
      // it is refused, the next step tries again.
      if (!picture.Interrupted()) SkipTunnelPicture(frame);
      return;
    }
  }
  // Data that does not decode behind a valid header counts as a picture that failed to load.
  if (fw > 0 && fh > 0 && !picture.Resample(fw, fh)) {
    if (!picture.Interrupted()) SkipTunnelPicture(frame);
    return;
  }

  if (k == 0) {
    for (const TunnelFill& f :
         TunnelFirstStepFills(W, H, IsGifPath(path), plan.fitted, cursors.firstWidth,
                              cursors.firstHeight, leftStrip))
      dc.FillSolidRect(f.x, f.y, f.width, f.height, 0);
    cursors.firstWidth = fw;
    cursors.firstHeight = fh;
    // Decoded beside this picture's steps when the two fit the cache together.
    DecodeNextAhead(frame, path);
  }

  // A fit with a zero side cannot be resampled, and painting the picture at its loaded size
  // instead would spill over the strips; such a step shows nothing.
  if (fw > 0 && fh > 0) {
    picture.SetDstRect(plan.dst);
    if (k == 0) {
      PaintWithEffect(dc, picture, path, kTunnelEffect);
      captionBand = DrawCaption(frame, dc, plan.dst, path, picture.Info());
    } else {
      const int saved = dc.SaveDC();
      dc.ExcludeClipRect(captionBand);
      PaintWithEffect(dc, picture, path, kTunnelEffect);
      (void)dc.RestoreDC(saved);
    }
  }

  if (++cursors.step >= plan.n) {
    // Unless the worker has it already, the next picture may now take this one's place.
    DecodeNextAhead(frame, {});
    captionBand = {};
    // With a hold the finished tunnel stays that long before it goes black; the classic pace
    // blacks it out at once.
    if (frame.holdSeconds > 0) platform::Sleep(HoldMs(frame, 0));
    dc.FillSolidRect(frame.layout.tunnelEndFillLeft, 0, W, H, 0);
    cursors.step = 0;
    NextTunnelPicture(frame);
    *frame.invalidRect = {0, 0, W + leftStrip, H};
  }
}

TunnelCursors GetTunnelCursors() { return cursors; }

void ResetTunnelCursorsForTest() {
  cursors = kInitialCursors;
  captionBand = {};
}

void SetTunnelStartPicture(int first) { cursors.picture = first; }

}  // namespace styles
