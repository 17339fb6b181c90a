// Every effect number: the final frame is a plain copy (honouring transparency and the clip),
// intermediate steps are presented, and pauses go through the platform clock.

#include <gtest/gtest.h>

#include "effects/PaintEffect.h"
#include "imaging/Imaging.h"
#include "platform/Clock.h"
#include "tests/imaging/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kEffects[] = {1000, 2004, 2005, 2006, 2007, 2034, 2035, 2036, 2037, 2038, 2039,
                            3001, 4014, 4015, 4016, 4017, 5000, 6008, 6009, 6010, 6011, 16001};
constexpr platform::Color kBackground = 0x123456;
constexpr platform::Color kKey = 0xFF00FF;  // the test picture's transparent colour
constexpr int kW = 200, kH = 150;

// Stripes and a grid of key-coloured pixels, with the key at (0, 0).
platform::Color TestPixel(int x, int y) {
  if ((x % 10 == 0 && y % 10 == 0)) return kKey;
  return platform::RGB(uint8_t(x * 2), uint8_t(y * 3), uint8_t(255 - x));
}

enum class Variant { Plain, Transparent, Clipped, Offscreen };

class EffectsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    platform::SetClock(&clock);
    imaging::ClearPictureCache();
    surface = platform::Surface::Create(kW, kH);
    ASSERT_NE(surface, nullptr);
    surface->SetPresenter([this](const platform::Image& pixels, const platform::Rect& rect) {
      ++presents;
      if (presents == 1) firstPresent = pixels.Clone();
      presented = rect;
    });
    path = dir.Write("p.png", fixtures::PngBytes(*fixtures::MakeImage(120, 90, TestPixel)));
  }
  void TearDown() override { platform::SetClock(nullptr); }

  // Paints the effect with the variant's settings and checks the final frame pixel by pixel.
  void PaintAndCheck(int effect, Variant variant, imaging::EffectParams params) {
    {
      platform::DC fill(surface);
      fill.FillSolidRect(0, 0, kW, kH, kBackground);
    }
    // The background is on the screen before the effect starts.
    surface->Flush();
    presents = 0;
    firstPresent.reset();
    const platform::Rect clip{50, 40, 130, 110};
    platform::DC dc(surface);
    if (variant == Variant::Clipped) dc.IntersectClipRect(clip);
    imaging::Picture picture;
    ASSERT_EQ(picture.Load(path), 1);
    const platform::Point at =
        variant == Variant::Offscreen ? platform::Point{-40, 90} : platform::Point{30, 20};
    picture.SetDstRect(platform::Rect::FromXYWH(at.x, at.y, 120, 90));
    imaging::PaintEffect painter;
    painter.SetDC(&dc);
    params.transparent = variant == Variant::Transparent;
    params.transparentColor = picture.GetPixelColor(0, 0);
    painter.SetEffectParameters(params);
    painter.SetBitmap(&picture);
    const uint64_t start = clock.NowMs();
    ASSERT_TRUE(painter.PaintBitmap(effect, 1, 1));
    elapsed = clock.NowMs() - start;
    painter.SetDC(nullptr);

    int wrong = 0;
    platform::Point firstWrong{-1, -1};
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        platform::Color want = kBackground;
        const int px = x - at.x, py = y - at.y;
        const bool inside = px >= 0 && py >= 0 && px < 120 && py < 90;
        const bool clipped = variant == Variant::Clipped && !clip.Contains({x, y});
        if (inside && !clipped) {
          const platform::Color c = TestPixel(px, py);
          if (!(variant == Variant::Transparent && c == kKey)) want = c;
        }
        if (surface->Pixels().PixelColor(x, y) != want) {
          if (!wrong) firstWrong = {x, y};
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "effect " << effect << " variant " << int(variant)
                        << ": final frame differs from a plain copy, first at " << firstWrong.x
                        << "," << firstWrong.y;
  }

  platform::VirtualClock clock;
  testsupport::TempDir dir;
  std::shared_ptr<platform::Surface> surface;
  std::string path;
  int presents = 0;
  std::unique_ptr<platform::Image> firstPresent;
  platform::Rect presented;
  uint64_t elapsed = 0;
};

