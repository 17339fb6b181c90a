// What the user sees at every present of the show window, on the headless screen: everything
// the window thread drew is shown no later than its next wait, so the erase to black is on the
// screen before the next picture's first step, and no present ever shows the previous picture
// next to (or blended into) the next one in the styles that keep nothing between frames.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/show/ShowFixture.h"

namespace showtest {
namespace {

constexpr platform::Color kRed = 0xFF0000;
constexpr platform::Color kGreen = 0x00FF00;

struct PresentCase {
  const char* name;
  int style;
  int redW, redH;  // the list's first picture
  int greenW, greenH;
};

void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }

class ShownFrames : public ShowFixture, public ::testing::WithParamInterface<PresentCase> {
 protected:
  // Counted at every present: pixels of the red picture, of the green one, and of a mix of the
  // two (white text has blue in it and counts as neither).
  struct Seen {
    int presents = 0;
    int bothPictures = 0;
    int mixed = 0;
    int wholeArea = 0;
    int redOnly = 0;
    int greenOnly = 0;
  };
};

TEST_P(ShownFrames, NoPresentShowsThePreviousPictureBesideTheNext) {
  const PresentCase& c = GetParam();
  const std::string folder = registry.Dir().Str() + "/pictures/";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(
      testsupport::WriteBmp(folder + "a.bmp", c.redW, c.redH, [](int, int) { return kRed; }));
  ASSERT_TRUE(
      testsupport::WriteBmp(folder + "b.bmp", c.greenW, c.greenH, [](int, int) { return kGreen; }));
  WriteSettings(folder, c.style, /*speed index*/ 0);
  const int areaPixels = (kScreenW - 45) * (kScreenH - 60);
  Seen seen;
  backend->SetPresentObserver(
      [&](platform::WindowId, const platform::Image& shown, const platform::Rect& presented) {
        ++seen.presents;
        if (int64_t(presented.Width()) * presented.Height() >= areaPixels) ++seen.wholeArea;
        bool red = false, green = false;
        for (int y = 0; y < shown.Height(); y += 3) {
          const uint32_t* row = shown.Row(y);
          for (int x = 0; x < shown.Width(); x += 3) {
            const uint32_t p = row[x] & 0xFFFFFF;
            const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (b != 0) continue;
            if (r && g) {
              ++seen.mixed;
            } else if (r) {
              red = true;
            } else if (g) {
              green = true;
            }
          }
        }
        seen.bothPictures += red && green;
        seen.redOnly += red && !green;
        seen.greenOnly += green && !red;
      });
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  RunFor(20000);
  backend->SetPresentObserver(nullptr);
  const size_t paints = wnd.paintTimes.size();
  wnd.DestroyWindow();

  ASSERT_GE(paints, 5u) << "the show must run several frames";
  EXPECT_GT(seen.redOnly, 0) << "the red picture is shown";
  EXPECT_GT(seen.greenOnly, 0) << "the green picture is shown";
  EXPECT_EQ(seen.bothPictures, 0) << "presents showing both pictures at once, of " << seen.presents;
  EXPECT_EQ(seen.mixed, 0) << "pixels mixing the two pictures";
  EXPECT_LE(seen.wholeArea, int(paints)) << "at most one present of the whole area per frame";
}

INSTANTIATE_TEST_SUITE_P(Styles, ShownFrames,
                         ::testing::Values(
                             // A portrait after a landscape, and the other way round.
                             PresentCase{"SlideShow", 2, 300, 200, 150, 300},
                             PresentCase{"SlideShowSmallAfterLarge", 2, 480, 350, 100, 80},
                             PresentCase{"RandomSlides", 3, 300, 200, 250, 250}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace showtest
