// GIF transparency through every style that resizes: the key colour is decided on the picture's
// own pixels and carried through the resize as alpha, so the picture's edges blend with what
// lies below and no pixel of the key colour, whole or mixed, reaches the target.

#include <gtest/gtest.h>

#include <cstdlib>

#include "styles/Kaleidoscope.h"
#include "styles/SlideShow.h"
#include "styles/Tiles.h"
#include "styles/Tunnel.h"
#include "tests/styles/StepFixture.h"

namespace {

using platform::Color;

constexpr Color kKey = 0xFF00FF;
constexpr Color kDisc = 0xFF0000;

struct TransparencyCase {
  const char* style;
  int size;     // of the square GIF
  bool smooth;  // resized smoothly, so that edges blend
  void (*paint)(const styles::ShowFrame&, platform::DC&);
  bool blanks = false;  // the style blacks out the area first (Tunnel with a GIF)
};

void PrintTo(const TransparencyCase& c, std::ostream* os) { *os << c.style; }

class GifTransparency : public steptest::StepFixture,
                        public ::testing::WithParamInterface<TransparencyCase> {
 protected:
  void SetUp() override {
    StepFixture::SetUp();
    styles::ResetKaleidoscopeCursorsForTest();
    styles::ResetTilesCursorsForTest();
    styles::ResetTunnelCursorsForTest();
    SetScreen(1024, 768);
  }
};

TEST_P(GifTransparency, NoKeyColourReachesTheTarget) {
  const TransparencyCase& c = GetParam();
  SCOPED_TRACE(c.style);
  const int n = c.size;
  // A red disc on the key colour, which also frames the picture's top-left pixel.
  const std::string path =
      dir.Write("disc.gif", fixtures::GifBytes(
                                n, n, {kKey, kDisc},
                                [n](int x, int y) {
                                  const int dx = 2 * x + 1 - n, dy = 2 * y + 1 - n;
                                  return dx * dx + dy * dy < (n * 8 / 10) * (n * 8 / 10) ? 1 : 0;
                                },
                                -1));
  pictures.Add(path);
  std::srand(3);
  c.paint(frame, *dc);
  // Over white, red and white mix to (255, v, v), over black to (v, 0, 0): a mixed-in key
  // colour raises blue over green either way.
  int blended = 0, red = 0;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) {
      const Color p = At(x, y);
      const int r = int(p >> 16), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
      if (!c.blanks) {
        ASSERT_EQ(r, 255) << "at " << x << "," << y << ": " << std::hex << p;
      }
      ASSERT_LE(std::abs(g - b), 1) << "key colour at " << x << "," << y << ": " << std::hex << p;
      red += p == kDisc;
      blended += c.blanks ? r > 2 && r < 253 : g > 2 && g < 253;
    }
  EXPECT_GT(red, 100) << "the disc is painted";
  if (c.smooth) {
    EXPECT_GT(blended, 20) << "its edge blends with the background";
  } else {
    EXPECT_EQ(blended, 0) << "a plain resize keeps every pixel whole";
  }
}

// At index 1, so that no black band fill comes into the picture.
void SlideShowStep(const styles::ShowFrame& f, platform::DC& dc) {
  settings::PictureList two;
  two.Add((*f.pictures)[0]);
  two.Add((*f.pictures)[0]);
  styles::ShowFrame g = f;
  g.pictures = &two;
  styles::PaintSlideShow(g, dc, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, GifTransparency,
    ::testing::Values(TransparencyCase{"SlideShow", 40, true, SlideShowStep},  // doubled
                      TransparencyCase{"RandomSlides", 1500, true, styles::PaintRandomSlides},
                      TransparencyCase{"Kaleidoscope", 600, true, styles::PaintKaleidoscope},
                      TransparencyCase{"Tiles", 60, false, styles::PaintTiles},
                      TransparencyCase{"Tunnel", 400, true, styles::PaintTunnel, true}),
    [](const auto& info) { return std::string(info.param.style); });

}  // namespace
