#include "show/CShowWnd.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "imaging/ExifData.h"
#include "imaging/Imaging.h"
#include "imaging/Picture.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "settings/LoadSettings.h"
#include "show/PictureSourceText.h"
#include "show/ShowPlace.h"
#include "styles/BouncingSlides.h"
#include "styles/Kaleidoscope.h"
#include "styles/SlideShow.h"
#include "styles/Tiles.h"
#include "styles/Tunnel.h"

using namespace platform;
using settings::ShowStyle;

int frameCounter = 0;
std::atomic<bool> firstTickPending{true};

const char* const kCreditText = "Powered by Noxel, https://noxel.example";

namespace {

using styles::kBottomStrip;
using styles::kGridLeft;
using styles::kLeftStrip;
constexpr uint32_t kCreationPauseMs = 1000;

std::unique_ptr<Font> creditFont;
std::unique_ptr<Font> bannerFont;
std::once_flag fontsOnce;

void CreateFonts() {
  std::call_once(fontsOnce, [] {
    FontDesc credit;
    credit.face = "Tahoma";
    credit.height = 12;
    credit.escapement = 900;
    credit.weight = 400;
    creditFont = Font::Create(credit);
    bannerFont = Font::CreatePoint(350, "Tahoma");
  });
}

// A shuffle differs on every start and on every monitor: the time to the nanosecond, the
// process and the show's place.
uint64_t DeckSeed(int place) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return uint64_t(now.tv_sec) * 1'000'000'007ull ^ uint64_t(now.tv_nsec) << 20 ^
         uint64_t(getpid()) << 40 ^ uint64_t(place) * 0x9E3779B97F4A7C15ull;
}

std::optional<int64_t> ReadDateTaken(const std::string& path) {
  return imaging::ReadDateTaken(path);
}

}  // namespace

const Font* CreditFont() { return creditFont.get(); }
const Font* BannerFont() { return bannerFont.get(); }

CShowWnd::CShowWnd(bool autoDeleteArg) : autoDelete(autoDeleteArg) {
  SetGeometry(ScreenSize());
  imaging::LoadLibraries(31);
  CreateFonts();
}

void CShowWnd::SetGeometry(Size size) {
  screenWidth_ = size.cx;
  screenHeight_ = size.cy;
  AreaWidth = screenWidth_ - kLeftStrip;
  AreaHeight = screenHeight_ - kBottomStrip;
  bannerX = AreaWidth - 60;
  bannerY = AreaHeight;
  tileWidth = AreaWidth / tileColumns;
  tileHeight = AreaHeight / tileRows;
}

CShowWnd::~CShowWnd() = default;

bool CShowWnd::Create(uint32_t exStyle, const std::string& title, uint32_t style, const Rect& rect,
                      WindowId parent, int id) {
  if (!CreateEx(exStyle, title, style, rect, parent, id, /*background=*/0)) return false;
  // A host gives each monitor, and its settings preview, a window of its own size: the layout
  // fits that window, not a screen it only partly covers.
  // So does a full-screen window whose size the display decided (a Wayland output's).
  const bool child = (style & WS_CHILD) != 0;
  const Rect client = GetClientRect();
  if (child || client.Width() != rect.Width() || client.Height() != rect.Height())
    SetGeometry({client.Width(), client.Height()});
  bool loaded = settings::LoadSettings(showSettings, pictures);
  invalidRect = {kGridLeft, 0, AreaWidth + kGridLeft, AreaHeight + kBottomStrip};
  if (!loaded) {
    noPicturesText_ = NoPicturesLine(showSettings);
    // The full-screen saver closes at once; a window inside a host stays and says why it is
    // black. Its first paint is still to come, so the line comes with it.
    showNoPicturesLine_ = child;
    return false;
  }
  std::srand(unsigned(Time()));
  styles::SetSmallestPictureSide(showSettings.minSize);
  deck.Start(pictures, showSettings.order, DeckSeed(ProcessShowPlace().index), ReadDateTaken);
  ApplyShowPlace(*this, ProcessShowPlace());
  // The first frame is painted here, before the timers exist.
  InvalidateRect(nullptr, true);
  UpdateWindow();
  Sleep(kCreationPauseMs);
  frameTimer = SetTimer(FRAME_TIMER_ID, settings::FrameIntervalMs(showSettings));
  bannerTimer = TimeSetEvent(kBannerPeriodMs, [this] { BannerTick(this); });
  return true;
}

styles::ShowFrame CShowWnd::Frame() {
  styles::ShowFrame f;
  f.areaWidth = AreaWidth;
  f.areaHeight = AreaHeight;
  f.bannerY = bannerY;
  f.speedFactor = showSettings.speedFactor;
  f.tileWidth = tileWidth;
  f.tileHeight = tileHeight;
  f.tileColumns = tileColumns;
  f.tileRows = tileRows;
  f.pictures = &pictures;
  f.invalidRect = &invalidRect;
  f.clientRect = GetClientRect();
  f.sprite = &sprite;
  f.holdSeconds = showSettings.holdSeconds;
  f.deck = &deck;
  return f;
}

