// Tiles on the 800x600 and 1024x768 screens: where each cell lies, which picture each cell
// shows, what a picture that does not load costs, and what the next frame is left to erase.

#include "styles/Tiles.h"

#include <gtest/gtest.h>

#include "tests/styles/StepFixture.h"

namespace {

using platform::Rect;
using steptest::kBackground;
using steptest::kColours;

class TilesTest : public steptest::StepFixture {
 protected:
  void SetUp() override {
    StepFixture::SetUp();
    styles::ResetTilesCursorsForTest();
  }

  // One frame as the show runs it: the tick erases invalidRect, then the paint runs a step.
  void Frame() {
    EraseInvalidRect();
    styles::PaintTiles(frame, *dc);
  }

  Rect Cell(int column, int row) const {
    int left = frame.tileWidth * column + 22;
    int top = frame.tileHeight * row;
    return {left, top, left + frame.tileWidth, top + frame.tileHeight};
  }

  // The picture whose colour stands at (x, y), or -1.
  int PictureAt(int x, int y) const {
    for (int i = 0; i < int(std::size(kColours)); ++i)
      if (At(x, y) == kColours[i]) return i;
    return -1;
  }
};

struct FirstCellCase {
  int screenW, screenH;
  int pictureW, pictureH;
  Rect painted;
  Rect nextCell;
};

void PrintTo(const FirstCellCase& c, std::ostream* os) {
  *os << c.pictureW << "x" << c.pictureH << " on " << c.screenW << "x" << c.screenH;
}

class TilesFirstCell : public TilesTest, public ::testing::WithParamInterface<FirstCellCase> {};

TEST_P(TilesFirstCell, FitsThePictureIntoTheTopLeftCornerOfCellZero) {
  const FirstCellCase& c = GetParam();
  SetScreen(c.screenW, c.screenH);
  AddPicture(c.pictureW, c.pictureH, kColours[0]);
  Frame();
  ExpectColourAt(c.painted, kColours[0], "the fitted picture");
  if (c.painted.right < Cell(0, 0).right) {
    EXPECT_EQ(At(c.painted.right, 0), 0u) << "the rest of the cell stays as the tick erased it";
  }
  if (c.painted.bottom < Cell(0, 0).bottom) {
    EXPECT_EQ(At(22, c.painted.bottom), 0u) << "the rest of the cell stays as the tick erased it";
  }
  EXPECT_EQ(invalidRect, c.nextCell) << "the next frame erases the next cell";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, TilesFirstCell,
    ::testing::Values(FirstCellCase{800, 600, 640, 480, {22, 0, 210, 141}, {210, 0, 398, 180}},
                      // Smaller than a cell: enlarged until it meets the cell's width.
                      FirstCellCase{800, 600, 100, 75, {22, 0, 210, 141}, {210, 0, 398, 180}},
                      FirstCellCase{800, 600, 300, 300, {22, 0, 202, 180}, {210, 0, 398, 180}},
                      // Leaves the right 67 pixel columns of the 244-wide cell black.
                      FirstCellCase{1024, 768, 480, 640, {22, 0, 199, 236}, {266, 0, 510, 236}},
                      FirstCellCase{1024, 768, 640, 480, {22, 0, 266, 183}, {266, 0, 510, 236}}));

struct GridCase {
  int screenW, screenH;
  int lefts[4];
  int tops[3];
  int cellW, cellH;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.screenW << "x" << c.screenH; }

class TilesGrid : public TilesTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(TilesGrid, FillsTheTwelveCellsRowByRowThenLeavesTheWholeScreenToErase) {
  const GridCase& c = GetParam();
  SetScreen(c.screenW, c.screenH);
  // Pictures of exactly the cell's size fill their cells; three colours keep neighbours apart.
  for (int i = 0; i < 3; ++i) AddPicture(c.cellW, c.cellH, kColours[i]);
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE("cell " + std::to_string(k));
    Rect cell = Rect::FromXYWH(c.lefts[k % 4], c.tops[k / 4], c.cellW, c.cellH);
    Frame();
    ExpectColourAt(cell, kColours[k % 3], "the painted cell");
    if (k < 11) {
      Rect next = Rect::FromXYWH(c.lefts[(k + 1) % 4], c.tops[(k + 1) / 4], c.cellW, c.cellH);
      EXPECT_EQ(invalidRect, next);
    } else {
      EXPECT_EQ(invalidRect, (Rect{0, 0, c.screenW, c.screenH})) << "a full grid erases it all";
    }
  }
  EXPECT_EQ(PictureAt(c.lefts[3] + c.cellW, 10), -1) << "no cell right of the grid";
  EXPECT_EQ(PictureAt(100, c.tops[2] + c.cellH), -1) << "no cell below the grid";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, TilesGrid,
    ::testing::Values(GridCase{800, 600, {22, 210, 398, 586}, {0, 180, 360}, 188, 180},
                      GridCase{1024, 768, {22, 266, 510, 754}, {0, 236, 472}, 244, 236}));

