// Slide Show and Random slides on a 1024x768 screen (W = 979, H = 708), painted into a memory
// DC under a virtual clock.

#include "styles/SlideShow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "imaging/Imaging.h"
#include "platform/Clock.h"
#include "platform/DC.h"
#include "tests/imaging/Fixtures.h"
#include "tests/styles/StepFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Rect;

using steptest::kBackground;
// It has to differ from kBackground and from the 0 of the bands, or the pixel checks could not
// tell picture, band and untouched area apart.
constexpr platform::Color kPicture = 0x3366CC;

class SlideStyleTest : public steptest::StepFixture {
 protected:
  void SetUp() override {
    StepFixture::SetUp();
    SetScreen(1024, 768);
  }

  // Hides the fixture's three-argument version to fix the colour. Tests that need a colour of
  // their own call StepFixture::AddPicture by its full name.
  void AddPicture(int w, int h) { StepFixture::AddPicture(w, h, kPicture); }
  void ExpectPictureAt(const Rect& r) { ExpectColourAt(r, kPicture, "the picture"); }
};

// The picture is doubled, shrunk to fit 979 x 708 if it is then too large, and centred across the
// full 1024 columns and the 708 rows. So 300 x 200 becomes 600 x 400 at (1024 - 600) / 2 = 212 and
// (708 - 400) / 2 = 154.
struct SlideCase {
  int w, h;
  Rect expected;
  bool bands;  // at index 0
};

void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class SlideShowGeometry : public SlideStyleTest, public ::testing::WithParamInterface<SlideCase> {};

TEST_P(SlideShowGeometry, DoublesFitsAndCentres) {
  const SlideCase& c = GetParam();
  AddPicture(c.w, c.h);
  uint64_t t0 = clock.NowMs();
  styles::PaintSlideShow(frame, *dc, 0);
  ExpectPictureAt(c.expected);
  // A lower bound, since the effect's own pauses come on top of the hold.
  EXPECT_GE(clock.NowMs() - t0, 1000u) << "every shown slide holds for a second";
  if (c.bands) {
    EXPECT_EQ(At(0, 100), 0u) << "band left of the picture";
    // Right is exclusive, so expected.left - 1 and expected.right are the columns touching the
    // picture. Together with columns 0 and 1023 they show that each band runs from the screen edge
    // up to the picture.
    EXPECT_EQ(At(c.expected.left - 1, 707), 0u);
    EXPECT_EQ(At(c.expected.right, 0), 0u) << "band right of the picture";
    EXPECT_EQ(At(1023, 707), 0u);
    EXPECT_EQ(At(1023, 708), kBackground) << "the bands stop at the picture area's bottom";
  } else {
    EXPECT_EQ(At(0, 100), kBackground) << "no band fill when the picture nearly fills the area";
  }
  EXPECT_EQ(invalidRect, (Rect{22, 0, 1001, 768})) << "the style leaves invalidRect alone";
}

// 600 x 400 doubles to 1200 x 800 and shrinks to 979 x 652, at left 22 and top 28. 489 x 354
// doubles to 978 x 708, which fits as it is and starts at 23.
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
  // This point is left of the picture's edge at 212; at index 0 the same picture would have a band
  // here.
  EXPECT_EQ(At(100, 100), kBackground);
}

TEST_F(SlideStyleTest, UnusablePicturesDrawNothingAndDoNotPause) {
  // Both entries are unusable, so whichever one Random slides picks, it has nothing to show.
  AddUnusable();
  AddUnusable();
  uint64_t t0 = clock.NowMs();
  styles::PaintSlideShow(frame, *dc, 0);
  styles::PaintRandomSlides(frame, *dc);
  EXPECT_EQ(clock.NowMs(), t0);
  EXPECT_EQ(At(500, 300), kBackground);
}

// Pictures that load but cannot be shown count as unusable: no drawing, no hold.
TEST_F(SlideStyleTest, PicturesThatCannotBeShownDrawNothingAndDoNotPause) {
  AddUndecodableJpeg(300, 200);
  // Fitted to a width of 979 the height is 2 * 979 / 8000 = 0.24, which is cut to 0.
  StepFixture::AddPicture(8000, 2, kPicture);  // fits the area with a zero height
  for (int index = 0; index < 2; ++index) {
    SCOPED_TRACE(index == 0 ? "undecodable data" : "zero-side fit");
    // With a list of one, index 0 and the random pick both land on the picture under test, and
    // index 0 is where a band fill could appear.
    settings::PictureList one;
    one.Add(pictures[size_t(index)]);
    frame.pictures = &one;
    styles::PaintSlideShow(frame, *dc, 0);
    styles::PaintRandomSlides(frame, *dc);
    EXPECT_TRUE(clock.sleeps.empty()) << "no effect and no hold";
    for (int y = 0; y < 708; y += 7) ASSERT_EQ(At(500, y), kBackground) << "at y " << y;
    ASSERT_EQ(At(0, 0), kBackground) << "no band fill";
  }
  // The list named one ends with each pass of the loop, so the frame must not go on pointing at
  // it.
  frame.pictures = &pictures;
}

