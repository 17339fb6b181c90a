#include "styles/Fitting.h"

#include <gtest/gtest.h>

namespace {

struct FitCase {
  int w, h;
  double bw, bh;
  int fw, fh;
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.w << "x" << c.h << " into " << c.bw << "x" << c.bh;
}

class FitIntoBoxTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitIntoBoxTest, GivesTheExpectedSize) {
  const FitCase& c = GetParam();
  styles::FittedSize got = styles::FitIntoBox(c.w, c.h, c.bw, c.bh);
  EXPECT_EQ(got, (styles::FittedSize{c.fw, c.fh}))
      << c.w << "x" << c.h << " into " << c.bw << "x" << c.bh << " gave " << got.width << "x"
      << got.height;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitIntoBoxTest,
    ::testing::Values(
        // Landscape, portrait, and a square that is narrowed again by the height.
        FitCase{400, 300, 200, 200, 200, 150}, FitCase{300, 400, 200, 200, 150, 200},
        FitCase{300, 300, 200, 100, 100, 100},
        // Small pictures grow until they meet a side.
        FitCase{50, 20, 200, 200, 200, 80}, FitCase{100, 75, 188, 180, 188, 141},
        // Tile cells of an 800x600 and a 1024x768 screen.
        FitCase{640, 480, 188, 180, 188, 141}, FitCase{300, 300, 188, 180, 180, 180},
        FitCase{480, 640, 244, 236, 177, 236},
        // Doubled slides too large for a 979x708 area.
        FitCase{1200, 800, 979, 708, 979, 652}, FitCase{400, 800, 979, 708, 354, 708},
        // Sprites for a 979x708 area (box 489x354).
        FitCase{2000, 1000, 489, 354, 489, 244}, FitCase{1000, 2000, 489, 354, 177, 354},
        // Fractional boxes: the comparisons use the real sides, the sides set to the box are
        // truncated.
        FitCase{800, 600, 979, 708, 944, 708},
        FitCase{800, 600, 950.68, 704.8235473632812, 939, 704},
        FitCase{800, 600, 922.36, 701.6470336914062, 922, 691},
        FitCase{800, 600, 44.43999999999994, 603.1764526367188, 44, 33},
        FitCase{600, 800, 979, 708, 531, 708},
        FitCase{600, 800, 967.5151515151515, 686.760009765625, 515, 686},
        FitCase{1600, 1200, 950.68, 722.4705810546875, 950, 713},
        // A sliver becomes zero wide rather than looping or dividing by zero.
        FitCase{1, 1000, 979, 708, 0, 708}));

TEST(GifRule, OnlyALowerCaseGThirdFromTheEndCounts) {
  struct {
    const char* path;
    bool gif;
  } cases[] = {{"/p/a.gif", true}, {"/p/a.GIF", false}, {"/p/a.jpg", false}, {"/p/a.Gif", false},
               {"/p/a.gjp", true}, {"ab", false},       {"", false}};
  for (auto& c : cases) EXPECT_EQ(styles::IsGifPath(c.path), c.gif) << c.path;
}

}  // namespace
