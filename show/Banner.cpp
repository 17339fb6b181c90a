// The text banner: the user's text scrolling right to left along the bottom strip, drawn from
// the multimedia timer's thread straight onto the window, outside the paint cycle.

#include "platform/DC.h"
#include "show/CShowWnd.h"

using namespace platform;

namespace {
constexpr int kStepPixels = 5;
}  // namespace

void CShowWnd::BannerTick(CShowWnd* wnd) {
  // The banner starts only once the first frame tick has started the music.
  if (firstTickPending) return;
  if (!wnd || !wnd->IsWindow()) return;
  wnd->DrawBanner();
}

void CShowWnd::DrawBanner() {
  std::unique_ptr<DC> dc = GetWindowDC();
  if (!dc) return;
  const Font* previous = dc->SelectFont(BannerFont(layout_.textScale));
  // The black copy five pixels to the right covers the tail of the previous step's white copy;
  // the opaque black background of the white copy covers the rest.
  dc->SetBkColor(0x000000);
  dc->SetTextColor(0x000000);
  dc->TextOut(bannerX + 10, bannerY, showSettings.text);
  dc->SetTextColor(0xFFFFFF);
  dc->TextOut(bannerX, bannerY, showSettings.text);
  int width = dc->GetTextExtent(showSettings.text).cx;
  dc->SelectFont(previous);
  // Only the two copies changed pixels: presenting just them keeps a tick cheap.
  dc->PresentDirty();
  bannerX -= kStepPixels;
  if (bannerX < -kStepPixels - width) bannerX = ScreenWidth() - kStepPixels;
}
