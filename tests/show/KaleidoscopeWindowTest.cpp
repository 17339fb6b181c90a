// Kaleidoscope through the show window on the headless 1024x768 screen: quarters accumulate
// because each tick erases only the quarter about to be painted; after the fourth the image
// holds a second and the next frame clears the picture area for the next picture.

#include <gtest/gtest.h>

#include <filesystem>

#include "styles/Kaleidoscope.h"
#include "tests/show/ShowFixture.h"

namespace showtest {
namespace {

constexpr platform::Color kWhite = 0xFFFFFF;
constexpr platform::Color kColours[] = {0xC03030, 0x30C030};

class KaleidoscopeWindowTest : public ShowFixture {
 protected:
  void SetUp() override {
    ShowFixture::SetUp();
    // Other tests in this process ran Kaleidoscope steps too.
    styles::ResetKaleidoscopeCursorsForTest();
    std::string folder = registry.Dir().Str() + "/pictures/";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(testsupport::WriteBmp(folder + "p" + std::to_string(i) + ".bmp", 300, 300,
                                        [i](int, int) { return kColours[i]; }));
    }
    WriteSettings(folder, /*Kaleidoscope*/ 0, /*speed index*/ 0);
  }

  void RunUntilPaints(RecordingShow& wnd, size_t n) {
    for (int i = 0; i < 1000 && wnd.paintTimes.size() < n; ++i) RunFor(10);
    ASSERT_EQ(wnd.paintTimes.size(), n);
  }
};

TEST_F(KaleidoscopeWindowTest, QuartersAccumulateThenTheAreaIsClearedForTheNextPicture) {
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  ASSERT_EQ(wnd.paintTimes.size(), 1u);
  // 300 x 300 keeps its size: quarters around the centre (511, 354).
  EXPECT_EQ(Pixel(wnd, 211, 54), kColours[0]) << "the first frame paints quarter 0";
  EXPECT_EQ(Pixel(wnd, 210, 54), 0u);

  PaintWhite(wnd);
  RunUntilPaints(wnd, 2);
  EXPECT_EQ(Pixel(wnd, 810, 54), kColours[0]) << "quarter 1";
  EXPECT_EQ(Pixel(wnd, 211, 54), kWhite) << "quarter 0 is neither erased nor drawn again";
  RunUntilPaints(wnd, 4);
  EXPECT_EQ(Pixel(wnd, 810, 653), kColours[0]) << "quarter 2";
  EXPECT_EQ(Pixel(wnd, 211, 653), kColours[0]) << "quarter 3";
  EXPECT_EQ(Pixel(wnd, 970, 100), kWhite);

  RunUntilPaints(wnd, 5);
  EXPECT_GE(wnd.paintTimes[4] - wnd.paintTimes[3], wnd.paintTimes[2] - wnd.paintTimes[1] + 1000)
      << "the paint of quarter 3 holds the window thread one second longer";
  EXPECT_EQ(Pixel(wnd, 211, 54), kColours[1]) << "the next picture's quarter 0";
  EXPECT_EQ(Pixel(wnd, 810, 54), 0u) << "the old quarters are erased";
  EXPECT_EQ(Pixel(wnd, 970, 100), 0u) << "the whole picture area is erased";
  EXPECT_EQ(Pixel(wnd, 990, 100), kWhite) << "but not the right-most 45 pixel columns";
  wnd.DestroyWindow();
}

TEST_F(KaleidoscopeWindowTest, APictureThatFitsWithAZeroSideDoesNotStopTheFrames) {
  // 8000 x 2 fits the quarter box as 444 x 0: painting it would leave an empty invalidRect
  // that invalidates nothing, and no paint would ever come again.
  std::string folder = registry.Dir().Str() + "/sliver/";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(testsupport::WriteBmp(folder + "a.bmp", 8000, 2, [](int, int) { return 0x3030C0; }));
  ASSERT_TRUE(
      testsupport::WriteBmp(folder + "b.bmp", 300, 300, [](int, int) { return kColours[1]; }));
  WriteSettings(folder, /*Kaleidoscope*/ 0, /*speed index*/ 0);
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  RunUntilPaints(wnd, 12);
  EXPECT_EQ(Pixel(wnd, 211, 54), kColours[1]) << "the other picture is built";
  for (int x = 0; x < kScreenW; x += 5)
    ASSERT_NE(Pixel(wnd, x, 353), 0x3030C0u) << "no sliver of the thin picture at x " << x;
  wnd.DestroyWindow();
}

}  // namespace
}  // namespace showtest