TEST_P(EffectsTest, EndsWithThePictureInEveryVariant) {
  for (Variant v : {Variant::Plain, Variant::Transparent, Variant::Clipped, Variant::Offscreen}) {
    PaintAndCheck(GetParam(), v, {5, 20, 0, 0});
  }
}

TEST_P(EffectsTest, AnimatesThroughPresentedSteps) {
  PaintAndCheck(GetParam(), Variant::Plain, {5, 20, 0, 0});
  // value1 5 gives 30 steps, value2 20 ms after each but the last.
  EXPECT_EQ(presents, 30) << "effect " << GetParam();
  EXPECT_EQ(elapsed, 29u * 20u) << "effect " << GetParam() << " must pause through the clock";
  ASSERT_NE(firstPresent, nullptr);
  // The first step shows a part of the way: neither the old frame nor the final one.
  int changed = 0, final = 0;
  for (int y = 20; y < 110; ++y) {
    for (int x = 30; x < 150; ++x) {
      const platform::Color c = firstPresent->PixelColor(x, y);
      changed += c != kBackground;
      final += c == surface->Pixels().PixelColor(x, y);
    }
  }
  EXPECT_GT(changed, 0) << "effect " << GetParam() << ": first step painted nothing";
  EXPECT_LT(final, 120 * 90) << "effect " << GetParam() << ": first step is already the end";
}

TEST_P(EffectsTest, DefaultsGiveTheQuickForm) {
  imaging::PaintEffect painter;
  PaintAndCheck(GetParam(), Variant::Plain, painter.GetEffectParameters());
  // Two steps with no pause between: the half-way one would be on the screen for no time, so
  // it goes out with the end, in one present of the whole picture.
  EXPECT_EQ(presents, 1) << "effect " << GetParam();
  EXPECT_EQ(presented, platform::Rect::FromXYWH(30, 20, 120, 90)) << "effect " << GetParam();
  EXPECT_EQ(elapsed, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllNumbers, EffectsTest, ::testing::ValuesIn(kEffects));

class UnknownEffectTest : public EffectsTest {};

TEST_F(UnknownEffectTest, PaintsAtOnce) {
  PaintAndCheck(12345, Variant::Transparent, {5, 20, 0, 0});
  EXPECT_EQ(presents, 1);
  EXPECT_EQ(elapsed, 0u);
  EXPECT_EQ(presented, platform::Rect::FromXYWH(30, 20, 120, 90));
}

TEST(PaintEffectTest, RefusesWithoutTargetOrPicture) {
  imaging::PaintEffect painter;
  imaging::Picture empty;
  painter.SetBitmap(&empty);
  EXPECT_FALSE(painter.PaintBitmap(2004));
  auto dc = platform::DC::CreateMemory(10, 10);
  painter.SetDC(dc.get());
  EXPECT_FALSE(painter.PaintBitmap(2004)) << "nothing loaded";
  painter.SetBitmap(nullptr);
  EXPECT_FALSE(painter.PaintBitmap(2004));
}

TEST(PaintEffectTest, StylesValuesLastBetweenAThirdOfASecondAndTwoSeconds) {
  struct Values {
    const char* style;
    uint32_t value1, value2;
  };
  std::vector<Values> cases{{"Tiles", 10, 10}, {"Kaleidoscope", 5, 20}};
  for (uint32_t s = 1; s <= 4; ++s) {
    cases.push_back({"Slide Show", 7 - s, 10 * s + 10});
    cases.push_back({"Random slides", 20 - 5 * s, 5 * s + 10});
  }
  for (const auto& c : cases) {
    imaging::PaintEffect painter;
    painter.SetEffectParameters({c.value1, c.value2, 0, 0});
    const uint32_t ms = uint32_t(painter.StepCount() - 1) * painter.StepDelayMs();
    EXPECT_GE(ms, 300u) << c.style << " " << c.value1 << "," << c.value2;
    EXPECT_LE(ms, 2000u) << c.style << " " << c.value1 << "," << c.value2;
  }
}

}  // namespace
