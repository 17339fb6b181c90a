#include "styles/SlideShow.h"

#include <cstdlib>

#include "imaging/Picture.h"
#include "platform/Clock.h"
#include "styles/Fitting.h"

namespace styles {

namespace {
constexpr int kSlideShowEffect = 16001;
constexpr uint32_t kHoldMs = 1000;
}  // namespace

void PaintSlideShow(const ShowFrame& frame, platform::DC& dc, int index) {
  const int W = frame.areaWidth;
  const int H = frame.areaHeight;
  const int s = frame.speedFactor;
  const std::string& path = (*frame.pictures)[size_t(index)];

  imaging::Picture picture;
  int loaded = picture.Load(path);
  int w = 2 * picture.GetWidth();
  int h = 2 * picture.GetHeight();
  if (!IsUsablePicture(loaded, picture)) return;
  if (w > W || h > H) {
    FittedSize fit = FitIntoBox(w, h, W, H);
    w = fit.width;
    h = fit.height;
  }
  (void)picture.Resample(w, h);
  // Centred on the full screen width, and vertically on the picture area.
  int left = (W - w + kLeftStrip) / 2;
  int top = (H - h) / 2;
  picture.SetDstRect({left, top, left + w, top + h});
  PaintWithEffect(dc, picture, path, kSlideShowEffect,
                  EffectValues{uint32_t(7 - s), uint32_t(10 * s + 10)});
  if (index == 0 && left >= 60) {
    dc.FillSolidRect(platform::Rect{0, 0, left, H}, 0);
    dc.FillSolidRect(platform::Rect{left + w, 0, W + kLeftStrip, H}, 0);
    dc.Present({0, 0, W + kLeftStrip, H});
  }
  platform::Sleep(kHoldMs);
}

int RandomOffset(int a, int p) {
  int d = a - p;
  if (d > 0) return std::rand() % d;
  if (d < 0) return std::rand() % (p - a);
  return 0;
}

void PaintRandomSlides(const ShowFrame& frame, platform::DC& dc) {
  const int W = frame.areaWidth;
  const int H = frame.areaHeight;
  const int s = frame.speedFactor;
  int n = int(frame.pictures->size());
  // The modulus is n - 1: the list's last picture is never chosen, and with two pictures the
  // first always is. Kept as the established behaviour of this style.
  int i = n >= 2 ? std::rand() % (n - 1) : 0;
  int e = std::rand() % 18;
  const std::string& path = (*frame.pictures)[size_t(i)];

  imaging::Picture picture;
  int loaded = picture.Load(path);
  if (!IsUsablePicture(loaded, picture)) return;
  int w = picture.GetWidth();
  int h = picture.GetHeight();
  int x = RandomOffset(W, w);
  int y = RandomOffset(H, h);
  platform::Rect r{x, y, x + w, y + h};
  // Keep the picture above the banner strip: a picture taller than the area ends one pixel
  // above it, its top beyond the window.
  if (r.bottom > frame.bannerY) r = r.Offset(0, -(r.bottom - frame.bannerY + 1));
  picture.SetDstRect(r);
  PaintWithEffect(dc, picture, path, randomEffects[e],
                  EffectValues{uint32_t(20 - 5 * s), uint32_t(5 * s + 10)});
  platform::Sleep(kHoldMs);
}

}  // namespace styles
