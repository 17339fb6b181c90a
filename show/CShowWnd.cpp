#include "show/CShowWnd.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "imaging/ExifData.h"
#include "imaging/Imaging.h"
#include "imaging/Picture.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/TextScale.h"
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

constexpr uint32_t kCreationPauseMs = 1000;

// The credit line's x inside its strip, at 100 %.
constexpr int kCreditX = 5;
// The caption's cell height in pixels at 100 %.
constexpr int kCaptionCellPx = 18;

// The show's fonts at one text scale. Made once per scale and kept to the end of the process:
// the banner's thread draws with its font while the window thread paints, and a process runs
// one show (one per monitor), so there are rarely more than one or two sets.
struct ShowFonts {
  std::unique_ptr<Font> credit;
  std::unique_ptr<Font> banner;
  std::unique_ptr<Font> caption;
};

const ShowFonts& FontsAt(int percent) {
  static std::mutex mutex;
  static auto* fonts = new std::map<int, ShowFonts>;  // Fonts may be used at static destruction.
  std::lock_guard lock(mutex);
  auto [it, made] = fonts->try_emplace(percent);
  if (made) {
    FontDesc credit;
    credit.face = "Tahoma";
    credit.height = styles::ScaleBy(12, percent);
    credit.escapement = 900;
    credit.weight = 400;
    it->second.credit = Font::Create(credit);
    // Tahoma at 35 points; a larger text scale asks for the same text at more points, which
    // Pango draws at that size.
    it->second.banner = Font::CreatePoint(styles::ScaleBy(350, percent), "Tahoma");
    FontDesc caption;
    caption.face = "Tahoma";
    caption.height = styles::ScaleBy(kCaptionCellPx, percent);
    it->second.caption = Font::Create(caption);
  }
  return it->second;
}

// A shuffle differs on every start and on every monitor: the time to the nanosecond, the
// process and the show's place.
uint64_t DeckSeed(int place) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return uint64_t(now.tv_sec) * 1'000'000'007ull ^ uint64_t(now.tv_nsec) << 20 ^
         uint64_t(getpid()) << 40 ^ uint64_t(place) * 0x9E3779B97F4A7C15ull;
}

}  // namespace

const Font* CreditFont(int percent) { return FontsAt(percent).credit.get(); }
const Font* BannerFont(int percent) { return FontsAt(percent).banner.get(); }
const Font* CaptionFont(int percent) { return FontsAt(percent).caption.get(); }

CShowWnd::CShowWnd(bool autoDeleteArg) : autoDelete(autoDeleteArg) {
  SetGeometry(ScreenSize());
  imaging::LoadLibraries(31);
  (void)FontsAt(100);
}

void CShowWnd::SetGeometry(Size size) {
  screenWidth_ = size.cx;
  screenHeight_ = size.cy;
  AreaWidth = screenWidth_ - layout_.leftStrip;
  AreaHeight = screenHeight_ - layout_.bottomStrip;
  bannerX = AreaWidth - 60;
  bannerY = AreaHeight;
  tileWidth = AreaWidth / tileColumns;
  tileHeight = AreaHeight / tileRows;
}

int FittingTextScale(int percent, int width, int height) {
  int p = std::clamp(percent, settings::kTextScaleMin, settings::kTextScaleMax);
  // The strips may take at most a quarter of each side, so that a small preview at a large
  // scale keeps a picture area; 100 % stays whatever the size.
  while (p > settings::kTextScaleMin && (styles::ScaleBy(styles::kLeftStrip, p) > width / 4 ||
                                         styles::ScaleBy(styles::kBottomStrip, p) > height / 4))
    p -= 25;
  return p;
}

void CShowWnd::SetTextScale(int percent) {
  askedTextScale_ = percent;
  layout_ = styles::LayoutForScale(FittingTextScale(percent, screenWidth_, screenHeight_));
  (void)FontsAt(layout_.textScale);
  SetGeometry({screenWidth_, screenHeight_});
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
  // The text, its strips and with them the picture area follow the scale the settings or the
  // display ask for; at 100 % every rectangle is as without it.
  SetTextScale(showSettings.textScale != 0 ? showSettings.textScale
                                           : DisplayTextScale(GetSafeHwnd()));
  invalidRect = FirstInvalidRect();
  if (!loaded) {
    noPicturesText_ = NoPicturesLine(showSettings);
    // The full-screen saver closes at once; a window inside a host stays and says why it is
    // black. Its first paint is still to come, so the line comes with it.
    showNoPicturesLine_ = child;
    return false;
  }
  std::srand(unsigned(Time()));
  styles::ForgetRandomSlidesDraw();
  styles::SetSmallestPictureSide(showSettings.minSize);
  deck.Start(pictures, showSettings.order, DeckSeed(ProcessShowPlace().index),
             imaging::ReadDateTaken);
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
  f.layout = layout_;
  f.captionFlags = showSettings.captionFlags;
  f.captionFont = CaptionFont(layout_.textScale);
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
    case WM_HOSTSIZE:
      OnHostSize({int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF)});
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
    Rect redraw{layout_.leftStrip, 0, client.right, client.bottom - layout_.bottomStrip};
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
  const Font* previous = dc.SelectFont(CreditFont(layout_.textScale));
  dc.SetTextColor(0xFFFFFF);
  dc.SetBkMode(BkMode::Transparent);
  dc.TextOut(styles::ScaleBy(kCreditX, layout_.textScale), AreaHeight, kCreditText);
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
    if (extent.cx <= client.Width() - 2 * layout_.leftStrip) break;
  }
  const Font* previous = dc.SelectFont(font.get());
  dc.SetTextColor(0xFFFFFF);
  dc.SetBkMode(BkMode::Transparent);
  dc.TextOut((client.Width() - extent.cx) / 2, (client.Height() - extent.cy) / 2, noPicturesText_);
  dc.SelectFont(previous);
}

Rect CShowWnd::FirstInvalidRect() const {
  return {layout_.gridLeft, 0, AreaWidth + layout_.gridLeft, AreaHeight + layout_.bottomStrip};
}

void CShowWnd::OnHostSize(Size size) {
  const Rect client = GetClientRect();
  if (size.cx <= 0 || size.cy <= 0 || (size.cx == client.Width() && size.cy == client.Height()))
    return;
  // As for a new monitor: the geometry of the new size, the whole window black, and the next
  // frame drawn in the new layout. A sprite sized for the old area is made again.
  if (!MoveWindow({0, 0, size.cx, size.cy})) return;
  SetGeometry(size);
  SetTextScale(askedTextScale_);
  invalidRect = FirstInvalidRect();
  sprite.reset();
  Log("show: laid out anew for %dx%d", size.cx, size.cy);
  InvalidateRect(nullptr, true);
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
