// Captions: what they say for each set of flags, where their band goes, and that each style
// draws one (or none) in its picture's rectangle once the transition is over.

#include "styles/Caption.h"

#include <gtest/gtest.h>

#include "imaging/Imaging.h"
#include "settings/ShowSettings.h"
#include "styles/BouncingSlides.h"
#include "styles/Kaleidoscope.h"
#include "styles/SlideShow.h"
#include "styles/Tiles.h"
#include "styles/Tunnel.h"
#include "tests/imaging/Fixtures.h"
#include "tests/styles/StepFixture.h"

namespace {

using platform::Rect;

constexpr platform::Color kPicture = 0x3366CC;

TEST(CaptionTextTest, FlagsPickThePartsInOrder) {
  imaging::PhotoInfo info;
  info.taken = {2019, 7, 14};
  info.exifDescription = "Harbour at dusk";
  const std::string path = "/home/ann/Pictures/Holiday 2019/IMG_0042.JPG";
  struct Case {
    int flags;
    std::string text;
  };
  const std::string dot = " \xC2\xB7 ";
  const Case cases[] = {
      {0, ""},
      {1, "14 July 2019"},
      {2, "Holiday 2019"},
      {4, "IMG_0042"},
      {8, "Harbour at dusk"},
      {5, "14 July 2019" + dot + "IMG_0042"},
      {15, "14 July 2019" + dot + "Holiday 2019" + dot + "IMG_0042" + dot + "Harbour at dusk"},
      {16 | 2, "Holiday 2019"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(styles::CaptionText(c.flags, path, info), c.text);
  }
  // Parts the picture lacks are left out, with their separators.
  EXPECT_EQ(styles::CaptionText(1 | 4 | 8, "/p/.hidden", imaging::PhotoInfo{}), ".hidden");
  EXPECT_EQ(styles::CaptionText(1 | 8, path, imaging::PhotoInfo{}), "");
  EXPECT_EQ(styles::CaptionText(2 | 4, "/a.b.jpg", info), "a.b") << "a file in the root folder";
  imaging::PhotoInfo lines;
  lines.xmpDescription = "Two\nlines\tand a tab";
  EXPECT_EQ(styles::CaptionText(8, path, lines), "Two lines and a tab") << "one line";
}

class CaptionFixture : public steptest::StepFixture {
 protected:
  void SetUp() override {
    StepFixture::SetUp();
    SetScreen(1024, 768);
    dc->FillSolidRect({0, 0, 1024, 768}, 0);  // as the show erases: nothing bright but text
    platform::FontDesc desc;
    desc.height = 18;
    font = platform::Font::Create(desc);
    ASSERT_NE(font, nullptr);
    frame.captionFlags = settings::CaptionDate | settings::CaptionDescription;
    frame.captionFont = font.get();
    imaging::ClearPictureCache();
    styles::ResetTilesCursorsForTest();
    styles::ResetKaleidoscopeCursorsForTest();
    styles::ResetTunnelCursorsForTest();
    styles::ResetBounceCursorsForTest();
  }

  // A flat photo with a date and a description in its EXIF header.
  void AddPhoto(int w, int h) {
    fixtures::JpegLayout layout;
    layout.app1 = {fixtures::ExifPayload({"2019:07:14 15:30:00", "Harbour at dusk", ""})};
    pictures.Add(dir.Write("photo" + std::to_string(pictures.size()) + ".jpg",
                           fixtures::JpegBytes(
                               w, h, [](int, int) { return kPicture; }, layout)));
  }

  // How the pixels of r compare with the flat picture: darkened (the band), bright (the text).
  struct Look {
    int darkened = 0;
    int bright = 0;
    int other = 0;
  };
  Look LookAt(const platform::Image& image, const Rect& r) const {
    Look look;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        const platform::Color c = image.PixelColor(x, y);
        const int red = int(c >> 16 & 0xFF), blue = int(c & 0xFF);
        if (red + int(c >> 8 & 0xFF) > 400) {
          ++look.bright;
        } else if (blue < 0xCC - 40 && blue > 8) {
          ++look.darkened;
        } else {
          ++look.other;
        }
      }
    }
    return look;
  }
  Look LookAt(const Rect& r) const { return LookAt(dc->GetSurface()->Pixels(), r); }

  // The band of picture as drawn: a darkened strip with text at picture's bottom, the picture
  // itself just above it, and no caption pixels anywhere during the transition.
  void ExpectCaptionAt(const Rect& picture, const std::string& what) {
    SCOPED_TRACE(what);
    const Rect band = styles::CaptionBand(frame, picture);
    ASSERT_FALSE(band.IsEmpty());
    EXPECT_EQ(band.bottom, std::min(picture.bottom, frame.areaHeight));
    EXPECT_GE(band.left, 45) << "never over the credit strip";
    EXPECT_LT(band.Height(), picture.Height() / 2);
    const Look look = LookAt(band);
    EXPECT_GT(look.darkened, band.Width() * band.Height() / 2) << "a translucent band";
    EXPECT_GT(look.bright, 50) << "white text on it";
    const platform::Color above = At(band.left + 2, band.top - 1);
    EXPECT_NEAR(int(above & 0xFF), int(kPicture & 0xFF), 4) << "the picture above the band";
    EXPECT_NEAR(int(above >> 16), int(kPicture >> 16), 4) << "the picture above the band";
  }

