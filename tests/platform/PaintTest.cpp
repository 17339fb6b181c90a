// Invalidation, erasing and painting over the retained framebuffer.

#include <thread>

#include "tests/platform/HeadlessFixture.h"

namespace platformtest {
namespace {

constexpr Color kRed = 0xFF0000;
constexpr Color kBlue = 0x0000FF;

// Paints the whole client area in one colour on every WM_PAINT; the clip decides what shows.
class FloodWnd : public RecordingWnd {
 public:
  Color color = kRed;
  Rect lastPaintClip;
  FloodWnd() {
    hook = [this](uint32_t msg, WParam, LParam) -> std::optional<LResult> {
      if (msg != WM_PAINT) return std::nullopt;
      PaintDC dc(*this);
      lastPaintClip = dc.Clip().Bounds();
      dc.FillSolidRect(GetClientRect(), color);
      return 0;
    };
  }
};

using PaintTest = HeadlessTest;

TEST_F(PaintTest, InvalidatedAreaIsClippedToTheClientArea) {
  struct Case {
    const char* name;
    std::optional<Rect> rect;
    std::optional<Rect> painted;  // nothing: no paint at all
  };
  const std::vector<Case> cases = {
      {"whole", std::nullopt, Rect{0, 0, 100, 80}},
      {"inside", Rect{10, 10, 30, 20}, Rect{10, 10, 30, 20}},
      {"overlapping the edge", Rect{90, 70, 200, 200}, Rect{90, 70, 100, 80}},
      {"wholly outside", Rect{100, 0, 300, 80}, std::nullopt},
      {"above", Rect{0, -50, 100, 0}, std::nullopt},
      {"empty", Rect{20, 20, 20, 40}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FloodWnd wnd;
    CreatePainted(wnd, {0, 0, 100, 80});
    wnd.InvalidateRect(c.rect ? &*c.rect : nullptr, true);
    ASSERT_TRUE(PumpMessages());
    if (!c.painted) {
      EXPECT_EQ(wnd.Count(WM_PAINT), 0u);
      EXPECT_EQ(wnd.Count(WM_ERASEBKGND), 0u);
    } else {
      EXPECT_EQ(wnd.Count(WM_PAINT), 1u);
      EXPECT_EQ(wnd.lastPaintClip, *c.painted);
    }
    wnd.DestroyWindow();
  }
}

TEST_F(PaintTest, EraseComesFirstAndOnlyWhenAsked) {
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase);
    RecordingWnd wnd;
    CreatePainted(wnd, {0, 0, 40, 40}, kBlue);
    Rect r{5, 5, 15, 15};
    wnd.InvalidateRect(&r, erase);
    ASSERT_TRUE(PumpMessages());
    std::vector<uint32_t> expected{WM_PAINT};
    if (erase) expected = {WM_PAINT, WM_ERASEBKGND};  // sent from inside BeginPaint
    EXPECT_EQ(wnd.Only({WM_PAINT, WM_ERASEBKGND}), expected);
    wnd.DestroyWindow();
  }
}

TEST_F(PaintTest, DefaultEraseFillsOnlyTheUpdateRegionWithTheBackground) {
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 40, 40}, kBlue);
  {
    auto dc = wnd.GetWindowDC();
    dc->FillSolidRect(wnd.GetClientRect(), kRed);
  }
  Rect r{5, 6, 15, 16};
  wnd.InvalidateRect(&r, true);
  ASSERT_TRUE(PumpMessages());
  auto pixels = backend->WindowPixels(wnd.GetSafeHwnd());
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->PixelColor(5, 6), kBlue);
  EXPECT_EQ(pixels->PixelColor(14, 15), kBlue);
  EXPECT_EQ(pixels->PixelColor(15, 15), kRed);
  EXPECT_EQ(pixels->PixelColor(4, 6), kRed);
}

TEST_F(PaintTest, PaintDrawsOnlyInsideTheInvalidRegionAndPresentsIt) {
  FloodWnd wnd;
  wnd.color = 0;
  CreatePainted(wnd, {0, 0, 100, 80});
  wnd.color = kRed;
  Rect a{10, 10, 20, 20}, b{50, 40, 60, 70};
  wnd.InvalidateRect(&a, false);
  wnd.InvalidateRect(&b, false);
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Count(WM_PAINT), 1u) << "two invalidations should give one paint";
  auto pixels = backend->WindowPixels(wnd.GetSafeHwnd());
  ASSERT_TRUE(pixels);
  int red = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      bool inside = a.Contains({x, y}) || b.Contains({x, y});
      Color c = pixels->PixelColor(x, y);
      ASSERT_EQ(c, inside ? kRed : 0u) << "at " << x << "," << y;
      red += c == kRed;
    }
  EXPECT_EQ(red, 100 + 300);
  ASSERT_FALSE(backend->PresentLog().empty());
  EXPECT_EQ(backend->PresentLog().back().rect, (Rect{10, 10, 60, 70}));
  // The screen shows the window at its place.
  auto screen = backend->Screen();
  EXPECT_EQ(screen->PixelColor(10, 10), kRed);
}