struct OrderCase {
  int count;
  // Per grid, the picture in each of the twelve cells, row by row.
  std::vector<std::string> grids;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.count << " pictures"; }

class TilesOrder : public TilesTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(TilesOrder, ShowsOneWindowOfThreePicturesPerGrid) {
  const OrderCase& c = GetParam();
  SetScreen(800, 600);
  for (int i = 0; i < c.count; ++i) AddPicture(188, 180, kColours[i]);
  for (size_t g = 0; g < c.grids.size(); ++g) {
    std::string shown;
    for (int k = 0; k < 12; ++k) {
      styles::TilesCursors before = styles::GetTilesCursors();
      Frame();
      Rect cell = Cell(before.tileColumn, before.tileRow);
      int picture = PictureAt(cell.left, cell.top);
      shown += picture < 0 ? '?' : char('0' + picture);
    }
    EXPECT_EQ(shown, c.grids[g]) << "grid " << g << " with " << c.count << " pictures";
  }
}

const std::string kFirst = "012012012012";
const std::string kSecond = "345345345345";
const std::string kThird = "678678678678";
const std::string kOnlyZero = "000000000000";

INSTANTIATE_TEST_SUITE_P(
    Counts, TilesOrder,
    ::testing::Values(OrderCase{1, {kOnlyZero, kOnlyZero}}, OrderCase{2, {kOnlyZero, kOnlyZero}},
                      OrderCase{3, {kFirst, kFirst}}, OrderCase{4, {kFirst, kFirst}},
                      OrderCase{5, {kFirst, kFirst}}, OrderCase{6, {kFirst, kSecond, kFirst}},
                      OrderCase{7, {kFirst, kSecond, kFirst}},
                      OrderCase{9, {kFirst, kSecond, kThird, kFirst}}));

// Pictures that cannot be shown: a file that does not load, data that does not decode behind a
// valid header, and a picture whose fit into the cell has a zero side.
enum class Unshowable { Unreadable, Undecodable, ZeroSideFit };

void PrintTo(Unshowable u, std::ostream* os) {
  *os << (u == Unshowable::Unreadable    ? "Unreadable"
          : u == Unshowable::Undecodable ? "Undecodable"
                                         : "ZeroSideFit");
}

class TilesUnshowable : public TilesTest, public ::testing::WithParamInterface<Unshowable> {};

TEST_P(TilesUnshowable, CostsAFrameAndKeepsTheCell) {
  SetScreen(800, 600);
  AddPicture(188, 180, kColours[0]);
  switch (GetParam()) {
    case Unshowable::Unreadable:
      AddUnusable();
      break;
    case Unshowable::Undecodable:
      AddUndecodableJpeg(188, 180);
      break;
    case Unshowable::ZeroSideFit:
      AddPicture(8000, 2, kColours[5]);  // 188 x 0 in the cell
      break;
  }
  AddPicture(188, 180, kColours[2]);

  Frame();
  ASSERT_EQ(PictureAt(22, 0), 0);
  const Rect cellOne = Cell(1, 0);
  ASSERT_EQ(invalidRect, cellOne);

  size_t sleepsBefore = clock.sleeps.size();
  Frame();
  styles::TilesCursors afterFailure = styles::GetTilesCursors();
  EXPECT_EQ(afterFailure.tilePicture, 1) << "the failing picture's turn is used up";
  EXPECT_EQ(afterFailure.tileColumn, 1);
  EXPECT_EQ(afterFailure.tileRow, 0);
  EXPECT_EQ(invalidRect, cellOne) << "the next frame erases the same cell again";
  EXPECT_EQ(At(cellOne.left, cellOne.top), 0u) << "nothing is painted";
  EXPECT_EQ(clock.sleeps.size(), sleepsBefore) << "no effect runs";

  Frame();
  EXPECT_EQ(PictureAt(cellOne.left, cellOne.top), 2) << "the next picture takes the same cell";

  // Two of every three steps paint, so the grid fills after eighteen steps.
  for (int step = 4; step <= 17; ++step) Frame();
  EXPECT_EQ(styles::GetTilesCursors().tileRow, 2);
  EXPECT_EQ(styles::GetTilesCursors().tileColumn, 3);
  Frame();
  EXPECT_EQ(invalidRect, (Rect{0, 0, 800, 600}));
  EXPECT_EQ(styles::GetTilesCursors().tileGroupEnd, 5);
  EXPECT_EQ(PictureAt(Cell(3, 2).left, Cell(3, 2).top), 2);
}

