// The photo-frame settings in the styles. "Pictures stay": with a hold set, every style that holds
// a finished picture holds it that long, and with none each keeps its own pace.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "imaging/Picture.h"
#include "platform/Clock.h"
#include "styles/BouncingSlides.h"
#include "styles/Fitting.h"
#include "styles/Kaleidoscope.h"
#include "styles/SlideShow.h"
#include "styles/Tunnel.h"
#include "tests/styles/StepFixture.h"

namespace {

class PhotoFrameTest : public steptest::StepFixture {
 protected:
  void SetUp() override {
    StepFixture::SetUp();
    styles::ResetKaleidoscopeCursorsForTest();
    styles::ResetTunnelCursorsForTest();
    styles::ResetBounceCursorsForTest();
    SetScreen(800, 600);
    AddPicture(300, 200, steptest::kColours[0]);
    AddPicture(300, 200, steptest::kColours[1]);
  }
  size_t Holds(uint32_t ms) const {
    return size_t(std::count(clock.sleeps.begin(), clock.sleeps.end(), ms));
  }
};

TEST_F(PhotoFrameTest, SlidesHoldTheSetSecondsAndOneSecondWithout) {
  for (int hold : {0, 4, 3600}) {
    SCOPED_TRACE("hold " + std::to_string(hold));
    frame.holdSeconds = hold;
    clock.sleeps.clear();
    styles::PaintSlideShow(frame, *dc, 1);
    styles::PaintRandomSlides(frame, *dc);
    const uint32_t expected = hold ? uint32_t(hold) * 1000 : 1000;
    EXPECT_EQ(Holds(expected), 2u) << "one hold per slide";
  }
}

TEST_F(PhotoFrameTest, KaleidoscopeHoldsTheFinishedFigure) {
  frame.holdSeconds = 4;
  std::vector<size_t> afterQuarter;
  for (int q = 0; q < 4; ++q) {
    styles::PaintKaleidoscope(frame, *dc);
    afterQuarter.push_back(Holds(4000));
  }
  EXPECT_EQ(afterQuarter, (std::vector<size_t>{0, 0, 0, 1})) << "only the whole figure is held";
  EXPECT_EQ(Holds(1000), 0u);
}

TEST_F(PhotoFrameTest, TunnelHoldsTheFinishedTunnelBeforeItsBlackFill) {
  frame.holdSeconds = 4;
  const int cx = 45 + frame.areaWidth / 2, cy = frame.areaHeight / 2;
  std::vector<platform::Color> centreDuringHold;
  clock.onSleep = [&](uint32_t ms) {
    if (ms == 4000) centreDuringHold.push_back(At(cx, cy));
  };
  for (int step = 0; step < 200 && styles::GetTunnelCursors().picture == 0; ++step)
    styles::PaintTunnel(frame, *dc);
  ASSERT_EQ(styles::GetTunnelCursors().picture, 1) << "the first tunnel ends";
  ASSERT_EQ(centreDuringHold.size(), 1u) << "one hold per tunnel";
  EXPECT_EQ(centreDuringHold[0], steptest::kColours[0]) << "the finished tunnel is on screen";
  EXPECT_EQ(At(cx, cy), 0u) << "then the area goes black";

  // Without a hold the black fill follows at once, as it always did.
  styles::ResetTunnelCursorsForTest();
  frame.holdSeconds = 0;
  clock.sleeps.clear();
  for (int step = 0; step < 200 && styles::GetTunnelCursors().picture == 0; ++step)
    styles::PaintTunnel(frame, *dc);
  EXPECT_EQ(Holds(4000) + Holds(1000), 0u);
}

TEST_F(PhotoFrameTest, BouncingSlidesKeepTheirLapPerPicture) {
  frame.holdSeconds = 4;
  std::unique_ptr<platform::Image> sprite;
  frame.sprite = &sprite;
  for (int i = 0; i < 300; ++i) styles::PaintBouncingSlides(frame, *dc);
  EXPECT_EQ(Holds(4000), 0u);
  EXPECT_GE(styles::GetBounceCursors().index, 1) << "a lap ended and the next picture came";
}

}  // namespace

namespace {

// "Smallest picture": a picture whose smaller side is below the setting is one that cannot be
// shown, known from its header.
TEST_F(PhotoFrameTest, PicturesBelowTheSmallestSideAreNotShown) {
  testsupport::TempDir jpegs;
  const std::string small =
      jpegs.Write("small.jpg", fixtures::JpegBytes(64, 48, [](int, int) { return 0x336699u; }));
  const std::string large =
      jpegs.Write("large.jpg", fixtures::JpegBytes(160, 120, [](int, int) { return 0x336699u; }));
  struct Case {
    int setting;
    bool smallShown, largeShown;
  } cases[] = {{0, true, true},
               {48, true, true},
               {49, false, true},
               {120, false, true},
               {121, false, false}};
  for (const Case& c : cases) {
    styles::SetSmallestPictureSide(c.setting);
    imaging::Picture a, b;
    EXPECT_EQ(styles::LoadPicture(a, small) == 1, c.smallShown) << c.setting;
    EXPECT_EQ(styles::LoadPicture(b, large) == 1, c.largeShown) << c.setting;
  }
  // Bouncing slides gives such a picture an empty lap: no sprite.
  styles::SetSmallestPictureSide(49);
  pictures = {};
  pictures.Add(small);
  std::unique_ptr<platform::Image> sprite;
  frame.sprite = &sprite;
  styles::PaintBouncingSlides(frame, *dc);
  EXPECT_EQ(sprite, nullptr);
  EXPECT_EQ(styles::GetBounceCursors().spriteWidth, 0);
  styles::SetSmallestPictureSide(0);
  styles::ResetBounceCursorsForTest();
  sprite.reset();
  styles::PaintBouncingSlides(frame, *dc);
  EXPECT_NE(sprite, nullptr);
}

}  // namespace