// How many draws a Random slides step takes from the generator, by replaying the sequence. The
// next step's first draw may already be taken (to name its picture ahead): it is still the
// next value the style reads.
int DrawsTaken(const std::function<void()>& step) {
  std::srand(1234);
  styles::ForgetRandomSlidesDraw();
  step();
  int next = styles::RandomSlidesDraw();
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
  // Both files hold a single byte that is no picture. The offsets depend on the shown size, so
  // without a picture x and y are not drawn.
  settings::PictureList bad;
  bad.Add(dir.Write("a.jpg", "x"));
  bad.Add(dir.Write("b.jpg", "x"));
  frame.pictures = &bad;
  EXPECT_EQ(DrawsTaken([&] { styles::PaintRandomSlides(frame, *dc); }), 2)
      << "an unusable picture ends the step after the picture and effect draws";
}

TEST_F(SlideStyleTest, RandomSlidesDrawsFromAllThePictures) {
  for (int n : {2, 5}) {
    SCOPED_TRACE("pictures: " + std::to_string(n));
    pictures = {};
    for (int i = 0; i < n; ++i) StepFixture::AddPicture(50, 50, steptest::kColours[i]);
    std::vector<bool> seen(size_t(n), false);
    for (unsigned seed = 0; seed < 60; ++seed) {
      std::srand(seed);
      const int expected = std::rand() % n;
      dc->FillSolidRect({0, 0, 1024, 768}, kBackground);
      std::srand(seed);
      styles::ForgetRandomSlidesDraw();
      styles::PaintRandomSlides(frame, *dc);
      int shown = -1;
      for (int y = 0; y < 708 && shown < 0; y += 10)
        for (int x = 0; x < 1001 && shown < 0; x += 10)
          for (int i = 0; i < n; ++i)
            if (At(x, y) == steptest::kColours[i]) shown = i;
      ASSERT_EQ(shown, expected) << "seed " << seed << ": the first draw mod n picks the picture";
      seen[size_t(shown)] = true;
    }
    EXPECT_TRUE(seen.back()) << "the last picture is shown too";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), n);
  }
}

// An offset runs from 0 to the free space less one: 300 x 200 leaves 679 and 508, so the maxima
// are 678 and 507. With no space left it is 0.
struct RandomCase {
  int w, h;
  int shownW, shownH;  // after fitting a picture larger than the area on either side
  int maxX, maxY;      // inclusive ranges of the top-left corner
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class RandomSlidesGeometry : public SlideStyleTest,
                             public ::testing::WithParamInterface<RandomCase> {};

TEST_P(RandomSlidesGeometry, ShowsThePictureWholeInsideTheArea) {
  const RandomCase& c = GetParam();
  AddPicture(c.w, c.h);
  for (unsigned seed : {1u, 7u, 99u, 2024u, 31337u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The same draws as the step: the effect, then x and y from the space left.
    std::srand(seed);
    styles::ForgetRandomSlidesDraw();
    (void)std::rand();
    const int x = styles::RandomOffset(979, c.shownW);
    const int y = styles::RandomOffset(708, c.shownH);
    EXPECT_LE(x, c.maxX);
    EXPECT_LE(y, c.maxY);
    dc->FillSolidRect({0, 0, 1024, 768}, kBackground);
    std::srand(seed);
    styles::ForgetRandomSlidesDraw();
    styles::PaintRandomSlides(frame, *dc);
    // Clipped to invalidRect, as every frame tick clips the paint: nothing left of x = 22.
    const Rect shown = Rect::FromXYWH(x, y, c.shownW, c.shownH).Intersected(invalidRect);
    ExpectColourAt(shown, kPicture, "the whole picture from x = 22 on");
    EXPECT_EQ(At(21, y), kBackground) << "the credit strip keeps nothing of it";
  }
}

// 1200 x 800 is shrunk to 979 x 652, which leaves no room across and 56 rows below, so y is at
// most 55.
INSTANTIATE_TEST_SUITE_P(
    Pictures, RandomSlidesGeometry,
    ::testing::Values(RandomCase{300, 200, 300, 200, 678, 507},  // fits: its own size
                      RandomCase{979, 708, 979, 708, 0, 0},      // exactly the area
                      RandomCase{1200, 800, 979, 652, 0, 55},    // too large both ways
                      RandomCase{800, 1200, 472, 708, 506, 0},   // too high
                      RandomCase{1000, 500, 979, 489, 0, 218},   // too wide only
                      RandomCase{500, 800, 442, 708, 536, 0}));  // too high only

TEST_F(SlideStyleTest, RandomSlidesFitsABigPhotoThroughTheScaledDecode) {
  // A 4000 x 3000 JPEG shown at 944 x 708 needs a quarter-scale decode, never the full one.
  const std::string path =
      dir.Write("big.jpg", fixtures::JpegBytes(4000, 3000, [](int, int) { return kPicture; }));
  pictures.Add(path);
  imaging::ClearPictureCache();
  std::srand(5);
  styles::ForgetRandomSlidesDraw();
  styles::PaintRandomSlides(frame, *dc);
  EXPECT_EQ(clock.sleeps.back(), 1000u) << "the picture is shown and held";
  EXPECT_LE(imaging::PictureCache::Instance().Bytes(), size_t(1000) * 750 * 4)
      << "no decode larger than the quarter scale is kept";
  imaging::ClearPictureCache();
}

}  // namespace
