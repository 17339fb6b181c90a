// The monitor list as the shows see it, and where each show of several starts.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Monitors.h"
#include "platform/Platform.h"
#include "show/CShowWnd.h"
#include "show/ShowPlace.h"
#include "styles/BouncingSlides.h"
#include "styles/Kaleidoscope.h"
#include "styles/Tiles.h"
#include "styles/Tunnel.h"

namespace {

using platform::Monitor;
using platform::Rect;

Monitor M(int x, int y, int w, int h, bool primary = false) {
  return {Rect::FromXYWH(x, y, w, h), primary, ""};
}

struct ArrangeCase {
  const char* name;
  platform::Size screen;
  std::vector<Monitor> raw;
  std::vector<Rect> expected;
};

void PrintTo(const ArrangeCase& c, std::ostream* os) { *os << c.name; }

class ArrangeTest : public ::testing::TestWithParam<ArrangeCase> {};

TEST_P(ArrangeTest, GivesEachVisibleMonitorOnce) {
  const ArrangeCase& c = GetParam();
  std::vector<Rect> got;
  for (const Monitor& m : platform::ArrangeMonitors(c.raw, c.screen)) got.push_back(m.rect);
  EXPECT_EQ(got, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ArrangeTest,
    ::testing::Values(
        ArrangeCase{"nothing reported: the whole screen", {1024, 768}, {}, {{0, 0, 1024, 768}}},
        ArrangeCase{"different sizes side by side, listed right first",
                    {3200, 1080},
                    {M(1920, 0, 1280, 1024), M(0, 0, 1920, 1080)},
                    {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}},
        ArrangeCase{"the primary comes first wherever it is",
                    {3200, 1080},
                    {M(0, 0, 1920, 1080), M(1920, 0, 1280, 1024, true)},
                    {{1920, 0, 3200, 1024}, {0, 0, 1920, 1080}}},
        ArrangeCase{"one turned to portrait",
                    {3000, 1920},
                    {M(0, 0, 1920, 1080), M(1920, 0, 1080, 1920)},
                    {{0, 0, 1920, 1080}, {1920, 0, 3000, 1920}}},
        ArrangeCase{"a mirror is one monitor",
                    {1920, 1080},
                    {M(0, 0, 1920, 1080), M(0, 0, 1920, 1080)},
                    {{0, 0, 1920, 1080}}},
        ArrangeCase{"a leftover whole-screen entry holding the others is dropped",
                    {3200, 1080},
                    {M(0, 0, 3200, 1080), M(0, 0, 1920, 1080), M(1920, 0, 1280, 1024)},
                    {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}},
        ArrangeCase{"clipped to the screen, and one wholly outside dropped",
                    {2000, 1000},
                    {M(0, 0, 1200, 1000), M(1200, 0, 1280, 1024), M(5000, 0, 800, 600)},
                    {{0, 0, 1200, 1000}, {1200, 0, 2000, 1000}}},
        ArrangeCase{"stacked: top before bottom",
                    {1920, 2160},
                    {M(0, 1080, 1920, 1080), M(0, 0, 1920, 1080)},
                    {{0, 0, 1920, 1080}, {0, 1080, 1920, 2160}}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ShowPlaceTest, ReadsOnlyAWellFormedPlace) {
  struct Case {
    const char* text;
    ShowPlace expected;
  };
  const Case cases[] = {
      {nullptr, {0, 1}}, {"", {0, 1}},     {"1/2", {1, 2}},     {"0/3", {0, 3}},
      {"2/2", {0, 1}},   {"-1/2", {0, 1}}, {"1/0", {0, 1}},     {"1/2x", {0, 1}},
      {"1", {0, 1}},     {"3/65", {0, 1}}, {"63/64", {63, 64}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseShowPlace(c.text), c.expected) << (c.text ? c.text : "(unset)");
  EXPECT_EQ(ParseShowPlace(FormatShowPlace({2, 5}).c_str()), (ShowPlace{2, 5}));
}

TEST(ShowPlaceTest, SpacesTheStartsEvenlyOverTheList) {
  EXPECT_EQ(StartPicture({0, 2}, 6), 0);
  EXPECT_EQ(StartPicture({1, 2}, 6), 3);
  EXPECT_EQ(StartPicture({1, 3}, 10), 3);
  EXPECT_EQ(StartPicture({2, 3}, 10), 6);
  // More shows than pictures: some share a start, none runs past the list.
  EXPECT_EQ(StartPicture({2, 3}, 2), 1);
  EXPECT_EQ(StartPicture({1, 2}, 0), 0);
}

class ApplyPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)platform::InitHeadless({1280, 1024});
    styles::ResetTilesCursorsForTest();
    styles::ResetKaleidoscopeCursorsForTest();
    styles::ResetBounceCursorsForTest();
    styles::ResetTunnelCursorsForTest();
    frameCounter = 0;
    for (int i = 0; i < 9; ++i) wnd.pictures.Add("/pictures/" + std::to_string(i) + ".jpg");
    wnd.showSettings.musicFile = "/music/loop.wav";
  }
  void TearDown() override {
    styles::ResetTilesCursorsForTest();
    styles::ResetKaleidoscopeCursorsForTest();
    styles::ResetBounceCursorsForTest();
    styles::ResetTunnelCursorsForTest();
    frameCounter = 0;
    platform::Shutdown();
  }
  CShowWnd wnd{/*autoDelete=*/false};
};

TEST_F(ApplyPlaceTest, TheOneShowOfOneIsLeftAlone) {
  ApplyShowPlace(wnd, {0, 1});
  EXPECT_EQ(wnd.showSettings.musicFile, "/music/loop.wav");
  EXPECT_EQ(frameCounter, 0);
  EXPECT_EQ(styles::GetTilesCursors().tileGroupEnd, 2);
}

TEST_F(ApplyPlaceTest, TheFirstShowOfSeveralStartsLikeASingleShowButIsSilent) {
  ApplyShowPlace(wnd, {0, 3});
  EXPECT_EQ(wnd.showSettings.musicFile, "") << "the saver plays the one music stream";
  EXPECT_EQ(frameCounter, 0);
  EXPECT_EQ(styles::GetTilesCursors().tileGroupEnd, 2);
  EXPECT_EQ(styles::GetTilesCursors().tilePicture, -1);
  EXPECT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopePicture, 0);
  EXPECT_EQ(styles::GetBounceCursors().index, 0);
  EXPECT_EQ(styles::GetTunnelCursors().picture, 0);
}

TEST_F(ApplyPlaceTest, ALaterShowIsSilentAndStartsAtItsOwnPicture) {
  ApplyShowPlace(wnd, {2, 3});
  EXPECT_EQ(wnd.showSettings.musicFile, "");
  EXPECT_EQ(frameCounter, 6);
  EXPECT_EQ(styles::GetTilesCursors().tileGroupEnd, 8);
  EXPECT_EQ(styles::GetTilesCursors().tilePicture, 5);
  EXPECT_EQ(styles::GetKaleidoscopeCursors().kaleidoscopePicture, 6);
  EXPECT_EQ(styles::GetBounceCursors().index, 6);
  EXPECT_EQ(styles::GetTunnelCursors().picture, 6);
}

TEST_F(ApplyPlaceTest, ALaterShowDrawsOtherRandomNumbersThanTheFirst) {
  // Shows started in the same second are seeded with the same time by the window.
  std::srand(unsigned(platform::Time()));
  std::vector<int> first(8), later(8);
  for (int& v : first) v = std::rand();
  std::srand(unsigned(platform::Time()));
  ApplyShowPlace(wnd, {1, 2});
  for (int& v : later) v = std::rand();
  EXPECT_NE(first, later);
}

TEST_F(ApplyPlaceTest, TilesKeepsAWholeGroupOfThreeInsideTheList) {
  ApplyShowPlace(wnd, {4, 5});  // start 7: a group 7, 8, 9 would run past the list
  EXPECT_EQ(styles::GetTilesCursors().tileGroupEnd, 8);
  EXPECT_EQ(styles::GetTilesCursors().tilePicture, 5);
}

}  // namespace
