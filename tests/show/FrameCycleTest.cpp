// The show window's frame cycle: creation, the timers, what each tick erases and paints.

#include <gtest/gtest.h>

#include "tests/show/ShowFixture.h"

namespace showtest {
namespace {

using platform::Rect;

class FrameCycleTest : public ShowFixture {};

TEST_F(FrameCycleTest, WithoutPicturesTheWindowStaysIdleWithOnlyTheCreditLine) {
  WriteSettings(registry.Dir().Str() + "/empty/", 2, 0);
  RecordingShow wnd;
  uint64_t start = clock.NowMs();
  EXPECT_FALSE(CreateTopLevel(wnd));
  ASSERT_TRUE(wnd.IsWindow()) << "the window must stay although there is nothing to show";
  EXPECT_EQ(wnd.frameTimer, 0u);
  EXPECT_EQ(wnd.bannerTimer, 0u);
  EXPECT_EQ(clock.NowMs(), start) << "no creation pause without pictures";
  RunFor(5000);
  EXPECT_TRUE(wnd.tickTimes.empty());
  EXPECT_EQ(frameCounter, 0);
  wnd.DestroyWindow();
}

TEST_F(FrameCycleTest, FirstFrameAtCreationThenPauseThenFirstTickOnlyStartsTheMusic) {
  WriteSettings(AddUndecodablePictures(3), /*Slide Show*/ 2, /*speed index*/ 0);
  RecordingShow wnd;
  uint64_t start = clock.NowMs();
  ASSERT_TRUE(CreateTopLevel(wnd));
  ASSERT_EQ(wnd.paintTimes.size(), 1u) << "the first frame is painted during creation";
  EXPECT_EQ(wnd.paintTimes[0], start);
  EXPECT_EQ(frameCounter, 1);
  EXPECT_EQ(clock.NowMs(), start + 1000) << "creation pauses one second after the first frame";
  EXPECT_NE(wnd.frameTimer, 0u);
  EXPECT_NE(wnd.bannerTimer, 0u);

  // Slide Show at speed factor 1: one tick every 200 ms.
  RunFor(250);
  ASSERT_EQ(wnd.tickTimes.size(), 1u);
  EXPECT_FALSE(firstTickPending.load());
  EXPECT_EQ(wnd.paintTimes.size(), 1u) << "the first tick draws no frame";
  EXPECT_EQ(frameCounter, 1);

  RunFor(200);
  ASSERT_EQ(wnd.paintTimes.size(), 2u);
  EXPECT_EQ(wnd.paintTimes[1], start + 1000 + 400)
      << "the second frame comes one second plus two intervals after the first";
  EXPECT_EQ(frameCounter, 2);
  RunFor(200);
  EXPECT_EQ(frameCounter, 0) << "the counter wraps at the picture count";
  wnd.DestroyWindow();
}

struct IntervalCase {
  int style;
  int speedIndex;
  uint64_t intervalMs;
};

void PrintTo(const IntervalCase& c, std::ostream* os) {
  *os << "style " << c.style << ", speed index " << c.speedIndex;
}

class FrameIntervalTest : public ShowFixture, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(FrameIntervalTest, IsFrameBaseTimesSpeedFactorTimesTenMilliseconds) {
  const IntervalCase& c = GetParam();
  WriteSettings(AddUndecodablePictures(2), c.style, c.speedIndex);
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  RunFor(c.intervalMs * 4 + c.intervalMs / 2);
  ASSERT_GE(wnd.tickTimes.size(), 3u);
  for (size_t i = 1; i < wnd.tickTimes.size(); ++i)
    EXPECT_EQ(wnd.tickTimes[i] - wnd.tickTimes[i - 1], c.intervalMs) << "between ticks " << i;
  wnd.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Styles, FrameIntervalTest,
                         ::testing::Values(IntervalCase{1, 1, 1000},   // Tiles, speed factor 2
                                           IntervalCase{4, 2, 30},     // Bouncing slides, 3
                                           IntervalCase{2, 0, 200},    // Slide Show, 1
                                           IntervalCase{3, 3, 2400},   // Random slides, 4
                                           IntervalCase{0, 0, 20},     // Kaleidoscope, 1
                                           IntervalCase{5, 9, 100}));  // Tunnel, bad speed: 2

TEST_F(FrameCycleTest, ATickErasesOnlyInvalidRect) {
  WriteSettings(AddUndecodablePictures(2), 2, 0);
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  RunFor(250);  // the music tick
  PaintWhite(wnd);
  wnd.invalidRect = {300, 100, 500, 200};
  RunFor(200);
  ASSERT_EQ(wnd.paintTimes.size(), 2u);
  EXPECT_EQ(Pixel(wnd, 300, 100), 0u) << "inside invalidRect the background is erased";
  EXPECT_EQ(Pixel(wnd, 499, 199), 0u);
  EXPECT_EQ(Pixel(wnd, 299, 100), 0xFFFFFFu) << "outside invalidRect nothing is erased";
  EXPECT_EQ(Pixel(wnd, 500, 150), 0xFFFFFFu);
  EXPECT_EQ(Pixel(wnd, 400, 200), 0xFFFFFFu);
  wnd.DestroyWindow();
}

TEST_F(FrameCycleTest, TunnelIsNeverErased) {
  WriteSettings(AddUndecodablePictures(2), /*Tunnel*/ 5, 0);
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  RunFor(75);
  PaintWhite(wnd);
  RunFor(50);
  ASSERT_EQ(wnd.paintTimes.size(), 2u);
  EXPECT_EQ(Pixel(wnd, 400, 300), 0xFFFFFFu) << "the erase request must leave the pixels alone";
  wnd.DestroyWindow();
}

// Counts erase requests: the style's own black frame covers the redraw rectangle, so the
// pixels cannot tell an erase from none.
class EraseCountingShow : public RecordingShow {
 public:
  int erases = 0;
  platform::LResult WindowProc(uint32_t msg, platform::WParam w, platform::LParam l) override {
    if (msg == platform::WM_ERASEBKGND) ++erases;
    return RecordingShow::WindowProc(msg, w, l);
  }
};

TEST_F(FrameCycleTest, BouncingSlidesRedrawsItsOwnRectangleWithoutErase) {
  WriteSettings(AddUndecodablePictures(2), /*Bouncing slides*/ 4, 0);
  EraseCountingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  RunFor(15);
  PaintWhite(wnd);
  wnd.invalidRect = {};  // as the style leaves it after every frame
  backend->ClearPresentLog();
  wnd.erases = 0;
  RunFor(10);
  ASSERT_EQ(wnd.paintTimes.size(), 2u) << "the redraw paints although invalidRect is empty";
  EXPECT_EQ(wnd.erases, 0) << "the redraw does not erase";
  bool presentedArea = false;
  for (auto& p : backend->PresentLog())
    if (p.window == wnd.GetSafeHwnd() && p.rect == Rect{45, 0, kScreenW, kScreenH - 60})
      presentedArea = true;
  EXPECT_TRUE(presentedArea) << "the paint covers (45, 0, right, bottom - 60)";
  wnd.DestroyWindow();
}

TEST_F(FrameCycleTest, CreditLineIsWhiteTextRunningUpTheLeftStrip) {
  WriteSettings(registry.Dir().Str() + "/none/", 2, 0);
  RecordingShow wnd;
  (void)CreateTopLevel(wnd);
  RunFor(100);  // the paint that follows the window's appearance
  auto pixels = backend->WindowPixels(wnd.GetSafeHwnd());
  ASSERT_TRUE(pixels);
  int bright = 0, outside = 0, tinted = 0, top = kScreenH;
  for (int y = 0; y < kScreenH; ++y)
    for (int x = 0; x < kScreenW; ++x) {
      platform::Color c = pixels->PixelColor(x, y);
      if (c == 0) continue;
      if (x < 5 || x >= 5 + 16 || y > wnd.AreaHeight) ++outside;
      uint8_t r = c >> 16, g = c >> 8, b = c;
      if (r != g || g != b) ++tinted;
      if (r >= 0xC0) ++bright, top = std::min(top, y);
    }
  EXPECT_GT(bright, 100) << "the credit line is drawn in white";
  EXPECT_EQ(tinted, 0) << "white text on black has only greys";
  EXPECT_EQ(outside, 0)
      << "text cell: x from 5, one line high, ending at the picture area's bottom";
  EXPECT_LT(top, wnd.AreaHeight - 150) << "the line runs a long way up from the bottom";
  wnd.DestroyWindow();
}

TEST_F(FrameCycleTest, PreviewTakesItsWindowsGeometryAndSkipsFramesOutsideIt) {
  WriteSettings(AddUndecodablePictures(3), 2, 0);
  platform::WindowId host = backend->CreateForeignWindow({100, 100, 300, 250});
  RecordingShow wnd;
  ASSERT_TRUE(wnd.Create(0, "preview", platform::WS_CHILD | platform::WS_VISIBLE, {0, 0, 200, 150},
                         host, 0));
  EXPECT_EQ(wnd.AreaWidth, 200 - 45);
  EXPECT_EQ(wnd.AreaHeight, 150 - 60);
  EXPECT_EQ(wnd.bannerX, 200 - 45 - 60);
  EXPECT_EQ(wnd.bannerY, 150 - 60);
  EXPECT_EQ(wnd.tileWidth, (200 - 45) / 4);
  EXPECT_EQ(wnd.tileHeight, (150 - 60) / 3);
  EXPECT_EQ(wnd.ScreenWidth(), 200);
  RunFor(250);
  int before = frameCounter;
  wnd.invalidRect = {500, 500, 600, 600};
  RunFor(200);
  EXPECT_EQ(frameCounter, before) << "a frame wholly outside the window paints nothing";
  wnd.invalidRect = {22, 0, 1001, 768};
  RunFor(200);
  EXPECT_EQ(frameCounter, (before + 1) % 3);
  wnd.DestroyWindow();
}

TEST_F(FrameCycleTest, HostGoingAwayDestroysThePreviewAndEndsTheLoop) {
  WriteSettings(AddUndecodablePictures(2), 2, 0);
  platform::WindowId host = backend->CreateForeignWindow({0, 0, 320, 240});
  bool deleted = false;
  auto* wnd = new RecordingShow(/*autoDelete=*/true, &deleted);
  ASSERT_TRUE(wnd->Create(0, "preview", platform::WS_CHILD | platform::WS_VISIBLE, {0, 0, 320, 240},
                          host, 0));
  platform::SetMainWindow(wnd);
  clock.AddAlarm(clock.NowMs() + 700, [this, host](uint64_t) {
    backend->DestroyForeign(host);
    return uint64_t(0);
  });
  // A safety net so a fault shows as a failure, not a hang.
  clock.AddAlarm(clock.NowMs() + 60000, [](uint64_t) {
    platform::PostQuitMessage(99);
    return uint64_t(0);
  });
  EXPECT_EQ(platform::RunMessageLoop(), 0);
  EXPECT_TRUE(deleted) << "the window object deletes itself once its window is gone";
  platform::SetMainWindow(nullptr);
}

}  // namespace
}  // namespace showtest
