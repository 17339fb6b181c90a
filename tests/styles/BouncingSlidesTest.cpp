// Bouncing slides on a 1024x768 screen (W = 979, H = 708): the sprite's lap, its size, and the
// frame buffer copied to the paint DC, painted into a memory DC of screen size.

#include "styles/BouncingSlides.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "platform/DC.h"
#include "styles/COffscreenDC.h"
#include "tests/styles/StepFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Color;
using platform::Point;
using platform::Rect;

using steptest::kBackground;
constexpr Color kPicture = 0x3366CC;
constexpr Color kNext = 0xCC6633;
// No lap in these tests is longer than this; a fault that stops the lap shows as a failure.
constexpr int kMaxFrames = 5000;

class BouncingSlidesTest : public steptest::StepFixture {
 protected:
  void SetUp() override {
    StepFixture::SetUp();
    styles::ResetBounceCursorsForTest();
    SetScreen(1024, 768);
    frame.sprite = &sprite;
  }

  // A picture of one colour; its path, for tests that change the file later.
  std::string AddPicture(int w, int h, Color colour = kPicture) {
    std::string path = dir.Str() + "/p" + std::to_string(pictures.size()) + ".bmp";
    EXPECT_TRUE(testsupport::WriteBmp(path, w, h, [colour](int, int) { return colour; }));
    pictures.Add(path);
    return path;
  }

  // Runs frames until the lap of picture bounceIndex ends, and returns where the sprite was
  // drawn on each of them.
  std::vector<Point> Lap() {
    std::vector<Point> drawn;
    const int index = styles::GetBounceCursors().index;
    for (int i = 0; i < kMaxFrames; ++i) {
      auto c = styles::GetBounceCursors();
      drawn.push_back({c.x, c.y});
      invalidRect = {22, 0, 1001, 768};
      const bool hadSprite = sprite != nullptr;
      styles::PaintBouncingSlides(frame, *dc);
      EXPECT_EQ(invalidRect, Rect{}) << "invalidRect is emptied by every frame, frame " << i;
      // A lap ends by dropping the sprite; an empty lap shows only in the index.
      if ((hadSprite && !sprite) || styles::GetBounceCursors().index != index) return drawn;
    }
    ADD_FAILURE() << "the lap did not end";
    return drawn;
  }

  // How many consecutive frames drew the sprite at p (the first run found).
  static int FramesAt(const std::vector<Point>& drawn, Point p) {
    for (size_t i = 0; i < drawn.size(); ++i) {
      if (drawn[i] != p) continue;
      size_t j = i;
      while (j < drawn.size() && drawn[j] == p) ++j;
      return int(j - i);
    }
    return 0;
  }

  std::unique_ptr<platform::Image> sprite;
};

TEST_F(BouncingSlidesTest, APictureWithinTheAreaLapsInThreeHundredTwentySixFrames) {
  AddPicture(300, 200);
  AddPicture(300, 200, kNext);
  std::vector<Point> drawn = Lap();
  ASSERT_EQ(drawn.size(), 326u);
  EXPECT_EQ(drawn.front(), (Point{45, 0}));
  EXPECT_EQ(drawn.back(), (Point{45, 0})) << "the lap ends where it began";
  // Each turn draws the sprite once more at its corner.
  EXPECT_EQ(FramesAt(drawn, {45, 448}), 2);
  EXPECT_EQ(FramesAt(drawn, {724, 448}), 2);
  EXPECT_EQ(FramesAt(drawn, {724, 0}), 2);
  EXPECT_EQ(drawn[64], (Point{45, 448})) << "down the left side first";
  EXPECT_EQ(drawn[65 + 97], (Point{724, 448})) << "then right along the bottom";
  EXPECT_EQ(drawn[65 + 98 + 64], (Point{724, 0})) << "then up the right side";
  for (const Point& p : drawn) {
    EXPECT_EQ((p.x - 45) % 7, 0) << "positions stay on the grid of 7";
    EXPECT_EQ(p.y % 7, 0);
  }
  auto c = styles::GetBounceCursors();
  EXPECT_EQ(c.index, 1);
  EXPECT_EQ(c.x, 45);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.stepX, 0);
  EXPECT_EQ(c.stepY, 7);

  // The next picture starts at once where the last one ended.
  styles::PaintBouncingSlides(frame, *dc);
  EXPECT_EQ(At(45, 0), kNext);
  EXPECT_EQ(At(344, 199), kNext);
}

struct LapCase {
  const char* name;
  int w, h;
  int spriteWidth, spriteHeight;
  size_t frames;
};
void PrintTo(const LapCase& c, std::ostream* os) { *os << c.name; }

