// Kaleidoscope on the 800x600 and 1024x768 screens: where the four quarters land, how each is
// mirrored, which colour is see-through, when the style pauses and what a failing picture costs.

#include "styles/Kaleidoscope.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/styles/StepFixture.h"

namespace {

using platform::Color;
using platform::Point;
using platform::Rect;
using steptest::kBackground;
using steptest::kColours;

// Paints one kaleidoscope step at a time into the fixture's DC. The tests read back pixels,
// invalidRect, the recorded sleeps and the two cursors (picture and quarter), which carry an image
// from one step to the next; four successful steps make one image.
class KaleidoscopeTest : public steptest::StepFixture {
 protected:
  void SetUp() override {
    StepFixture::SetUp();
    // The cursors outlive a test, so without this reset a test would begin at whatever picture and
    // quarter the one before it stopped at.
    styles::ResetKaleidoscopeCursorsForTest();
  }

  void Step() { styles::PaintKaleidoscope(frame, *dc); }

  // The pauses of the latest step.
  std::vector<uint32_t> StepPauses() {
    // The sleeps pile up over the whole test, so the old count marks where this step's own begin.
    // The iterators are taken after the step because appending may reallocate the vector.
    size_t before = clock.sleeps.size();
    Step();
    return {clock.sleeps.begin() + long(before), clock.sleeps.end()};
  }
};

// The quarters are in paint order: top-left, top-right, bottom-right, bottom-left. Right and
// bottom are exclusive, and all four meet at one centre point. For 640 x 480 on 1024x768 the fit
// is 444 x 333 and the centre (511, 354), so quarter 0 starts at 511 - 444 = 67 and 354 - 333 =
// 21.
struct QuarterCase {
  int screenW, screenH;
  int pictureW, pictureH;
  Rect quarters[4];
};

void PrintTo(const QuarterCase& c, std::ostream* os) {
  *os << c.pictureW << "x" << c.pictureH << " on " << c.screenW << "x" << c.screenH;
}

class KaleidoscopeQuarters : public KaleidoscopeTest,
                             public ::testing::WithParamInterface<QuarterCase> {};

TEST_P(KaleidoscopeQuarters, PaintsTheQuartersClockwiseAroundTheCentre) {
  const QuarterCase& c = GetParam();
  SetScreen(c.screenW, c.screenH);
  AddPicture(c.pictureW, c.pictureH, kColours[0]);
  // On 1024x768 this is 979 x 708, on 800x600 it is 755 x 540.
  const Rect area{0, 0, c.screenW - 45, c.screenH - 60};
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE("quarter " + std::to_string(q));
    Step();
    ExpectColourAt(c.quarters[q], kColours[0], "the quarter just painted");
    EXPECT_EQ(invalidRect, q < 3 ? c.quarters[q + 1] : area)
        << "the next frame erases the next quarter, or the picture area after the fourth";
    // After the fourth quarter there is no next one, and quarters[4] would read past the array.
    if (q < 3) {
      EXPECT_EQ(At(c.quarters[q + 1].left, c.quarters[q + 1].top), kBackground)
          << "the next quarter is not painted yet";
    }
    // The same colour in the next quarter would hide where this one ends.
    dc->FillSolidRect({0, 0, c.screenW, c.screenH}, kBackground);
  }
}

