// The text scale: the display's (or the store's) wish for larger text grows the credit line,
// the banner and their strips, and the picture area is what is left.

#include <gtest/gtest.h>

#include "tests/show/ShowFixture.h"

namespace showtest {
namespace {

class TextScaleTest : public ShowFixture {
 protected:
  // The bounding box of the white pixels in r of the window.
  platform::Rect WhiteBox(const CShowWnd& wnd, const platform::Rect& r) {
    auto pixels = backend->WindowPixels(wnd.GetSafeHwnd());
    platform::Rect box{r.right, r.bottom, r.left, r.top};
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        if (!pixels || (pixels->PixelColor(x, y) & 0xFF) < 0xC0) continue;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
               std::max(box.bottom, y + 1)};
      }
    }
    return box;
  }
};

TEST_F(TextScaleTest, StripsAndAreaFollowTheScale) {
  struct Case {
    const char* what;
    double display;      // percent the display asks for
    const char* stored;  // "SSTS", or null
    int scale;
  } cases[] = {
      {"96 dpi", 100, nullptr, 100},
      {"192 dpi", 200, nullptr, 200},
      {"120 dpi rounds to a quarter", 125, nullptr, 125},
      {"less than 96 dpi", 75, nullptr, 100},
      {"the store wins", 200, "150", 150},
      {"the store's 100 on a hi-DPI display", 200, "100", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend->SetTextScalePercent(c.display);
    const std::string folder = AddUndecodablePictures(2);
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + folder +
                       "\"\n\"SSST\"=\"1\"\n" +
                       (c.stored ? std::string("\"SSTS\"=\"") + c.stored + "\"\n" : ""));
    RecordingShow wnd;
    ASSERT_TRUE(CreateTopLevel(wnd));
    const int left = 45 * c.scale / 100, bottom = 60 * c.scale / 100, grid = 22 * c.scale / 100;
    EXPECT_EQ(wnd.Layout().textScale, c.scale);
    EXPECT_EQ(wnd.AreaWidth, kScreenW - left);
    EXPECT_EQ(wnd.AreaHeight, kScreenH - bottom);
    EXPECT_EQ(wnd.bannerY, kScreenH - bottom);
    EXPECT_EQ(wnd.tileWidth, (kScreenW - left) / 4);
    EXPECT_EQ(wnd.invalidRect, (platform::Rect{grid, 0, kScreenW - left + grid, kScreenH}));
    wnd.DestroyWindow();
  }
}

TEST(FittingTextScaleTest, StripsLeaveThreeQuartersOfEachSide) {
  struct Case {
    int asked, width, height, scale;
  } cases[] = {
      {200, 1024, 768, 200}, {400, 3840, 2160, 400}, {400, 1024, 768, 300}, {200, 200, 150, 100},
      {150, 320, 240, 100},  {100, 100, 100, 100},   {50, 1024, 768, 100},  {900, 3840, 2160, 400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FittingTextScale(c.asked, c.width, c.height), c.scale)
        << c.asked << " % in " << c.width << "x" << c.height;
  }
}

// At 192 dpi the credit line is twice as high (its letters run bottom to top, so its width on
// screen) and twice as long, and it stays in its strip, as does the banner in its own.
TEST_F(TextScaleTest, TheCreditLineAndTheBannerDoubleAt192Dpi) {
  platform::Rect credit[2], banner[2];
  for (int i = 0; i < 2; ++i) {
    backend->SetTextScalePercent(i == 0 ? 100 : 200);
    WriteSettings(AddUndecodablePictures(2), /*Tiles*/ 1, 0, "Hello there");
    RecordingShow wnd;
    ASSERT_TRUE(CreateTopLevel(wnd));
    RunFor(1600);  // the first tick, then the banner's steps
    credit[i] = WhiteBox(wnd, {0, 0, wnd.Layout().leftStrip, wnd.AreaHeight});
    banner[i] = WhiteBox(wnd, {0, wnd.AreaHeight, kScreenW, kScreenH});
    ASSERT_FALSE(credit[i].IsEmpty());
    ASSERT_FALSE(banner[i].IsEmpty());
    EXPECT_LE(credit[i].bottom, wnd.AreaHeight);
    wnd.DestroyWindow();
  }
  EXPECT_NEAR(credit[1].Width(), 2 * credit[0].Width(), 2) << "the credit line's height";
  // Hinted advances keep lengths within a few percent of proportional.
  EXPECT_NEAR(credit[1].Height(), 2 * credit[0].Height(), 0.04 * 2 * credit[0].Height())
      << "the credit line's length";
  EXPECT_NEAR(banner[1].Height(), 2 * banner[0].Height(), 4) << "the banner's letters";
  EXPECT_GE(credit[1].left, 2 * credit[0].left - 1) << "the line moves with its strip";
}

}  // namespace
}  // namespace showtest