class BouncingLapTest : public BouncingSlidesTest, public ::testing::WithParamInterface<LapCase> {};

TEST_P(BouncingLapTest, SpriteSizeAndLapLength) {
  const LapCase& c = GetParam();
  AddPicture(c.w, c.h);
  AddPicture(300, 200, kNext);
  styles::PaintBouncingSlides(frame, *dc);
  auto cursors = styles::GetBounceCursors();
  EXPECT_EQ(cursors.spriteWidth, c.spriteWidth);
  EXPECT_EQ(cursors.spriteHeight, c.spriteHeight);
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->Width(), c.spriteWidth) << "the sprite is resampled to its size";
  EXPECT_EQ(sprite->Height(), c.spriteHeight);
  EXPECT_EQ(At(45, 0), kPicture);
  EXPECT_EQ(At(45 + c.spriteWidth - 1, c.spriteHeight - 1), kPicture);
  if (45 + c.spriteWidth < 1024) {
    EXPECT_EQ(At(45 + c.spriteWidth, 0), 0u);
  }
  EXPECT_EQ(At(45, c.spriteHeight), 0u);
  std::vector<Point> drawn = Lap();
  EXPECT_EQ(drawn.size() + 1, c.frames) << "the first frame ran before the lap was recorded";
  EXPECT_EQ(styles::GetBounceCursors().index, 1);
}