// Fitted sides are truncated: 445 x 354 gives a height of 354 * 444 / 445 = 353.2, so 353, and the
// upper quarters start at 354 - 353 = 1. On 800x600 the centre is (399, 270), so the unscaled 100
// x 75 picture starts at 299, 195.
INSTANTIATE_TEST_SUITE_P(
    Screens, KaleidoscopeQuarters,
    ::testing::Values(
        // Shrunk into the 444 x 354 quarter box to 444 x 333.
        QuarterCase{
            1024,
            768,
            640,
            480,
            {{67, 21, 511, 354}, {511, 21, 955, 354}, {511, 354, 955, 687}, {67, 354, 511, 687}}},
        // Small enough: never enlarged.
        QuarterCase{
            1024,
            768,
            300,
            300,
            {{211, 54, 511, 354}, {511, 54, 811, 354}, {511, 354, 811, 654}, {211, 354, 511, 654}}},
        // Exactly the box: kept; one column wider: shrunk to 444 x 353.
        QuarterCase{
            1024,
            768,
            444,
            354,
            {{67, 0, 511, 354}, {511, 0, 955, 354}, {511, 354, 955, 708}, {67, 354, 511, 708}}},
        QuarterCase{
            1024,
            768,
            445,
            354,
            {{67, 1, 511, 354}, {511, 1, 955, 354}, {511, 354, 955, 707}, {67, 354, 511, 707}}},
        // Higher than cy = 270: shrunk to 270 x 270.
        QuarterCase{
            800,
            600,
            300,
            300,
            {{129, 0, 399, 270}, {399, 0, 669, 270}, {399, 270, 669, 540}, {129, 270, 399, 540}}},
        QuarterCase{800,
                    600,
                    100,
                    75,
                    {{299, 195, 399, 270},
                     {399, 195, 499, 270},
                     {399, 270, 499, 345},
                     {299, 270, 399, 345}}}));

// A picture of four differently coloured quadrants, 200 x 100 (kept at its size on 1024x768).
constexpr Color kTopLeft = kColours[0], kTopRight = kColours[1], kBottomLeft = kColours[2],
                kBottomRight = kColours[3];
// The splits at 100 and 50 halve the 200 x 100 picture, so each corner has its own colour and four
// corner pixels are enough to tell which way a quarter was flipped.
uint32_t Quadrants(int x, int y) {
  if (y < 50) return x < 100 ? kTopLeft : kTopRight;
  return x < 100 ? kBottomLeft : kBottomRight;
}

// Quarter 1 is flipped left to right, quarter 2 both ways and quarter 3 top to bottom. Relative to
// quarter 0, this swaps the corner colours within each row, then in both directions, then between
// the rows.
struct MirrorCase {
  Rect quarter;
  // The colours at the quarter's top-left, top-right, bottom-left and bottom-right corners.
  Color corners[4];
};

TEST_F(KaleidoscopeTest, MirrorsEachQuarterFromTheUnmirroredPicture) {
  SetScreen(1024, 768);
  AddPattern(200, 100, Quadrants);
  const MirrorCase cases[] = {
      {{311, 254, 511, 354}, {kTopLeft, kTopRight, kBottomLeft, kBottomRight}},
      {{511, 254, 711, 354}, {kTopRight, kTopLeft, kBottomRight, kBottomLeft}},
      {{511, 354, 711, 454}, {kBottomRight, kBottomLeft, kTopRight, kTopLeft}},
      {{311, 354, 511, 454}, {kBottomLeft, kBottomRight, kTopLeft, kTopRight}},
  };
  // The DC is not cleared between the steps, since the symmetry check after the loop needs all
  // four quarters side by side.
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE("quarter " + std::to_string(q));
    Step();
    const MirrorCase& c = cases[q];
    EXPECT_EQ(At(c.quarter.left, c.quarter.top), c.corners[0]);
    EXPECT_EQ(At(c.quarter.right - 1, c.quarter.top), c.corners[1]);
    EXPECT_EQ(At(c.quarter.left, c.quarter.bottom - 1), c.corners[2]);
    EXPECT_EQ(At(c.quarter.right - 1, c.quarter.bottom - 1), c.corners[3]);
  }
  // The whole is symmetric about x = 511 and y = 354.
  for (auto [x, y] : {std::pair{400, 300}, std::pair{320, 260}, std::pair{500, 350}}) {
    // The axes run between pixels: columns 510 and 511 mirror each other, as do rows 353 and 354,
    // so partners add up to 1021 and 707. Column 400 pairs with 621.
    EXPECT_EQ(At(x, y), At(1021 - x, y)) << x << "," << y;
    EXPECT_EQ(At(x, y), At(x, 707 - y)) << x << "," << y;
  }
}

