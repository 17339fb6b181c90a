// Bouncing slides through the show window on the headless 1024x768 screen: the first paint
// covers the whole client with the frame buffer, later frames only the style's own rectangle.

#include <gtest/gtest.h>

#include <filesystem>

#include "styles/BouncingSlides.h"
#include "tests/show/ShowFixture.h"

namespace showtest {
namespace {

constexpr platform::Color kPicture = 0x3366CC;

class BouncingWindowTest : public ShowFixture {
 protected:
  void SetUp() override {
    ShowFixture::SetUp();
    styles::ResetBounceCursorsForTest();
    folder = registry.Dir().Str() + "/pictures/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(
        testsupport::WriteBmp(folder + "p0.bmp", 300, 200, [](int, int) { return kPicture; }));
    WriteSettings(folder, /*Bouncing slides*/ 4, /*speed factor 1: 10 ms frames*/ 0);
  }
  std::string folder;
};

TEST_F(BouncingWindowTest, TheSpriteTravelsDownTheLeftSideFrameByFrame) {
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  EXPECT_EQ(Pixel(wnd, 45, 0), kPicture) << "the first frame shows the sprite at (45, 0)";
  EXPECT_EQ(Pixel(wnd, 344, 199), kPicture);
  EXPECT_EQ(Pixel(wnd, 345, 199), 0u);
  auto pixels = backend->WindowPixels(wnd.GetSafeHwnd());
  ASSERT_TRUE(pixels);
  int lit = 0;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 45; ++x) lit += pixels->PixelColor(x, y) != 0;
  EXPECT_EQ(lit, 0) << "the first copy covers the credit strip, so the credit line does not show";
  EXPECT_EQ(Pixel(wnd, 500, 760), 0u) << "and the bottom strip";

  RunFor(15);  // the music tick
  PaintWhite(wnd);
  RunFor(100);  // ten frames, at 20 ms .. 110 ms
  ASSERT_EQ(wnd.paintTimes.size(), 11u);
  EXPECT_EQ(Pixel(wnd, 45, 69), 0u) << "the buffer's black replaces the previous frames";
  EXPECT_EQ(Pixel(wnd, 45, 70), kPicture) << "the eleventh frame draws the sprite at y = 70";
  EXPECT_EQ(Pixel(wnd, 344, 269), kPicture);
  EXPECT_EQ(Pixel(wnd, 1023, 707), 0u);
  EXPECT_EQ(Pixel(wnd, 44, 300), 0xFFFFFFu) << "frame ticks leave the credit strip alone";
  EXPECT_EQ(wnd.invalidRect, platform::Rect{});
  EXPECT_EQ(styles::GetBounceCursors().y, 77);
  EXPECT_TRUE(wnd.sprite) << "the window keeps the sprite between frames";
  wnd.DestroyWindow();
}

}  // namespace
}  // namespace showtest