TEST_F(PaintTest, RedrawWindowPaintsAtOnceWithoutErase) {
  FloodWnd wnd;
  CreatePainted(wnd, {0, 0, 100, 80});
  Rect pending{0, 0, 10, 10};
  wnd.InvalidateRect(&pending, true);  // the no-erase flag cancels this erase too
  Rect r{45, 0, 100, 20};
  wnd.RedrawWindow(&r, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_NOERASE | RDW_UPDATENOW);
  EXPECT_EQ(wnd.Count(WM_PAINT), 1u) << "the paint must happen inside RedrawWindow";
  EXPECT_EQ(wnd.Count(WM_ERASEBKGND), 0u);
  EXPECT_EQ(wnd.lastPaintClip, (Rect{0, 0, 100, 20}));
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Count(WM_PAINT), 1u) << "nothing should be left to paint";
}

TEST_F(PaintTest, UpdateWindowPaintsSynchronouslyOnlyWhenSomethingIsInvalid) {
  FloodWnd wnd;
  CreatePainted(wnd, {0, 0, 100, 80});
  wnd.UpdateWindow();
  EXPECT_EQ(wnd.Count(WM_PAINT), 0u);
  wnd.InvalidateRect(nullptr, true);
  wnd.UpdateWindow();
  EXPECT_EQ(wnd.Only({WM_PAINT, WM_ERASEBKGND}), (std::vector<uint32_t>{WM_PAINT, WM_ERASEBKGND}));
  wnd.UpdateWindow();
  EXPECT_EQ(wnd.Count(WM_PAINT), 1u);
}

TEST_F(PaintTest, AWindowPaintsOnceAfterCreation) {
  FloodWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "new", WS_POPUP | WS_VISIBLE, {0, 0, 30, 30}, 0, 0));
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Only({WM_CREATE, WM_PAINT, WM_ERASEBKGND}),
            (std::vector<uint32_t>{WM_CREATE, WM_PAINT, WM_ERASEBKGND}));
}

TEST_F(PaintTest, WindowDcFromAnotherThreadDrawsAndPresents) {
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 100, 80});
  std::thread banner([&] {
    auto dc = wnd.GetWindowDC();
    ASSERT_TRUE(dc);
    // Not clipped to any update region, but to the client area.
    dc->FillSolidRect(80, 60, 50, 50, kBlue);
  });
  banner.join();
  auto pixels = backend->WindowPixels(wnd.GetSafeHwnd());
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->PixelColor(80, 60), kBlue);
  EXPECT_EQ(pixels->PixelColor(99, 79), kBlue);
  EXPECT_EQ(pixels->PixelColor(79, 60), 0u);
  // Released, the DC shows what it changed and nothing more.
  ASSERT_EQ(backend->PresentLog().size(), 1u);
  EXPECT_EQ(backend->PresentLog()[0].rect, (Rect{80, 60, 100, 80}));
  wnd.DestroyWindow();
  EXPECT_EQ(wnd.GetWindowDC(), nullptr);
}

TEST_F(PaintTest, AMovedWindowGetsAFramebufferOfItsNewSizeAndPaintsItAll) {
  constexpr Color kBackground = 0x112233;
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 100, 80}, kBackground);
  auto late = wnd.GetWindowDC();  // a DC of the old size, as another thread may hold one
  ASSERT_TRUE(wnd.MoveWindow({20, 10, 300, 230}));
  EXPECT_EQ(wnd.GetClientRect(), (Rect{0, 0, 280, 220}));
  EXPECT_EQ(backend->WindowScreenRect(wnd.GetSafeHwnd()), (Rect{20, 10, 300, 230}));
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Only({WM_PAINT, WM_ERASEBKGND}), (std::vector<uint32_t>{WM_PAINT, WM_ERASEBKGND}));
  auto screen = backend->Screen();
  EXPECT_EQ(screen->PixelColor(299, 229), kBackground) << "the grown corner is painted";
  EXPECT_EQ(screen->PixelColor(20, 10), kBackground);
  // The old DC draws nowhere; a new one reaches the whole new size.
  late->FillSolidRect(0, 0, 100, 80, kRed);
  late.reset();
  auto dc = wnd.GetWindowDC();
  ASSERT_TRUE(dc);
  dc->FillSolidRect(270, 210, 10, 10, kBlue);
  dc.reset();
  screen = backend->Screen();
  EXPECT_EQ(screen->PixelColor(20, 10), kBackground);
  EXPECT_EQ(screen->PixelColor(299, 229), kBlue);
  // The same size again moves the window and keeps its pixels.
  wnd.sent.clear();
  ASSERT_TRUE(wnd.MoveWindow({0, 0, 280, 220}));
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Count(WM_PAINT), 0u);
  EXPECT_EQ(backend->WindowScreenRect(wnd.GetSafeHwnd()), (Rect{0, 0, 280, 220}));
}

TEST_F(PaintTest, AChildWindowShowsInsideItsHostOnTheScreen) {
  WindowId host = backend->CreateForeignWindow({100, 50, 160, 90});
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "preview", WS_CHILD | WS_VISIBLE, {0, 0, 60, 40}, host, 0));
  ASSERT_TRUE(PumpMessages());
  {
    auto dc = wnd.GetWindowDC();
    dc->FillSolidRect(wnd.GetClientRect(), kRed);
  }
  auto screen = backend->Screen();
  EXPECT_EQ(screen->PixelColor(100, 50), kRed);
  EXPECT_EQ(screen->PixelColor(159, 89), kRed);
  EXPECT_EQ(screen->PixelColor(99, 50), 0u);
  EXPECT_EQ(screen->PixelColor(160, 89), 0u);
  EXPECT_EQ(backend->WindowScreenRect(wnd.GetSafeHwnd()), (Rect{100, 50, 160, 90}));
}

}  // namespace
}  // namespace platformtest
