#include "tools/EffectSheet.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "effects/PaintEffect.h"
#include "imaging/Imaging.h"
#include "imaging/PngFile.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace tools {

namespace {

constexpr int kEffects[] = {1000, 2004, 2005, 2006, 2007, 2034, 2035, 2036, 2037, 2038, 2039,
                            3001, 4014, 4015, 4016, 4017, 5000, 6008, 6009, 6010, 6011, 16001};
constexpr int kFrameW = 160, kFrameH = 120, kPictureW = 128, kPictureH = 96;
constexpr int kPanels = 5;  // four steps along the way and the end
constexpr int kGap = 4;

// Rings over a colour ramp: every effect's geometry reads well against it.
platform::Color TestPicture(int x, int y) {
  const double r = std::hypot(x - kPictureW / 2.0, y - kPictureH / 2.0);
  const uint8_t ring = (int(r) / 8) % 2 ? 255 : 160;
  return platform::RGB(uint8_t(x * 2), uint8_t(ring), uint8_t(255 - y * 2));
}

}  // namespace

bool WriteEffectSheets(const std::string& dir) {
  // The effects read pictures from files, so the test picture goes through one.
  auto picture = platform::Image::Create(kPictureW, kPictureH);
  if (!picture) return false;
  for (int y = 0; y < kPictureH; ++y) {
    for (int x = 0; x < kPictureW; ++x) picture->Row(y)[x] = TestPicture(x, y);
  }
  const std::string source = dir + "/effect-picture-" + std::to_string(getpid()) + ".png";
  if (!imaging::SavePng(*picture, source)) return false;

  platform::VirtualClock clock;
  platform::SetClock(&clock);
  bool ok = true;
  for (int effect : kEffects) {
    auto surface = platform::Surface::Create(kFrameW, kFrameH);
    auto sheet = platform::Image::Create(kPanels * kFrameW + (kPanels - 1) * kGap, kFrameH);
    if (!surface || !sheet) {
      ok = false;
      break;
    }
    std::vector<std::unique_ptr<platform::Image>> frames;
    surface->SetPresenter([&frames](const platform::Image& pixels, const platform::Rect&) {
      frames.push_back(pixels.Clone());
    });
    platform::DC dc(surface);
    // A checked background, so that what each step uncovers stands out.
    for (int y = 0; y < kFrameH; y += 10) {
      for (int x = 0; x < kFrameW; x += 10) {
        dc.FillSolidRect(x, y, 10, 10, ((x + y) / 10) % 2 ? 0x303030 : 0x505050);
      }
    }
    imaging::Picture p;
    if (p.Load(source) != 1) {
      ok = false;
      break;
    }
    p.SetDstRect(platform::Rect::FromXYWH((kFrameW - kPictureW) / 2, (kFrameH - kPictureH) / 2,
                                          kPictureW, kPictureH));
    imaging::PaintEffect painter;
    painter.SetDC(&dc);
    painter.SetEffectParameters({5, 20, 0, 0});
    painter.SetBitmap(&p);
    (void)painter.PaintBitmap(effect, 1, 1);
    painter.SetDC(nullptr);
    if (frames.empty()) continue;
    for (int panel = 0; panel < kPanels; ++panel) {
      const size_t index =
          panel == kPanels - 1 ? frames.size() - 1 : frames.size() * size_t(panel + 1) / kPanels;
      const platform::Image& frame = *frames[std::min(index, frames.size() - 1)];
      pixman_image_composite32(PIXMAN_OP_SRC, frame.Pix(), nullptr, sheet->Pix(), 0, 0, 0, 0,
                               panel * (kFrameW + kGap), 0, kFrameW, kFrameH);
    }
    char name[32];
    std::snprintf(name, sizeof name, "/effect-%04d.png", effect);
    if (!imaging::SavePng(*sheet, dir + name)) ok = false;
  }
  platform::SetClock(nullptr);
  std::remove(source.c_str());
  if (!ok) platform::Log("effect sheets: could not write all of them into %s", dir.c_str());
  return ok;
}

}  // namespace tools
