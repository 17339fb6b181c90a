#include "styles/Fitting.h"

#include <algorithm>

#include "effects/PaintEffect.h"
#include "platform/Log.h"

namespace styles {

FittedSize FitIntoBox(int w, int h, double bw, double bh) {
  // Real arithmetic in double; every side becomes an integer by truncation toward zero.
  auto trunc = [](double v) { return int(v); };
  double fw = w;
  double fh = h;
  if (fw >= fh) {
    fh = trunc(bw / fw * fh);
    fw = trunc(bw);
  } else {
    fw = trunc(bh / fh * fw);
    fh = trunc(bh);
  }
  // Two rounds suffice for any real box; the bound only guards against a degenerate one.
  for (int round = 0; round < 4 && !(fw <= bw && fh <= bh); ++round) {
    if (fw > bw) {
      fh = trunc(bw / fw * fh);
      fw = trunc(bw);
    } else {
      fw = trunc(fw * (bh / fh));
      fh = trunc(bh);
    }
  }
  return {int(fw), int(fh)};
}

bool IsUsablePicture(int loadResult, const imaging::Picture& picture) {
  return loadResult == 1 && picture.GetWidth() != 0 && picture.GetHeight() != 0;
}

namespace {
int smallestSide = 0;
}  // namespace

void SetSmallestPictureSide(int pixels) { smallestSide = pixels; }

bool IsBelowSmallestSide(const imaging::Picture& picture) {
  return smallestSide > 0 && std::min(picture.GetWidth(), picture.GetHeight()) < smallestSide;
}

int LoadPicture(imaging::Picture& picture, const std::string& path) {
  int loaded = picture.Load(path);
  // Known from the header (a JPEG is not decoded yet), so a small picture costs no decode.
  if (loaded == 1 && IsBelowSmallestSide(picture)) {
    platform::Log("styles: %s is %dx%d, below the smallest side of %d; not shown", path.c_str(),
                  picture.GetWidth(), picture.GetHeight(), smallestSide);
    return 0;
  }
  if (loaded == 1 && IsGifPath(path)) picture.KeyTopLeftColour();
  return loaded;
}

bool IsGifPath(const std::string& path) { return path.size() >= 3 && path[path.size() - 3] == 'g'; }

void PaintWithEffect(platform::DC& dc, imaging::Picture& picture, const std::string& path,
                     int effect, std::optional<EffectValues> values) {
  imaging::PaintEffect painter;
  painter.SetDC(&dc);
  imaging::EffectParams params = painter.GetEffectParameters();
  if (values) {
    params.value1 = values->first;
    params.value2 = values->second;
  }
  params.transparent = IsGifPath(path) ? 1 : 0;
  if (params.transparent && !picture.IsKeyed()) picture.KeyTopLeftColour();
  (void)picture.Pixels();  // applies a pending key
  params.transparentColor = picture.IsKeyed() ? picture.KeyColour() : picture.GetPixelColor(0, 0);
  painter.SetEffectParameters(params);
  painter.SetBitmap(&picture);
  (void)painter.PaintBitmap(effect, 1, 1);
  painter.SetDC(nullptr);
}

}  // namespace styles
