// Tunnel on 1024x768 (W = 979, H = 708) and 640x480 (W = 595, H = 420) screens: the step
// geometry with its single-precision height side, the fills, and the steps painted into a
// memory DC of screen size.

#include "styles/Tunnel.h"

#include <gtest/gtest.h>

#include <functional>

#include "imaging/PictureCache.h"
#include "imaging/SourceFile.h"
#include "platform/Clock.h"
#include "platform/DC.h"
#include "tests/styles/StepFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Color;
using platform::Rect;
using styles::FittedSize;
using styles::TunnelFill;

using steptest::kBackground;
constexpr Color kFirst = 0x3366CC;
constexpr Color kSecond = 0xCC6633;

class TunnelTest : public steptest::StepFixture {
 protected:
  void SetUp() override {
    StepFixture::SetUp();
    styles::ResetTunnelCursorsForTest();
    SetScreen(1024, 768);
  }

  void Clear() { dc->FillSolidRect(dc->TargetBounds(), kBackground); }

  void Steps(int count) {
    for (int i = 0; i < count; ++i) styles::PaintTunnel(frame, *dc);
  }

  // The picture covers exactly r (clipped to the DC): inside corners in its colour, the pixels
  // just outside not.
  void ExpectPictureAt(const Rect& r, Color colour) {
    int top = std::max(r.top, 0);
    int bottom = std::min(r.bottom, dc->TargetSize().cy);
    EXPECT_EQ(At(r.left, top), colour) << "top-left inside " << r.left << "," << top;
    EXPECT_EQ(At(r.right - 1, bottom - 1), colour) << "bottom-right inside";
    EXPECT_NE(At(r.left - 1, (top + bottom) / 2), colour) << "left of the picture";
    EXPECT_NE(At(r.right, (top + bottom) / 2), colour) << "right of the picture";
    if (r.top > 0) {
      EXPECT_NE(At(r.left, r.top - 1), colour) << "above the picture";
    }
    if (r.bottom < dc->TargetSize().cy) {
      EXPECT_NE(At(r.left, r.bottom), colour) << "below the picture";
    }
  }
};