INSTANTIATE_TEST_SUITE_P(Pictures, TilesUnshowable,
                         ::testing::Values(Unshowable::Unreadable, Unshowable::Undecodable,
                                           Unshowable::ZeroSideFit));

TEST_F(TilesTest, AfterAGridWithAFailureTheNextStepsBeginInThePreviousWindow) {
  SetScreen(800, 600);
  for (int i = 0; i < 6; ++i) {
    if (i == 2) {
      AddUnusable();
    } else {
      AddPicture(188, 180, kColours[i]);
    }
  }
  // Pictures 0 and 1 fill the first grid in seventeen steps, ending on picture 1.
  for (int step = 1; step <= 17; ++step) Frame();
  ASSERT_EQ(invalidRect, (Rect{0, 0, 800, 600}));
  ASSERT_EQ(styles::GetTilesCursors().tilePicture, 1);

  std::vector<int> chosen;
  for (int step = 18; step <= 22; ++step) {
    Frame();
    chosen.push_back(styles::GetTilesCursors().tilePicture);
    if (step == 18) {
      EXPECT_EQ(invalidRect, (Rect{0, 0, 800, 600})) << "the failure keeps the full erase";
      EXPECT_EQ(At(22, 0), 0u);
    }
    if (step == 19) {
      EXPECT_EQ(PictureAt(22, 0), 3) << "the new grid's first cell";
    }
  }
  EXPECT_EQ(chosen, (std::vector<int>{2, 3, 4, 5, 3}));
}

TEST_F(TilesTest, WhenNoPictureOfTheWindowLoadsNothingMoves) {
  SetScreen(800, 600);
  AddUnusable();
  AddPicture(188, 180, kColours[1]);  // never chosen with fewer than three pictures
  const Rect initial = invalidRect;
  for (int step = 0; step < 5; ++step) styles::PaintTiles(frame, *dc);
  styles::TilesCursors c = styles::GetTilesCursors();
  EXPECT_EQ(c.tilePicture, 0);
  EXPECT_EQ(c.tileGroupEnd, 2);
  EXPECT_EQ(c.tileColumn, 0);
  EXPECT_EQ(c.tileRow, 0);
  EXPECT_EQ(invalidRect, initial);
  EXPECT_EQ(At(22, 0), kBackground);
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(TilesTest, AStepPausesOnlyForItsEffect) {
  SetScreen(1024, 768);
  AddPicture(640, 480, kColours[0]);
  styles::PaintTiles(frame, *dc);
  EXPECT_EQ(clock.sleeps, steptest::EffectPauses(10, 10))
      << "effect values (10, 10) and no pause of the style's own";
}

TEST_F(TilesTest, ResizesPlainlyWithoutBlendingColours) {
  SetScreen(800, 600);
  // One-pixel stripes: a smooth resize would mix them, a plain one keeps only the two colours.
  AddPattern(640, 480, [](int x, int) { return x % 2 ? kColours[0] : kColours[1]; });
  styles::PaintTiles(frame, *dc);
  int others = 0;
  for (int y = 0; y < 141; ++y)
    for (int x = 22; x < 210; ++x) others += At(x, y) != kColours[0] && At(x, y) != kColours[1];
  EXPECT_EQ(others, 0) << "pixels of blended colour in the 188x141 cell picture";
}

struct TransparencyCase {
  std::string name;
  bool seeThrough;
};

void PrintTo(const TransparencyCase& c, std::ostream* os) { *os << c.name; }

class TilesTransparency : public TilesTest,
                          public ::testing::WithParamInterface<TransparencyCase> {};

TEST_P(TilesTransparency, ALowerCaseGifNameKeysOutTheTopLeftColour) {
  const TransparencyCase& c = GetParam();
  SetScreen(800, 600);
  const platform::Color key = kColours[4];
  // The key colour at the top-left corner and again inside the picture.
  AddPattern(
      188, 180,
      [&](int x, int y) {
        bool corner = x < 10 && y < 10;
        bool inside = x >= 100 && x < 110 && y >= 100 && y < 110;
        return corner || inside ? key : kColours[0];
      },
      c.name);
  Frame();
  platform::Color expectedKeyArea = c.seeThrough ? 0 : key;
  EXPECT_EQ(At(22 + 5, 5), expectedKeyArea) << c.name;
  EXPECT_EQ(At(22 + 105, 105), expectedKeyArea) << c.name;
  EXPECT_EQ(At(22 + 50, 50), kColours[0]) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Names, TilesTransparency,
                         ::testing::Values(TransparencyCase{"key.gif", true},
                                           TransparencyCase{"key.GIF", false},
                                           TransparencyCase{"key.bmp", false}));

}  // namespace