LResult CShowWnd::WindowProc(uint32_t msg, WParam wParam, LParam lParam) {
  switch (msg) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_TIMER:
      OnTimer(uint32_t(wParam));
      return 0;
    case WM_ERASEBKGND:
      return OnEraseBkgnd(reinterpret_cast<DC*>(wParam));
    case WM_MUSIC_EVENT:
      return OnMusicEvent(wParam, lParam);
    case WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      return Wnd::WindowProc(msg, wParam, lParam);
  }
}

void CShowWnd::OnTimer(uint32_t) {
  if (frameTimer == 0) {
    Default();
    return;
  }
  if (firstTickPending) {
    if (OpenMusic(showSettings.musicFile)) (void)PlayMusic();
    firstTickPending = false;
    Default();
    return;
  }
  InvalidateRect(&invalidRect, true);
  if (showSettings.style == ShowStyle::BouncingSlides) {
    Rect client = GetClientRect();
    Rect redraw{kLeftStrip, 0, client.right, client.bottom - kBottomStrip};
    RedrawWindow(&redraw, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_NOERASE | RDW_UPDATENOW);
  } else {
    UpdateWindow();
  }
  Default();
}

LResult CShowWnd::OnEraseBkgnd(DC* dc) {
  // Tunnel builds its picture up frame by frame and must never be erased.
  if (showSettings.style == ShowStyle::Tunnel) return 1;
  (void)dc;
  return Default();
}

void CShowWnd::OnPaint() {
  PaintDC dc(*this);
  const Font* previous = dc.SelectFont(CreditFont());
  dc.SetTextColor(0xFFFFFF);
  dc.SetBkMode(BkMode::Transparent);
  dc.TextOut(5, AreaHeight, kCreditText);
  dc.SelectFont(previous);

  if (pictures.IsEmpty()) {
    if (showNoPicturesLine_) DrawNoPicturesLine(dc);
    return;
  }
  if (++frameCounter >= int(pictures.size())) frameCounter = 0;
  switch (showSettings.style) {
    case ShowStyle::Kaleidoscope:
      PaintKaleidoscope(dc);
      break;
    case ShowStyle::Tiles:
      PaintTiles(dc);
      break;
    case ShowStyle::SlideShow:
      PaintSlideShow(dc, frameCounter);
      break;
    case ShowStyle::RandomSlides:
      PaintRandomSlides(dc);
      break;
    case ShowStyle::BouncingSlides:
      PaintBouncingSlides(dc);
      break;
    case ShowStyle::Tunnel:
      PaintTunnel(dc);
      break;
    default:
      break;
  }
}

void CShowWnd::DrawNoPicturesLine(DC& dc) {
  // The largest size up to 16 pixels at which the line fits between the strips; a small
  // preview gets small print rather than half a sentence.
  constexpr int kLargest = 16;
  constexpr int kSmallest = 8;
  const Rect client = GetClientRect();
  std::unique_ptr<Font> font;
  Size extent;
  for (int height = kLargest; height >= kSmallest; --height) {
    FontDesc desc;
    desc.height = height;
    font = Font::Create(desc);
    const Font* before = dc.SelectFont(font.get());
    extent = dc.GetTextExtent(noPicturesText_);
    dc.SelectFont(before);
    if (extent.cx <= client.Width() - 2 * kLeftStrip) break;
  }
  const Font* previous = dc.SelectFont(font.get());
  dc.SetTextColor(0xFFFFFF);
  dc.SetBkMode(BkMode::Transparent);
  dc.TextOut((client.Width() - extent.cx) / 2, (client.Height() - extent.cy) / 2, noPicturesText_);
  dc.SelectFont(previous);
}

void CShowWnd::OnDestroy() {
  Default();
  // No banner tick may reach this window once it is gone.
  StopAll();
}

void CShowWnd::PostNcDestroy() {
  if (autoDelete) delete this;
}

void CShowWnd::PaintKaleidoscope(DC& dc) { styles::PaintKaleidoscope(Frame(), dc); }

void CShowWnd::PaintTiles(DC& dc) { styles::PaintTiles(Frame(), dc); }

void CShowWnd::PaintSlideShow(DC& dc, int index) { styles::PaintSlideShow(Frame(), dc, index); }

void CShowWnd::PaintRandomSlides(DC& dc) { styles::PaintRandomSlides(Frame(), dc); }

void CShowWnd::PaintBouncingSlides(DC& dc) { styles::PaintBouncingSlides(Frame(), dc); }

void CShowWnd::PaintTunnel(DC& dc) { styles::PaintTunnel(Frame(), dc); }