// The worked example: an 800x600 picture, then a 600x800 one, neither a GIF.
struct PlanCase {
  const char* name;
  int w, h, k, firstWidth, firstHeight;
  int n;
  double boxW;
  float boxH;
  FittedSize fitted;
  Rect dst;
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class TunnelPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(TunnelPlanTest, StepGeometryIsExact) {
  const PlanCase& c = GetParam();
  styles::TunnelStepPlan p =
      styles::PlanTunnelStep(979, 708, c.w, c.h, c.k, c.firstWidth, c.firstHeight);
  EXPECT_EQ(p.n, c.n);
  EXPECT_EQ(p.boxW, c.boxW);
  EXPECT_EQ(p.boxH, c.boxH);
  EXPECT_EQ(p.fitted, c.fitted) << p.fitted.width << "x" << p.fitted.height;
  EXPECT_EQ(p.dst, c.dst) << p.dst.left << "," << p.dst.top << "," << p.dst.right << ","
                          << p.dst.bottom;
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExample, TunnelPlanTest,
    ::testing::Values(
        PlanCase{"landscape_k0", 800, 600, 0, 0, 0, 33, 979, 708, {944, 708}, {62, 0, 1006, 708}},
        PlanCase{"landscape_k1",
                 800,
                 600,
                 1,
                 944,
                 708,
                 34,
                 950.68,
                 704.8235473632812f,
                 {939, 704},
                 {65, 2, 1004, 706}},
        PlanCase{"landscape_k2",
                 800,
                 600,
                 2,
                 944,
                 708,
                 34,
                 922.36,
                 701.6470336914062f,
                 {922, 691},
                 {73, 8, 995, 699}},
        PlanCase{"landscape_k33",
                 800,
                 600,
                 33,
                 944,
                 708,
                 34,
                 44.43999999999994,
                 603.1764526367188f,
                 {44, 33},
                 {512, 337, 556, 370}},
        PlanCase{
            "portrait_k0", 600, 800, 0, 944, 708, 33, 979, 708, {531, 708}, {269, 0, 800, 708}},
        PlanCase{"portrait_k1",
                 600,
                 800,
                 1,
                 531,
                 708,
                 33,
                 967.5151515151515,
                 686.760009765625f,
                 {515, 686},
                 {277, 11, 792, 697}},
        // Taller than the area: the box height grows past H and the rectangle leaves the area.
        PlanCase{"tall_landscape_k1",
                 1600,
                 1200,
                 1,
                 944,
                 708,
                 34,
                 950.68,
                 722.4705810546875f,
                 {950, 713},
                 {59, -2, 1009, 710}},
        // Squares take the height base; the first step of a 1 x 1000 picture has no width.
        PlanCase{"thin_portrait_k0", 1, 1000, 0, 0, 0, 33, 979, 708, {0, 708}, {534, 0, 534, 708}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TunnelPlan, StepSizesRoundTheHeightSideToSinglePrecision) {
  styles::TunnelStepPlan landscape = styles::PlanTunnelStep(979, 708, 800, 600, 1, 944, 708);
  EXPECT_EQ(landscape.stepW, 944 * 0.03);
  EXPECT_EQ(landscape.stepH, 3.1764705181121826f);
  styles::TunnelStepPlan tall = styles::PlanTunnelStep(979, 708, 1600, 1200, 1, 944, 708);
  EXPECT_EQ(tall.stepH, -14.470588684082031f);
  styles::TunnelStepPlan portrait = styles::PlanTunnelStep(979, 708, 600, 800, 1, 531, 708);
  EXPECT_EQ(portrait.stepH, 21.239999771118164f);
  EXPECT_EQ(portrait.stepW, 379.0 / 33);
}

TEST(TunnelPlan, SinglePrecisionDecidesASquarePictureOnASmallScreen) {
  // 640x480: every square has a first-step height of 420, so stepH = single(12.6) and n = 33.
  styles::TunnelStepPlan p = styles::PlanTunnelStep(595, 420, 300, 300, 25, 420, 420);
  EXPECT_EQ(p.n, 33);
  EXPECT_EQ(p.stepH, 12.600000381469727f);
  EXPECT_EQ(p.boxH, 104.99999237060547f);
  EXPECT_EQ(p.fitted, (FittedSize{104, 104})) << "double arithmetic would give 105 x 105";
  EXPECT_EQ(p.dst, (Rect{290, 158, 394, 262}));
}

TEST(TunnelPlan, AFirstStepWidthOfZeroFallsBackToTheAreaWidth) {
  styles::TunnelStepPlan p = styles::PlanTunnelStep(979, 708, 800, 600, 0, 0, 708);
  EXPECT_EQ(p.stepW, 979 * 0.03);
  EXPECT_EQ(p.n, 33);
}

struct FillCase {
  const char* name;
  bool gif;
  FittedSize fitted;
  int firstWidth, firstHeight;
  std::vector<TunnelFill> fills;
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class TunnelFillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(TunnelFillTest, FirstStepFillsAsXYWidthHeight) {
  const FillCase& c = GetParam();
  EXPECT_EQ(styles::TunnelFirstStepFills(979, 708, c.gif, c.fitted, c.firstWidth, c.firstHeight),
            c.fills);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TunnelFillTest,
    ::testing::Values(
        FillCase{"first_of_run", false, {944, 708}, 0, 0, {}},
        FillCase{"narrower", false, {531, 708}, 944, 708, {{45, 0, 413, 708}, {611, 0, 1024, 708}}},
        FillCase{"lower", false, {979, 244}, 944, 708, {{45, 0, 1024, 464}, {45, 244, 1024, 708}}},
        FillCase{
            "both",
            false,
            {400, 300},
            944,
            708,
            {{45, 0, 544, 708}, {480, 0, 1024, 708}, {45, 0, 1024, 408}, {45, 300, 1024, 708}}},
        FillCase{"wider_and_taller", false, {944, 708}, 531, 708, {}},
        FillCase{"gif_first_of_run", true, {944, 708}, 0, 0, {{45, 0, 979, 708}}},
        FillCase{"gif_after_larger", true, {531, 708}, 944, 708, {{45, 0, 979, 708}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TunnelTest, WorkedExamplePaintsEveryStepAtItsRectangle) {
  AddPicture(800, 600, kFirst);
  AddPicture(600, 800, kSecond);

  Steps(1);
  ExpectPictureAt({62, 0, 1006, 708}, kFirst);
  EXPECT_EQ(At(61, 300), kBackground) << "the first picture of a run gets no fill";
  EXPECT_EQ(At(1006, 300), kBackground);
  auto c = styles::GetTunnelCursors();
  EXPECT_EQ(c.step, 1);
  EXPECT_EQ(c.firstWidth, 944);
  EXPECT_EQ(c.firstHeight, 708);

  // Clearing between steps shows what each step adds on its own.
  Clear();
  Steps(1);
  ExpectPictureAt({65, 2, 1004, 706}, kFirst);
  Clear();
  Steps(1);
  ExpectPictureAt({73, 8, 995, 699}, kFirst);
  EXPECT_EQ(invalidRect, (Rect{22, 0, 1001, 768})) << "unchanged until the picture ends";

  Steps(30);  // k = 3 .. 32
  EXPECT_EQ(styles::GetTunnelCursors().step, 33);
  EXPECT_EQ(invalidRect, (Rect{22, 0, 1001, 768}));

  // The last step (k = 33 of n = 34) paints at (512, 337, 556, 370), then blacks out
  // (20, 0, 979, 708), which covers it.
  Clear();
  Steps(1);
  EXPECT_EQ(At(19, 300), kBackground);
  EXPECT_EQ(At(20, 0), 0u);
  EXPECT_EQ(At(530, 350), 0u);
  EXPECT_EQ(At(998, 707), 0u);
  EXPECT_EQ(At(999, 300), kBackground) << "the column from W + 20 to W + 45 is left as it was";
  EXPECT_EQ(At(998, 708), kBackground);
  EXPECT_EQ(invalidRect, (Rect{0, 0, 1024, 708}));
  c = styles::GetTunnelCursors();
  EXPECT_EQ(c.step, 0);
  EXPECT_EQ(c.picture, 1);

  // The portrait picture's first step: two fills before painting, from the stored 944 x 708.
  Clear();
  Steps(1);
  ExpectPictureAt({269, 0, 800, 708}, kSecond);
  EXPECT_EQ(At(44, 300), kBackground);
  EXPECT_EQ(At(45, 300), 0u);
  EXPECT_EQ(At(268, 707), 0u);
  EXPECT_EQ(At(800, 0), 0u);
  EXPECT_EQ(At(1023, 707), 0u);
  EXPECT_EQ(At(500, 708), kBackground) << "the fills end at the area's bottom";
  c = styles::GetTunnelCursors();
  EXPECT_EQ(c.firstWidth, 531);
  EXPECT_EQ(c.firstHeight, 708);

  Clear();
  Steps(1);
  ExpectPictureAt({277, 11, 792, 697}, kSecond);
  EXPECT_EQ(At(270, 300), kBackground) << "later steps paint no fills";
}

TEST_F(TunnelTest, AListOfOnePictureRestartsItWithItsOwnBase) {
  AddPicture(800, 600, kFirst);
  Steps(34);
  auto c = styles::GetTunnelCursors();
  EXPECT_EQ(c.step, 0);
  EXPECT_EQ(c.picture, 0);
  Clear();
  Steps(1);
  ExpectPictureAt({62, 0, 1006, 708}, kFirst);
  EXPECT_EQ(At(50, 300), kBackground) << "its own size stored: nothing to fill";
  Steps(33);
  EXPECT_EQ(styles::GetTunnelCursors().step, 0) << "34 steps again";
}

TEST_F(TunnelTest, SinglePrecisionOnASmallScreen) {
  SetScreen(640, 480);
  AddPicture(300, 300, kFirst);
  Steps(25);
  Clear();
  Steps(1);  // k = 25
  ExpectPictureAt({290, 158, 394, 262}, kFirst);
  Steps(7);
  auto c = styles::GetTunnelCursors();
  EXPECT_EQ(c.step, 0) << "n = 33";
  EXPECT_EQ(invalidRect, (Rect{0, 0, 640, 420}));
}

TEST_F(TunnelTest, ALandscapeTallerThanTheAreaReachesPastItAndIsClipped) {
  AddPicture(1600, 1200, kFirst);
  Steps(1);
  Clear();
  Steps(1);
  // The destination is (59, -2, 1009, 710); the painter places the 950 x 713 picture at its
  // top-left corner, so it ends one row lower than the rectangle.
  ExpectPictureAt({59, -2, 1009, 711}, kFirst);
  EXPECT_EQ(At(500, 0), kFirst) << "the rows above the DC are clipped";
  EXPECT_EQ(At(500, 710), kFirst) << "the picture reaches below the area";
}

TEST_F(TunnelTest, AGifFirstStepBlanksTheAreaAndPaintsThroughItsTransparentColour) {
  // Left half in the top-left colour, which the GIF rule makes see-through.
  AddPattern(
      800, 600, [](int x, int) { return x < 400 ? kSecond : kFirst; }, "first.gif");
  Steps(1);
  EXPECT_EQ(At(44, 300), kBackground);
  EXPECT_EQ(At(45, 300), 0u) << "the fill (45, 0, W, H) runs beside the picture";
  EXPECT_EQ(At(1010, 707), 0u);
  EXPECT_EQ(At(500, 708), kBackground);
  EXPECT_EQ(At(200, 300), 0u) << "the transparent half shows the fill";
  EXPECT_EQ(At(900, 300), kFirst);
  auto c = styles::GetTunnelCursors();
  EXPECT_EQ(c.firstWidth, 944) << "a GIF stores its first-step size too";
  EXPECT_EQ(c.firstHeight, 708);
}

TEST_F(TunnelTest, AnUpperCaseGifNameGetsTheOrdinaryFills) {
  AddPicture(800, 600, kFirst, "FIRST.GIF");
  Steps(1);
  EXPECT_EQ(At(50, 300), kBackground);
  ExpectPictureAt({62, 0, 1006, 708}, kFirst);
}

TEST_F(TunnelTest, AFailingPictureIsSkippedWithoutDrawing) {
  AddPicture(800, 600, kFirst);
  pictures.Add(dir.Write("broken.jpg", "not a picture"));
  AddUndecodableJpeg(800, 600);
  Steps(34);
  auto before = styles::GetTunnelCursors();
  ASSERT_EQ(before.picture, 1);
  Clear();
  invalidRect = {1, 2, 3, 4};
  Steps(1);
  EXPECT_EQ(styles::GetTunnelCursors().picture, 2) << "the unreadable file is left behind";
  EXPECT_EQ(styles::GetTunnelCursors().step, 0);
  Steps(1);
  auto after = styles::GetTunnelCursors();
  EXPECT_EQ(after.picture, 0) << "so is the file whose data does not decode";
  EXPECT_EQ(after.step, 0);
  EXPECT_EQ(after.firstWidth, 944);
  EXPECT_EQ(after.firstHeight, 708);
  EXPECT_EQ(invalidRect, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(dc->DirtyRect(), (Rect{0, 0, 1024, 768})) << "only the test's own clear was drawn";
  EXPECT_EQ(At(500, 300), kBackground);
}

TEST_F(TunnelTest, AOneByThousandPictureHasNoWidthAndLeavesTheWidthBaseAtZero) {
  AddPicture(1, 1000, kFirst);
  AddPicture(800, 600, kSecond);
  Steps(1);
  auto c = styles::GetTunnelCursors();
  EXPECT_EQ(c.firstWidth, 0);
  EXPECT_EQ(c.firstHeight, 708);
  for (int x = 0; x < 1024; x += 1)
    if (At(x, 300) != kBackground) ADD_FAILURE() << "nothing is painted at width 0, x " << x;
  Steps(32);  // n = trunc(708 / single(21.24)) = 33
  c = styles::GetTunnelCursors();
  EXPECT_EQ(c.step, 0);
  EXPECT_EQ(c.picture, 1);
  EXPECT_EQ(c.firstWidth, 0);
  // The landscape picture's first step takes W as its base; it fits the whole area as always.
  Clear();
  Steps(1);
  ExpectPictureAt({62, 0, 1006, 708}, kSecond);
  EXPECT_EQ(At(50, 300), kBackground) << "no width fill: the stored width 0 is not larger";
}

// A landscape photo taller than the area: the box grows in height while it narrows, so the
// second step is larger than the first. The first step decodes at the scale the largest step
// needs, and the lap shares that one decode (a quarter-scale decode would serve the first step
// only, and the second would decode again at half scale).
TEST_F(TunnelTest, APictureWhoseStepsGrowIsDecodedOnceForItsLap) {
  SetScreen(640, 480);
  // A quarter of 2240 x 1680 is exactly the first step's 560 x 420.
  const std::string path = dir.Write(
      "tall.jpg", fixtures::JpegBytes(2240, 1680, [](int x, int y) { return (x ^ y) & 0xFF; }));
  pictures.Add(path);
  const FittedSize largest = styles::TunnelLapLargest(595, 420, 2240, 1680, 0, 0);
  const FittedSize first = styles::PlanTunnelStep(595, 420, 2240, 1680, 0, 0, 0).fitted;
  ASSERT_EQ(first, (FittedSize{560, 420}));
  ASSERT_GT(largest.height, 420) << "the case needs a lap whose steps outgrow the first";

  imaging::SourceFile file;
  ASSERT_TRUE(file.Open(path));
  imaging::CachedPicture entry;
  Steps(1);
  ASSERT_TRUE(imaging::PictureCache::Instance().Find(path, file.Id(), entry));
  EXPECT_EQ(entry.eighths, 4);
  EXPECT_GE(entry.pixels->Width(), largest.width);
  EXPECT_GE(entry.pixels->Height(), largest.height);
  const platform::Image* decoded = entry.pixels.get();
  for (int k = 1; k < 8; ++k) {
    Steps(1);
    ASSERT_TRUE(imaging::PictureCache::Instance().Find(path, file.Id(), entry));
    EXPECT_EQ(entry.pixels.get(), decoded) << "step " << k << " decoded again";
  }
}

}  // namespace

namespace {

// A step painted into a window's surface, as the paint's DC does: the effect presents what it
// reveals, and the end of the paint adds only what nobody presented yet, never the whole
// region again.
TEST_F(TunnelTest, APaintPresentsTheStepItDrewAndNotTheWholeRegionAgain) {
  AddPicture(800, 600, kFirst);
  AddPicture(600, 800, kSecond);
  std::vector<Rect> presents;
  auto surface = dc->GetSurface();
  surface->SetPresenter([&](const platform::Image&, const Rect& r) { presents.push_back(r); });
  struct Case {
    int steps;     // steps painted before the one looked at
    Rect drawn;    // everything the step draws, fills included
    size_t atEnd;  // presents the end of the paint adds
  };
  // The first picture's second step; its last one, whose black-out after the effect is left for
  // the end of the paint; the second picture's first step, whose fills go out with the effect's
  // first present.
  for (const Case& c : {Case{1, {65, 2, 1004, 706}, 0}, Case{31, {20, 0, 999, 708}, 1},
                        Case{0, {45, 0, 1024, 708}, 0}}) {
    {
      platform::DC quiet(surface, platform::Region({0, 0, 1024, 768}));
      for (int i = 0; i < c.steps; ++i) styles::PaintTunnel(frame, quiet);
    }
    surface->Flush();
    presents.clear();
    platform::DC paint(surface, platform::Region({0, 0, 1024, 708}));
    styles::PaintTunnel(frame, paint);
    const size_t byEffect = presents.size();
    ASSERT_GT(byEffect, 0u) << "the effect presents as it reveals";
    surface->Flush();  // what the paint does at its end
    Rect all;
    for (const Rect& r : presents) {
      EXPECT_TRUE(r.Intersected(c.drawn) == r) << "only what the step drew is presented";
      all = all.IsEmpty() ? r
                          : Rect{std::min(all.left, r.left), std::min(all.top, r.top),
                                 std::max(all.right, r.right), std::max(all.bottom, r.bottom)};
    }
    EXPECT_EQ(all, c.drawn) << "all of it";
    EXPECT_EQ(presents.size(), byEffect + c.atEnd) << "nothing presented twice at the end";
  }
  surface->SetPresenter(nullptr);
}

}  // namespace
