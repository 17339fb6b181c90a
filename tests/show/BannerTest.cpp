// The scrolling text along the bottom strip, drawn from the banner timer.

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "tests/show/ShowFixture.h"

namespace showtest {
namespace {

class BannerTest : public ShowFixture {};

int WhitePixelsInStrip(const platform::Image& img, int top) {
  int n = 0;
  for (int y = top; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) n += img.PixelColor(x, y) == 0xFFFFFF;
  return n;
}

TEST_F(BannerTest, StartsAfterTheFirstTickAndMovesFivePixelsEveryTenthOfASecond) {
  WriteSettings(AddUndecodablePictures(2), /*Tiles*/ 1, 0, "Hello there");
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  const int start = wnd.AreaWidth - 60;
  EXPECT_EQ(wnd.bannerX, start) << "no movement during the creation pause";
  RunFor(490);
  EXPECT_EQ(wnd.bannerX, start) << "no movement before the first frame tick";
  RunFor(20);  // Tiles at speed factor 1: the first tick at 500 ms
  ASSERT_FALSE(firstTickPending.load());
  RunFor(1000);
  EXPECT_EQ(wnd.bannerX, start - 50);
  auto pixels = backend->WindowPixels(wnd.GetSafeHwnd());
  ASSERT_TRUE(pixels);
  EXPECT_GT(WhitePixelsInStrip(*pixels, wnd.bannerY), 50) << "the text shows in the bottom strip";
  wnd.DestroyWindow();
}

TEST_F(BannerTest, EmptyTextStillMovesAndWrapsOncePastMinusFive) {
  WriteSettings(AddUndecodablePictures(2), 1, 0, "");
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  RunFor(550);
  int previous = wnd.bannerX;
  bool wrapped = false;
  for (int i = 0; i < 300 && !wrapped; ++i) {
    RunFor(100);
    if (wnd.bannerX > previous) {
      wrapped = true;
      EXPECT_GE(previous, -5) << "an empty text wraps as soon as it passes -5";
      EXPECT_LT(previous - 5, -5);
      EXPECT_EQ(wnd.bannerX, kScreenW - 5);
    } else {
      EXPECT_EQ(wnd.bannerX, previous - 5);
    }
    previous = wnd.bannerX;
  }
  EXPECT_TRUE(wrapped);
  wnd.DestroyWindow();
}

TEST_F(BannerTest, TextWiderThanTheScreenScrollsFullyOffBeforeReentering) {
  std::string text(120, 'W');
  WriteSettings(AddUndecodablePictures(2), 1, 0, text);
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  const int width = platform::MeasureText(*BannerFont(), text).cx;
  ASSERT_GT(width, kScreenW);
  RunFor(500);
  int lowest = wnd.bannerX;
  for (int i = 0; i < 2000 && wnd.bannerX <= lowest; ++i) {
    lowest = wnd.bannerX;
    RunFor(100);
  }
  EXPECT_LT(lowest, -width) << "the text leaves the screen completely first";
  EXPECT_GE(lowest, -5 - width);
  EXPECT_EQ(wnd.bannerX, kScreenW - 5);
  wnd.DestroyWindow();
}

TEST_F(BannerTest, KeepsMovingWhileTheWindowThreadPausesInsideAFrame) {
  std::string folder = registry.Dir().Str() + "/pictures/";
  ASSERT_TRUE(testsupport::WriteBmp(folder + "a.bmp", 40, 30, [](int, int) { return 0x3366CC; }));
  ASSERT_TRUE(testsupport::WriteBmp(folder + "b.bmp", 40, 30, [](int, int) { return 0xCC6633; }));
  WriteSettings(folder, /*Slide Show*/ 2, 0, "Paused?");
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  RunFor(250);  // the music tick
  int before = wnd.bannerX;
  uint64_t t0 = clock.NowMs();
  RunFor(200);  // a frame that holds the window thread for a second
  uint64_t elapsed = clock.NowMs() - t0;
  ASSERT_GE(elapsed, 1200u) << "the slide's one-second hold";
  EXPECT_LE(wnd.bannerX, before - 5 * int(elapsed / 100) + 5)
      << "the banner must not stop while the window thread sleeps";
  wnd.DestroyWindow();
}

}  // namespace
}  // namespace showtest
