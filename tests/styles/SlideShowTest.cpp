// Slide Show and Random slides on a 1024x768 screen (W = 979, H = 708), painted into a memory
// DC under a virtual clock.

#include "styles/SlideShow.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/DC.h"
#include "tests/styles/StepFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Rect;

using steptest::kBackground;
constexpr platform::Color kPicture = 0x3366CC;

class SlideStyleTest : public steptest::StepFixture {
 protected:
  void SetUp() override {
    StepFixture::SetUp();
    SetScreen(1024, 768);
  }

  void AddPicture(int w, int h) { StepFixture::AddPicture(w, h, kPicture); }
  void ExpectPictureAt(const Rect& r) { ExpectColourAt(r, kPicture, "the picture"); }
};

struct SlideCase {
  int w, h;
  Rect expected;
  bool bands;  // at index 0
};

class SlideShowGeometry : public SlideStyleTest, public ::testing::WithParamInterface<SlideCase> {};

TEST_P(SlideShowGeometry, DoublesFitsAndCentres) {
  const SlideCase& c = GetParam();
  AddPicture(c.w, c.h);
  uint64_t t0 = clock.NowMs();
  styles::PaintSlideShow(frame, *dc, 0);
  ExpectPictureAt(c.expected);
  EXPECT_GE(clock.NowMs() - t0, 1000u) << "every shown slide holds for a second";
  if (c.bands) {
    EXPECT_EQ(At(0, 100), 0u) << "band left of the picture";
    EXPECT_EQ(At(c.expected.left - 1, 707), 0u);
    EXPECT_EQ(At(c.expected.right, 0), 0u) << "band right of the picture";
    EXPECT_EQ(At(1023, 707), 0u);
    EXPECT_EQ(At(1023, 708), kBackground) << "the bands stop at the picture area's bottom";
  } else {
    EXPECT_EQ(At(0, 100), kBackground) << "no band fill when the picture nearly fills the area";
  }
  EXPECT_EQ(invalidRect, (Rect{22, 0, 1001, 768})) << "the style leaves invalidRect alone";
}

INSTANTIATE_TEST_SUITE_P(Pictures, SlideShowGeometry,
                         ::testing::Values(SlideCase{300, 200, {212, 154, 812, 554}, true},
                                           SlideCase{600, 400, {22, 28, 1001, 680}, false},
                                           SlideCase{200, 400, {335, 0, 689, 708}, true},
                                           SlideCase{489, 354, {23, 0, 1001, 708}, false}));

TEST_F(SlideStyleTest, BandsOnlyAtIndexZero) {
  AddPicture(300, 200);
  AddPicture(300, 200);
  styles::PaintSlideShow(frame, *dc, 1);
  ExpectPictureAt({212, 154, 812, 554});
  EXPECT_EQ(At(100, 100), kBackground);
}

TEST_F(SlideStyleTest, UnusablePicturesDrawNothingAndDoNotPause) {
  AddUnusable();
  AddUnusable();
  uint64_t t0 = clock.NowMs();
  styles::PaintSlideShow(frame, *dc, 0);
  styles::PaintRandomSlides(frame, *dc);
  EXPECT_EQ(clock.NowMs(), t0);
  EXPECT_EQ(At(500, 300), kBackground);
}

// How many draws a Random slides step takes from the generator, by replaying the sequence.
int DrawsTaken(const std::function<void()>& step) {
  std::srand(1234);
  step();
  int next = std::rand();
  std::srand(1234);
  for (int n = 0; n < 8; ++n) {
    if (std::rand() == next) return n;
  }
  return -1;
}

TEST_F(SlideStyleTest, RandomSlidesDrawsThePictureOnlyWithTwoOrMorePictures) {
  AddPicture(300, 200);
  EXPECT_EQ(DrawsTaken([&] { styles::PaintRandomSlides(frame, *dc); }), 3)
      << "one picture: effect, x and y";
  AddPicture(300, 200);
  EXPECT_EQ(DrawsTaken([&] { styles::PaintRandomSlides(frame, *dc); }), 4)
      << "two pictures: picture, effect, x and y";
  settings::PictureList bad;
  bad.Add(dir.Write("a.jpg", "x"));
  bad.Add(dir.Write("b.jpg", "x"));
  frame.pictures = &bad;
  EXPECT_EQ(DrawsTaken([&] { styles::PaintRandomSlides(frame, *dc); }), 2)
      << "an unusable picture ends the step after the picture and effect draws";
}

TEST_F(SlideStyleTest, RandomSlidesNeverPicksTheLastPicture) {
  for (int i = 0; i < 4; ++i) AddPicture(50, 50);
  AddUnusable();  // the last one: choosing it would draw nothing
  int shown = 0;
  for (int seed = 0; seed < 40; ++seed) {
    std::srand(unsigned(seed));
    uint64_t t0 = clock.NowMs();
    styles::PaintRandomSlides(frame, *dc);
    shown += clock.NowMs() > t0;
  }
  EXPECT_EQ(shown, 40) << "every step shows one of the first four pictures";
}

struct RandomCase {
  int w, h;
  int maxX, maxY;  // inclusive ranges of the top-left corner
  bool movedUp;
};

class RandomSlidesGeometry : public SlideStyleTest,
                             public ::testing::WithParamInterface<RandomCase> {};

TEST_P(RandomSlidesGeometry, PlacesThePictureAtItsOwnSizeAboveTheBannerStrip) {
  const RandomCase& c = GetParam();
  AddPicture(c.w, c.h);
  for (unsigned seed : {1u, 7u, 99u}) {
    dc->FillSolidRect({0, 0, 1024, 768}, kBackground);
    std::srand(seed);
    styles::PaintRandomSlides(frame, *dc);
    // Find the picture's left and bottom edges from the pixels.
    int left = -1;
    for (int x = 0; x < 1024 && left < 0; ++x)
      for (int y = 0; y < 768; y += 4)
        if (At(x, y) == kPicture) {
          left = x;
          break;
        }
    ASSERT_GE(left, 0) << "the picture must be painted";
    EXPECT_LE(left, c.maxX);
    if (c.movedUp) {
      EXPECT_EQ(At(left, 706), kPicture);
      EXPECT_EQ(At(left, 707), kBackground) << "its bottom edge is bannerY - 1 (exclusive)";
      EXPECT_EQ(At(left, 0), kPicture) << "its top lies above the window";
    } else {
      int top = -1;
      for (int y = 0; y < 768 && top < 0; ++y)
        if (At(left, y) == kPicture) top = y;
      EXPECT_LE(top, c.maxY);
      EXPECT_EQ(At(left + c.w - 1, top + c.h - 1), kPicture) << "the picture keeps its size";
      EXPECT_NE(At(left + c.w, top + c.h - 1), kPicture);
      EXPECT_NE(At(left + c.w - 1, top + c.h), kPicture);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RandomSlidesGeometry,
                         ::testing::Values(RandomCase{300, 200, 678, 507, false},
                                           RandomCase{979, 708, 0, 0, false},
                                           RandomCase{1200, 800, 220, 0, true}));

}  // namespace
