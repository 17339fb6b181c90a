// Tiles through the show window on the headless 1024x768 screen: the cells build up tick by
// tick because each tick erases only the cell about to be painted, until a full grid clears all.

#include <gtest/gtest.h>

#include "styles/Tiles.h"
#include "tests/show/ShowFixture.h"

namespace showtest {
namespace {

constexpr platform::Color kWhite = 0xFFFFFF;
constexpr platform::Color kColours[] = {0xC03030, 0x30C030, 0x3030C0};
// 1024x768: cells of 244 x 236 from x = 22; the grid ends at x = 998.
constexpr int kCellW = 244;
constexpr int kCellH = 236;
// A picture as high as a cell but narrower keeps the cell's right 44 columns black.
constexpr int kPictureW = 200;

class TilesWindowTest : public ShowFixture {
 protected:
  void SetUp() override {
    ShowFixture::SetUp();
    // Other tests in this process ran Tiles steps too.
    styles::ResetTilesCursorsForTest();
    std::string folder = registry.Dir().Str() + "/pictures/";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(testsupport::WriteBmp(folder + "p" + std::to_string(i) + ".bmp", kPictureW,
                                        kCellH, [i](int, int) { return kColours[i]; }));
    }
    WriteSettings(folder, /*Tiles*/ 1, /*speed index*/ 0);
  }

  // Runs the show until it has painted n frames in all, within a bound of virtual time.
  void RunUntilPaints(RecordingShow& wnd, size_t n) {
    for (int i = 0; i < 1000 && wnd.paintTimes.size() < n; ++i) RunFor(50);
    ASSERT_EQ(wnd.paintTimes.size(), n);
  }

  static int CellLeft(int k) { return 22 + kCellW * (k % 4); }
  static int CellTop(int k) { return kCellH * (k / 4); }
};

TEST_F(TilesWindowTest, CellsAccumulateUntilAFullGridClearsTheScreen) {
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  ASSERT_EQ(wnd.paintTimes.size(), 1u);
  EXPECT_EQ(Pixel(wnd, 22, 0), kColours[0]) << "the first frame fills cell (0, 0)";
  EXPECT_EQ(wnd.invalidRect, (platform::Rect{266, 0, 510, 236}));

  PaintWhite(wnd);
  RunUntilPaints(wnd, 2);
  EXPECT_EQ(Pixel(wnd, CellLeft(1), 0), kColours[1]) << "the second frame fills cell (1, 0)";
  EXPECT_EQ(Pixel(wnd, CellLeft(1) + kPictureW, 10), 0u) << "the rest of its cell is erased";
  EXPECT_EQ(Pixel(wnd, CellLeft(0), 0), kWhite) << "the cell before is neither erased nor drawn";
  EXPECT_EQ(Pixel(wnd, CellLeft(0) + kPictureW, 10), kWhite);
  EXPECT_EQ(Pixel(wnd, CellLeft(2), 0), kWhite) << "the next cell is not erased yet";

  RunUntilPaints(wnd, 12);
  for (int k = 1; k < 12; ++k) {
    EXPECT_EQ(Pixel(wnd, CellLeft(k), CellTop(k)), kColours[k % 3]) << "cell " << k;
    EXPECT_EQ(Pixel(wnd, CellLeft(k) + kPictureW + 10, CellTop(k) + 10), 0u) << "cell " << k;
  }
  EXPECT_EQ(Pixel(wnd, 1010, 100), kWhite) << "right of the grid nothing was erased yet";
  EXPECT_EQ(wnd.invalidRect, (platform::Rect{0, 0, 1024, 768}));

  RunUntilPaints(wnd, 13);
  EXPECT_EQ(Pixel(wnd, 1010, 100), 0u) << "the frame after a full grid erases the whole screen";
  EXPECT_EQ(Pixel(wnd, 40, 300), 0u) << "the credit strip included";
  EXPECT_EQ(Pixel(wnd, CellLeft(1), 0), 0u);
  EXPECT_EQ(Pixel(wnd, CellLeft(0), 0), kColours[0]) << "and the next grid begins in cell (0, 0)";
  wnd.DestroyWindow();
}

}  // namespace
}  // namespace showtest