// The key has to come from the picture before it is flipped. The corner pixel of quarter 1 is
// kTopRight after flipping; a key read there would hide the opaque point and paint the keyed one.
TEST_F(KaleidoscopeTest, EveryQuarterKeysOutTheTopLeftColourOfTheUnmirroredPicture) {
  SetScreen(1024, 768);
  AddPattern(200, 100, Quadrants, "quadrants.gif");
  // In each quarter, where the unmirrored top-left quadrant went.
  const Point keyed[] = {{361, 279}, {661, 279}, {661, 429}, {361, 429}};
  // The centre of the picture's top-right quadrant in each quarter, 100 pixels nearer the vertical
  // axis than the keyed point in the same row.
  const Point opaque[] = {{461, 279}, {561, 279}, {561, 429}, {461, 429}};
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE("quarter " + std::to_string(q));
    Step();
    EXPECT_EQ(At(keyed[q].x, keyed[q].y), kBackground) << "the key colour is see-through";
    EXPECT_NE(At(opaque[q].x, opaque[q].y), kBackground) << "the other colours are painted";
  }
}

TEST_F(KaleidoscopeTest, PausesASecondOnlyAfterTheFourthQuarter) {
  SetScreen(1024, 768);
  AddPicture(300, 300, kColours[0]);
  const std::vector<uint32_t> effect = steptest::EffectPauses(5, 20);
  // The hold is appended last, so comparing whole vectors also fixes its place: after the effect's
  // own pauses, not before or among them.
  std::vector<uint32_t> withHold = effect;
  withHold.push_back(1000);
  // A second image shows that the quarter count starts over, as the hold must not come again until
  // that image's own fourth quarter.
  for (int image = 0; image < 2; ++image) {
    for (int q = 0; q < 4; ++q) {
      SCOPED_TRACE("image " + std::to_string(image) + " quarter " + std::to_string(q));
      EXPECT_EQ(StepPauses(), q < 3 ? effect : withHold)
          << "effect values (5, 20); the one-second hold after quarter 3 only";
    }
  }
}

TEST_F(KaleidoscopeTest, PicturesFollowInListOrderAndWrap) {
  SetScreen(1024, 768);
  AddPicture(300, 300, kColours[0]);
  AddPicture(300, 300, kColours[1]);
  AddPicture(300, 300, kColours[2]);
  // Four images from three pictures, so that the last one shows the wrap to the first picture.
  const int expected[] = {0, 1, 2, 0};
  for (int image = 0; image < 4; ++image) {
    SCOPED_TRACE("image " + std::to_string(image));
    for (int q = 0; q < 4; ++q) {
      // Read before the step, the cursor names the quarter about to be painted.
      EXPECT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopeQuarter, q);
      Step();
    }
    // The first pixel of quarter 0 and, below, the last pixel of quarter 2: opposite corners of
    // the finished 600 x 600 image.
    EXPECT_EQ(At(211, 54), kColours[expected[image]]);
    EXPECT_EQ(At(810, 653), kColours[expected[image]]);
    EXPECT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopePicture, (image + 1) % 3);
  }
}

// Pictures that cannot be shown, each placed second in a list of three.
enum class Unshowable { Missing, Undecodable, ZeroSideFit };

void PrintTo(Unshowable u, std::ostream* os) {
  *os << (u == Unshowable::Missing       ? "Missing"
          : u == Unshowable::Undecodable ? "Undecodable"
                                         : "ZeroSideFit");
}

class KaleidoscopeUnshowable : public KaleidoscopeTest,
                               public ::testing::WithParamInterface<Unshowable> {
 protected:
  // Appends one entry that fails in the way the parameter names. The caller adds a good picture
  // before and after it, so the failing one has index 1.
  void AddUnshowable() {
    switch (GetParam()) {
      case Unshowable::Missing: {
        AddPicture(300, 300, kColours[5]);
        // Only the file goes; its path stays in the list, so the step still comes to it.
        std::filesystem::remove(pictures[pictures.size() - 1]);
        break;
      }
      case Unshowable::Undecodable:
        AddUndecodableJpeg(300, 300);
        break;
      case Unshowable::ZeroSideFit:
        AddPicture(8000, 2, kColours[5]);  // 444 x 0 in the quarter box
        break;
    }
  }
};