// A sprite of sw x sh that fits the lap goes down (648 - sh) / 7 steps and right (979 - sw) / 7
// steps, and turns with one doubled frame at each corner: 2 (down + 1) + 2 (right + 1) frames.
INSTANTIATE_TEST_SUITE_P(
    Pictures, BouncingLapTest,
    ::testing::Values(LapCase{"landscape_larger_than_area", 2000, 1000, 489, 244, 258},
                      LapCase{"portrait_larger_than_area", 1000, 2000, 177, 354, 316},
                      LapCase{"within_area", 900, 600, 900, 600, 38},
                      LapCase{"within_area_small", 300, 200, 300, 200, 326},
                      // Its first step right overshoots at once: down, two more frames at the
                      // bottom corner, straight back up, one more frame at the top.
                      LapCase{"full_width", 979, 100, 979, 100, 160},
                      // Taller than the lap (H - 60 = 648) though not larger than the area: the
                      // turning rules could never bring it back, so it is shrunk to the lap's
                      // height and its lap ends like any other.
                      LapCase{"taller_than_lap", 300, 700, 277, 648, 204},
                      LapCase{"whole_area", 979, 708, 896, 648, 26}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BouncingSlidesTest, ThePictureThatFillsTheWidthTurnsAtTheBottomLeftCorner) {
  AddPicture(979, 100);
  AddPicture(300, 200, kNext);
  std::vector<Point> drawn = Lap();
  ASSERT_EQ(drawn.size(), 160u);
  EXPECT_EQ(FramesAt(drawn, {45, 546}), 3) << "down, then two more frames at (45, 546)";
  EXPECT_EQ(drawn[78], (Point{45, 546}));
  EXPECT_EQ(drawn[80], (Point{45, 546}));
  EXPECT_EQ(drawn[81], (Point{45, 539})) << "straight back up";
  for (const Point& p : drawn) EXPECT_EQ(p.x, 45) << "it never moves sideways";
  EXPECT_EQ(drawn[158], (Point{45, 0}));
  EXPECT_EQ(drawn[159], (Point{45, 0})) << "one more frame at the top";
}

TEST_F(BouncingSlidesTest, AFailingPictureGivesAnEmptyLapAndIsTriedOnEveryFrame) {
  std::string bad = dir.Write("bad.jpg", "not a picture");
  pictures.Add(bad);
  AddPicture(300, 200, kNext);
  for (int i = 0; i < 10; ++i) styles::PaintBouncingSlides(frame, *dc);
  auto c = styles::GetBounceCursors();
  EXPECT_EQ(c.spriteWidth, 0);
  EXPECT_EQ(c.spriteHeight, 0);
  EXPECT_FALSE(sprite);
  EXPECT_EQ(c.y, 70) << "the position moves with the reported 0 x 0 size";
  for (int y = 0; y < 768; y += 3)
    for (int x = 0; x < 1024; x += 3)
      if (At(x, y) != 0) {
        ADD_FAILURE() << "an empty frame is all black, at " << x << "," << y;
        return;
      }
  std::vector<Point> rest = Lap();
  EXPECT_EQ(rest.size() + 10, 466u);
  EXPECT_EQ(FramesAt(rest, {45, 644}), 2);
  EXPECT_EQ(FramesAt(rest, {1018, 644}), 2);
  EXPECT_EQ(FramesAt(rest, {1018, 0}), 2);
  EXPECT_EQ(styles::GetBounceCursors().index, 1);
}

TEST_F(BouncingSlidesTest, APictureThatBecomesReadableMidLapIsLoadedOnTheNextFrame) {
  std::string path = dir.Str() + "/late.bmp";
  pictures.Add(dir.Write("late.bmp", "not yet a picture"));
  for (int i = 0; i < 5; ++i) styles::PaintBouncingSlides(frame, *dc);
  ASSERT_FALSE(sprite);
  ASSERT_TRUE(testsupport::WriteBmp(path, 300, 200, [](int, int) { return kPicture; }));
  styles::PaintBouncingSlides(frame, *dc);
  ASSERT_TRUE(sprite) << "while there is no sprite, every frame loads the picture again";
  EXPECT_EQ(At(45, 35), kPicture);
  EXPECT_EQ(At(45, 34), 0u);
}

TEST_F(BouncingSlidesTest, OnePictureIsMadeAgainAfterEveryLap) {
  AddPicture(300, 200);
  std::vector<Point> drawn = Lap();
  EXPECT_EQ(drawn.size(), 326u);
  EXPECT_FALSE(sprite) << "the sprite goes at the lap's end";
  EXPECT_EQ(styles::GetBounceCursors().index, 0);
  styles::PaintBouncingSlides(frame, *dc);
  EXPECT_TRUE(sprite);
  EXPECT_EQ(At(45, 0), kPicture);
}

TEST_F(BouncingSlidesTest, EachFrameCoversTheWholeClientWithBlackAndTheSprite) {
  AddPicture(300, 200);
  styles::PaintBouncingSlides(frame, *dc);
  EXPECT_EQ(At(0, 0), 0u) << "the credit strip is covered too";
  EXPECT_EQ(At(1023, 767), 0u) << "and the bottom strip";
  EXPECT_EQ(At(45, 0), kPicture);
  EXPECT_EQ(At(344, 199), kPicture);
  EXPECT_EQ(At(345, 199), 0u);
  EXPECT_EQ(At(344, 200), 0u);
  for (int i = 0; i < 10; ++i) styles::PaintBouncingSlides(frame, *dc);
  EXPECT_EQ(At(45, 69), 0u) << "the old position is black again: no trail";
  EXPECT_EQ(At(45, 70), kPicture);
  EXPECT_EQ(At(344, 269), kPicture);
}

TEST_F(BouncingSlidesTest, ThePaintClipDecidesWhatReachesTheTarget) {
  AddPicture(300, 200);
  dc->IntersectClipRect({45, 0, 1024, 708});
  styles::PaintBouncingSlides(frame, *dc);
  EXPECT_EQ(At(44, 100), kBackground);
  EXPECT_EQ(At(500, 708), kBackground);
  EXPECT_EQ(At(45, 0), kPicture);
  EXPECT_EQ(At(1023, 707), 0u);
}

TEST_F(BouncingSlidesTest, APreviewSizedClientGetsAClientSizedBuffer) {
  AddPicture(300, 200);
  frame.clientRect = {0, 0, 200, 150};
  styles::PaintBouncingSlides(frame, *dc);
  EXPECT_EQ(At(0, 149), 0u);
  EXPECT_EQ(At(199, 149), kPicture) << "positions still come from the screen";
  EXPECT_EQ(At(45, 0), kPicture);
  EXPECT_EQ(At(199, 150), kBackground) << "nothing beyond the client";
  EXPECT_EQ(At(200, 0), kBackground);
  EXPECT_EQ(styles::GetBounceCursors().spriteWidth, 300);
}

// Frames that redraw only the sprite's old and new rectangles must leave exactly what a whole
// new frame (black client, sprite on top) leaves, through a lap of each kind of picture, in the
// show window and in a preview, and when the paint's clip changes between frames.
struct RedrawCase {
  const char* name;
  Rect client;
};
void PrintTo(const RedrawCase& c, std::ostream* os) { *os << c.name; }

class BouncingRedrawTest : public BouncingSlidesTest,
                           public ::testing::WithParamInterface<RedrawCase> {};

TEST_P(BouncingRedrawTest, EveryFrameEqualsAWholeRedraw) {
  const Rect client = GetParam().client;
  frame.clientRect = client;
  // Patterned, so that a sprite drawn at a wrong offset shows.
  auto pattern = [](int x, int y) {
    return Color(((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | 0x40);
  };
  AddPattern(300, 200, pattern);
  (void)AddUnusable();
  AddPattern(2000, 1000, pattern);
  AddPattern(979, 100, pattern);
  auto reference = platform::DC::CreateMemory(1024, 768);
  ASSERT_NE(reference, nullptr);
  reference->FillSolidRect({0, 0, 1024, 768}, kBackground);
  const Rect tick{45, 0, client.right, client.bottom - 60};
  std::unique_ptr<platform::Image> lastSprite;
  const int frames = 326 + 466 + 258 + 160 + 20;
  for (int i = 0; i < frames; ++i) {
    // The first paint covers the client; then the frame ticks' rectangle, once interrupted by
    // a paint of another region.
    const Rect clipRect = i == 0 ? client : i == 500 ? Rect{0, 0, 600, 400} : tick;
    const auto at = styles::GetBounceCursors();
    {
      platform::DC paint(dc->GetSurface(), platform::Region(clipRect));
      styles::PaintBouncingSlides(frame, paint);
    }
    // The sprite this frame drew: a lap's last frame drops it after drawing, so the copy from
    // the frame before stands in for it.
    if (sprite) lastSprite = sprite->Clone();
    platform::DC whole(reference->GetSurface(), platform::Region(clipRect));
    whole.FillSolidRect(client, 0);
    if (lastSprite) whole.DrawImage(*lastSprite, lastSprite->Bounds(), {at.x, at.y});
    if (!sprite) lastSprite.reset();
    const platform::Image& got = dc->GetSurface()->Pixels();
    const platform::Image& want = reference->GetSurface()->Pixels();
    // x8r8g8b8: the top byte is no part of the colour.
    for (int y = 0; y < 768; ++y) {
      const uint32_t* a = got.Row(y);
      const uint32_t* b = want.Row(y);
      uint32_t diff = 0;
      for (int x = 0; x < 1024; ++x) diff |= a[x] ^ b[x];
      if ((diff & 0xFFFFFF) == 0) continue;
      int x = 0;
      while (((a[x] ^ b[x]) & 0xFFFFFF) == 0) ++x;
      FAIL() << "frame " << i << " differs from a whole redraw at " << x << "," << y;
    }
  }
  EXPECT_EQ(styles::GetBounceCursors().index, 0) << "all four laps ran";
}

INSTANTIATE_TEST_SUITE_P(Clients, BouncingRedrawTest,
                         ::testing::Values(RedrawCase{"show_window", {0, 0, 1024, 768}},
                                           RedrawCase{"preview", {0, 0, 200, 150}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(COffscreenDC, CopiesTheBufferToTheCoveredRectangleOnDestruction) {
  auto target = platform::DC::CreateMemory(100, 80);
  ASSERT_NE(target, nullptr);
  target->FillSolidRect(target->TargetBounds(), kBackground);
  {
    styles::COffscreenDC offscreen(*target, {10, 20, 60, 50});
    ASSERT_NE(offscreen.Buffer(), nullptr);
    EXPECT_EQ(offscreen.Buffer()->TargetSize(), (platform::Size{50, 30}));
    offscreen.Buffer()->FillSolidRect(0, 0, 5, 5, kPicture);
    EXPECT_EQ(target->GetSurface()->Pixels().PixelColor(10, 20), kBackground)
        << "nothing reaches the target before the end";
  }
  const platform::Image& px = target->GetSurface()->Pixels();
  EXPECT_EQ(px.PixelColor(10, 20), kPicture) << "the buffer's corner lands at the rectangle's";
  EXPECT_EQ(px.PixelColor(14, 24), kPicture);
  EXPECT_EQ(px.PixelColor(15, 25), 0u) << "the rest of the buffer is black";
  EXPECT_EQ(px.PixelColor(59, 49), 0u);
  EXPECT_EQ(px.PixelColor(60, 49), kBackground);
  EXPECT_EQ(px.PixelColor(9, 20), kBackground);
  EXPECT_EQ(px.PixelColor(10, 19), kBackground);
}

TEST(COffscreenDC, AnEmptyRectangleHasNoBufferAndCopiesNothing) {
  auto target = platform::DC::CreateMemory(20, 20);
  ASSERT_NE(target, nullptr);
  target->FillSolidRect(target->TargetBounds(), kBackground);
  {
    styles::COffscreenDC offscreen(*target, {0, 0, 0, 0});
    EXPECT_EQ(offscreen.Buffer(), nullptr);
  }
  EXPECT_EQ(target->GetSurface()->Pixels().PixelColor(0, 0), kBackground);
}

}  // namespace