  // During every pause of an effect (not the style's one-second hold), nothing of a caption
  // may show yet.
  void WatchTransitions(const Rect& where = {0, 0, 1024, 768}) {
    clock.onSleep = [this, where](uint32_t ms) {
      if (ms >= 1000) return;
      EXPECT_EQ(LookAt(where).bright, 0) << "caption drawn during a transition";
    };
  }

  std::unique_ptr<platform::Font> font;
};

TEST_F(CaptionFixture, SlideShowAfterItsTransition) {
  AddPhoto(300, 200);
  WatchTransitions();
  styles::PaintSlideShow(frame, *dc, 0);
  ExpectCaptionAt({212, 154, 812, 554}, "the doubled picture");
}

TEST_F(CaptionFixture, RandomSlidesNotOverTheCreditStrip) {
  AddPhoto(979, 708);  // placed at (0, 0): its left edge lies under the credit strip
  WatchTransitions();
  styles::PaintRandomSlides(frame, *dc);
  ExpectCaptionAt({0, 0, 979, 708}, "a picture filling the area");
  EXPECT_EQ(LookAt({0, 600, 45, 708}).bright, 0) << "no text in the credit strip";
}

TEST_F(CaptionFixture, TilesEveryCell) {
  AddPhoto(640, 480);
  // Cells of 244 x 236; the picture fits as 244 x 183 at each cell's top-left corner.
  WatchTransitions({22, 0, 266, 236});
  styles::PaintTiles(frame, *dc);
  EraseInvalidRect();
  WatchTransitions({266, 0, 510, 236});
  styles::PaintTiles(frame, *dc);
  ExpectCaptionAt({22, 0, 266, 183}, "cell (0, 0)");
  ExpectCaptionAt({266, 0, 510, 183}, "cell (1, 0)");
}

TEST_F(CaptionFixture, KaleidoscopeNone) {
  AddPhoto(640, 480);
  for (int quarter = 0; quarter < 4; ++quarter) styles::PaintKaleidoscope(frame, *dc);
  EXPECT_EQ(LookAt({0, 0, 1024, 768}).bright, 0) << "its quarters are mirrored: no caption";
}

TEST_F(CaptionFixture, TunnelFirstStepAndKeptThroughTheLap) {
  AddPhoto(800, 600);
  WatchTransitions();
  styles::PaintTunnel(frame, *dc);
  const Rect first{62, 0, 1006, 708};
  ExpectCaptionAt(first, "the first step");
  const Rect band = styles::CaptionBand(frame, first);
  const Look before = LookAt(band);
  for (int step = 1; step < 10; ++step) styles::PaintTunnel(frame, *dc);
  const Look after = LookAt(band);
  EXPECT_EQ(after.bright, before.bright) << "the later steps leave the caption alone";
  EXPECT_EQ(after.darkened, before.darkened);
}

TEST_F(CaptionFixture, BouncingSlidesInsideTheSprite) {
  AddPhoto(300, 200);
  std::unique_ptr<platform::Image> sprite;
  frame.sprite = &sprite;
  styles::PaintBouncingSlides(frame, *dc);
  ASSERT_NE(sprite, nullptr);
  const Look look = LookAt(*sprite, {0, 150, 300, 200});
  EXPECT_GT(look.bright, 50) << "the caption is part of the sprite and moves with it";
  EXPECT_EQ(LookAt(*sprite, {0, 0, 300, 100}).bright, 0) << "at its bottom only";
}

TEST_F(CaptionFixture, BandRules) {
  const int line = styles::CaptionBand(frame, {100, 0, 500, 400}).Height();
  ASSERT_GT(line, 0);
  struct Case {
    const char* what;
    Rect picture;
    Rect band;  // empty: none
  };
  const Case cases[] = {
      {"inside the area", {100, 0, 500, 400}, {100, 400 - line, 500, 400}},
      {"reaching into the banner strip", {100, 300, 500, 800}, {100, 708 - line, 500, 708}},
      {"under the credit strip", {0, 0, 300, 300}, {45, 300 - line, 300, 300}},
      {"exactly two lines high", {100, 0, 500, 2 * line}, {100, line, 500, 2 * line}},
      {"lower than two lines", {100, 0, 500, 2 * line - 1}, {}},
      {"outside the area", {0, 710, 300, 768}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(styles::CaptionBand(frame, c.picture), c.band);
  }
  frame.captionFlags = 0;
  EXPECT_TRUE(styles::CaptionBand(frame, {100, 0, 500, 400}).IsEmpty()) << "captions off";
}

}  // namespace