TEST_P(KaleidoscopeUnshowable, IsSkippedForTheNextPicture) {
  SetScreen(1024, 768);
  AddPicture(300, 300, kColours[0]);
  AddUnshowable();
  AddPicture(300, 300, kColours[2]);
  // A full image of picture 0 brings the cursor to the failing entry and leaves the whole area to
  // be erased.
  for (int q = 0; q < 4; ++q) Step();
  ASSERT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopePicture, 1);
  const Rect whole{0, 0, 979, 708};
  ASSERT_EQ(invalidRect, whole);
  // The erase leaves the area at colour 0, so the row scan below would notice paint from the
  // failing step.
  EraseInvalidRect();
  const size_t sleeps = clock.sleeps.size();
  Step();
  EXPECT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopePicture, 2) << "moved on at once";
  EXPECT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopeQuarter, 0);
  EXPECT_EQ(invalidRect, whole) << "invalidRect never becomes empty";
  EXPECT_EQ(clock.sleeps.size(), sleeps) << "no effect and no pause";
  for (int x = 67; x < 955; x += 37) ASSERT_EQ(At(x, 200), 0u) << "nothing painted at x " << x;
  // A failing picture costs one step without output; the step after it already paints.
  Step();
  ExpectColourAt({211, 54, 511, 354}, kColours[2], "the next picture's quarter 0");
}

INSTANTIATE_TEST_SUITE_P(Pictures, KaleidoscopeUnshowable,
                         ::testing::Values(Unshowable::Missing, Unshowable::Undecodable,
                                           Unshowable::ZeroSideFit),
                         testing::PrintToStringParamName());

TEST_F(KaleidoscopeTest, APictureFailingHalfWayClearsItsQuartersAndMovesOn) {
  SetScreen(1024, 768);
  AddPicture(300, 300, kColours[0]);
  AddPicture(300, 300, kColours[1]);
  const std::string path = pictures[0];
  Step();
  Step();
  ASSERT_EQ(invalidRect, (Rect{511, 354, 811, 654}));
  // Renamed between two quarters, so the first two steps succeed and the third cannot open the
  // file.
  std::filesystem::rename(path, path + ".away");
  const size_t sleeps = clock.sleeps.size();
  Step();
  EXPECT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopePicture, 1);
  EXPECT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopeQuarter, 0);
  // The whole area, not just the next quarter, because two quarters of the abandoned picture are
  // still on the screen.
  EXPECT_EQ(invalidRect, (Rect{0, 0, 979, 708})) << "the half-built image is cleared next";
  EXPECT_EQ(clock.sleeps.size(), sleeps) << "no effect and no pause";
  EraseInvalidRect();
  Step();
  ExpectColourAt({211, 54, 511, 354}, kColours[1], "the next picture starts at quarter 0");
  EXPECT_EQ(At(811, 54), 0u) << "the old quarters are gone";
}

TEST_F(KaleidoscopeTest, ALaterShorterPictureListStartsAgainFromItsFirstPicture) {
  SetScreen(1024, 768);
  for (int i = 0; i < 3; ++i) AddPicture(300, 300, kColours[i]);
  // Eight steps are two full images, which leaves the cursor at picture 2, past the end of the
  // one-entry list that follows.
  for (int s = 0; s < 8; ++s) Step();
  ASSERT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopePicture, 2);
  // The cursors are process-wide; a new window may bring a list of one picture.
  settings::PictureList shorter;
  shorter.Add(pictures[1]);
  frame.pictures = &shorter;
  Step();
  EXPECT_EQ(At(211, 54), kColours[1]);
  // The step that meets the cursor out of range starts over and paints at once: picture 0 stays
  // current and quarter 1 is next.
  EXPECT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopePicture, 0);
  EXPECT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopeQuarter, 1);
}

}  // namespace
