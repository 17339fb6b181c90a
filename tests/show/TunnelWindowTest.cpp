// Tunnel through the show window on the headless 1024x768 screen: nothing is erased, the
// steps of the first picture are clipped to the window's initial invalidRect, and the next
// picture begins over the whole area.

#include <gtest/gtest.h>

#include <filesystem>

#include "styles/Tunnel.h"
#include "tests/show/ShowFixture.h"

namespace showtest {
namespace {

constexpr platform::Color kFirst = 0x3366CC;
constexpr platform::Color kSecond = 0xCC6633;
constexpr platform::Color kWhite = 0xFFFFFF;

class TunnelWindowTest : public ShowFixture {
 protected:
  void SetUp() override {
    ShowFixture::SetUp();
    styles::ResetTunnelCursorsForTest();
    std::string folder = registry.Dir().Str() + "/pictures/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(testsupport::WriteBmp(folder + "a.bmp", 800, 600, [](int, int) { return kFirst; }));
    ASSERT_TRUE(
        testsupport::WriteBmp(folder + "b.bmp", 600, 800, [](int, int) { return kSecond; }));
    WriteSettings(folder, /*Tunnel*/ 5, /*speed factor 1: 50 ms steps*/ 0);
  }
};

TEST_F(TunnelWindowTest, StepsAccumulateUntilThePictureEndsThenTheNextBegins) {
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  ASSERT_EQ(wnd.pictures.size(), 2u);
  EXPECT_EQ(Pixel(wnd, 62, 0), kFirst) << "the first step paints at creation";
  EXPECT_EQ(Pixel(wnd, 1005, 707), kFirst);

  RunFor(75);  // the music tick
  PaintWhite(wnd);
  RunFor(50);  // step 1, painted (65, 2, 1004, 706) but clipped to (22, 0, 1001, 768)
  EXPECT_EQ(Pixel(wnd, 65, 2), kFirst);
  EXPECT_EQ(Pixel(wnd, 1000, 705), kFirst);
  EXPECT_EQ(Pixel(wnd, 1001, 300), kWhite) << "columns right of W + 22 are outside the paint";
  EXPECT_EQ(Pixel(wnd, 64, 300), kWhite) << "nothing is erased around the step";

  RunFor(1600);  // steps 2 .. 33; the last one ends with the black fill (20, 0, 979, 708)
  auto c = styles::GetTunnelCursors();
  EXPECT_EQ(c.step, 0);
  EXPECT_EQ(c.picture, 1);
  EXPECT_EQ(Pixel(wnd, 22, 300), 0u);
  EXPECT_EQ(Pixel(wnd, 998, 300), 0u);
  EXPECT_EQ(Pixel(wnd, 999, 300), kFirst) << "the end fill stops at x = W + 20";
  EXPECT_EQ(Pixel(wnd, 1002, 300), kWhite);
  EXPECT_EQ(wnd.invalidRect, (platform::Rect{0, 0, 1024, 708}));

  RunFor(50);  // the portrait picture's first step, over the whole area
  EXPECT_EQ(Pixel(wnd, 269, 0), kSecond);
  EXPECT_EQ(Pixel(wnd, 799, 707), kSecond);
  EXPECT_EQ(Pixel(wnd, 1002, 300), 0u) << "its fills reach the right edge now";
  EXPECT_EQ(Pixel(wnd, 999, 300), 0u);
  EXPECT_EQ(Pixel(wnd, 45, 300), 0u);
  EXPECT_EQ(styles::GetTunnelCursors().firstWidth, 531);
  wnd.DestroyWindow();
}

}  // namespace
}  // namespace showtest
