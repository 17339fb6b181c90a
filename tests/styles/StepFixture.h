#pragma once
// A style's steps painted into a memory DC of screen size, under a clock that costs no time and
// remembers every pause, so that a test can tell the effect's pauses from a style's own.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "effects/PaintEffect.h"
#include "platform/Clock.h"
#include "platform/DC.h"
#include "settings/PictureList.h"
#include "styles/ShowFrame.h"
#include "tests/imaging/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace steptest {

class RecordingClock final : public platform::Clock {
 public:
  uint64_t NowMs() override { return nowMs; }
  int64_t CalendarSeconds() override { return 1'700'000'000; }
  void SleepMs(uint32_t ms) override {
    sleeps.push_back(ms);
    nowMs += ms;
    if (onSleep) onSleep(ms);
  }
  bool IsVirtual() const override { return true; }

  uint64_t nowMs = 1'000'000;
  std::vector<uint32_t> sleeps;
  // Called at every pause, to look at what is drawn so far.
  std::function<void(uint32_t ms)> onSleep;
};

// The pauses one painting takes with these effect values, by the painter's own rule.
inline std::vector<uint32_t> EffectPauses(uint32_t value1, uint32_t value2) {
  imaging::PaintEffect painter;
  imaging::EffectParams params;
  params.value1 = value1;
  params.value2 = value2;
  painter.SetEffectParameters(params);
  if (painter.StepDelayMs() == 0) return {};
  return std::vector<uint32_t>(size_t(painter.StepCount() - 1), painter.StepDelayMs());
}

// Distinct picture colours, none of them black or the white background.
inline constexpr platform::Color kColours[] = {0xC03030, 0x30C030, 0x3030C0, 0xC0C030, 0xC030C0,
                                               0x30C0C0, 0x806040, 0x408060, 0x604080};
inline constexpr platform::Color kBackground = 0xFFFFFF;

class StepFixture : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetClock(&clock); }
  void TearDown() override { platform::SetClock(nullptr); }

  // The geometry the show window derives from a screen of this size.
  void SetScreen(int width, int height) {
    frame.areaWidth = width - 45;
    frame.areaHeight = height - 60;
    frame.bannerY = frame.areaHeight;
    frame.tileWidth = frame.areaWidth / 4;
    frame.tileHeight = frame.areaHeight / 3;
    frame.pictures = &pictures;
    frame.invalidRect = &invalidRect;
    frame.clientRect = {0, 0, width, height};
    invalidRect = {22, 0, frame.areaWidth + 22, frame.areaHeight + 60};
    dc = platform::DC::CreateMemory(width, height);
    ASSERT_NE(dc, nullptr);
    dc->FillSolidRect({0, 0, width, height}, kBackground);
  }

  // Adds a picture of one colour; name decides the transparency rule, not the content.
  void AddPicture(int w, int h, platform::Color colour, const std::string& name = "") {
    AddPattern(
        w, h, [colour](int, int) { return colour; }, name);
  }
  void AddPattern(int w, int h, const std::function<uint32_t(int, int)>& colour,
                  const std::string& name = "") {
    std::string path =
        dir.Str() + "/" + (name.empty() ? "p" + std::to_string(pictures.size()) + ".bmp" : name);
    ASSERT_TRUE(testsupport::WriteBmp(path, w, h, colour));
    pictures.Add(path);
  }
  std::string AddUnusable() {
    std::string path = dir.Write("bad" + std::to_string(pictures.size()) + ".jpg", "not a picture");
    pictures.Add(path);
    return path;
  }

  // A JPEG whose header reads but whose data does not decode: its quantisation table is hidden
  // in an application segment, which the decoder misses only once it starts on the pixels.
  std::string AddUndecodableJpeg(int w, int h) {
    std::string bytes = fixtures::JpegBytes(w, h, [](int, int) { return 0x808080u; });
    for (size_t at = bytes.find("\xFF\xDB"); at != std::string::npos;
         at = bytes.find("\xFF\xDB", at + 2))
      bytes[at + 1] = char(0xE5);
    std::string path = dir.Write("undecodable" + std::to_string(pictures.size()) + ".jpg", bytes);
    imaging::Picture check;
    EXPECT_EQ(check.Load(path), 1) << "the header must read";
    EXPECT_EQ(check.Pixels(), nullptr) << "the data must not decode";
    pictures.Add(path);
    return path;
  }

  platform::Color At(int x, int y) const { return dc->GetSurface()->Pixels().PixelColor(x, y); }

  // What the frame tick does before the next paint: erase invalidRect to black.
  void EraseInvalidRect() { dc->FillSolidRect(invalidRect, 0); }

  // Exactly r shows colour: its inner corners do, the pixels just outside do not.
  void ExpectColourAt(const platform::Rect& r, platform::Color colour, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(At(r.left, r.top), colour) << "top-left inside";
    EXPECT_EQ(At(r.right - 1, r.top), colour) << "top-right inside";
    EXPECT_EQ(At(r.left, r.bottom - 1), colour) << "bottom-left inside";
    EXPECT_EQ(At(r.right - 1, r.bottom - 1), colour) << "bottom-right inside";
    if (r.left > 0) {
      EXPECT_NE(At(r.left - 1, r.top), colour) << "left of it";
    }
    if (r.top > 0) {
      EXPECT_NE(At(r.left, r.top - 1), colour) << "above it";
    }
    EXPECT_NE(At(r.right, r.bottom - 1), colour) << "right of it";
    EXPECT_NE(At(r.right - 1, r.bottom), colour) << "below it";
  }

  RecordingClock clock;
  testsupport::TempDir dir;
  settings::PictureList pictures;
  platform::Rect invalidRect;
  styles::ShowFrame frame;
  std::unique_ptr<platform::DC> dc;
};

}  // namespace steptest
