// What a viewer of the running saver sees and how fast it goes, on a private Xvfb: the erase
// between two pictures is on the screen before the next picture's transition, and a key closes
// the saver at once, also in the middle of a transition or a hold.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

namespace e2e {
namespace {

constexpr int kStartMs = 30000;  // generous: the first GStreamer run scans its plugins
constexpr int kEndMs = 15000;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

using Clock = std::chrono::steady_clock;

class ShowE2E : public DisplayTest<> {
 protected:
  // A Slide Show at speed factor 1 of the given solid pictures (width, height, colour).
  void WritePictures(const std::vector<std::tuple<int, int, uint32_t>>& pictures) {
    const std::string folder = registry.Dir().Str() + "/pictures/";
    std::filesystem::create_directories(folder);
    char name = 'a';
    for (const auto& [w, h, colour] : pictures) {
      const uint32_t c = colour;
      ASSERT_TRUE(
          testsupport::WriteBmp(folder + name++ + ".bmp", w, h, [c](int, int) { return c; }));
    }
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + folder +
                       "\"\n\"SSST\"=\"2\"\n\"SSSP\"=\"0\"\n\n");
  }

  std::unique_ptr<Child> Start() {
    return std::make_unique<Child>(
        SaverPath(), std::vector<std::string>{"/s"},
        std::map<std::string, std::string>{{"DISPLAY", x.Display()},
                                           {"NOXEL_REGISTRY", registry.Dir().Str()},
                                           {"NOXEL_AUDIO_SINK", "fakesink sync=true"},
                                           {"NOXEL_LOG", "1"}});
  }

  bool WaitForSaverWindow() { return WaitForFullScreenWindow(*conn, kStartMs); }

  bool PressKey() { return e2e::Run(x.Display(), {"xdotool", "key", "a"}); }

  // The screen's centre pixel, or nothing once the saver's window is gone.
  uint32_t Centre() {
    auto px = conn->Grab(conn->Root(), conn->Width() / 2, conn->Height() / 2 - 60, 1, 1);
    return px.empty() ? 0 : px[0];
  }

  testsupport::ScopedRegistry registry;
};

TEST_F(ShowE2E, NoScreenShowsThePreviousPictureBesideTheNext) {
  // A red landscape and a green portrait: each lies beside the other's area, so a previous
  // picture left on the screen would show next to the next one.
  WritePictures({{300, 200, kRed}, {150, 300, kGreen}});
  auto saver = Start();
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  int both = 0, redShots = 0, greenAfterRed = 0;
  bool sawRed = false;
  const auto deadline = Clock::now() + std::chrono::seconds(40);
  // Three frames at least: green, red, and green again after red.
  while (greenAfterRed < 3 && Clock::now() < deadline) {
    // One line across the middle of the picture area, through both pictures' places.
    bool red = false, green = false;
    for (uint32_t p : conn->Grab(conn->Root(), 0, 354, conn->Width(), 1)) {
      const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (b != 0) continue;  // the white credit text and banner
      red |= r != 0;
      green |= g != 0;
    }
    both += red && green;
    redShots += red && !green;
    sawRed |= red;
    greenAfterRed += sawRed && green && !red;
  }
  ASSERT_TRUE(saver->Running()) << saver->Stderr();
  ASSERT_TRUE(PressKey());
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0));
  EXPECT_GT(redShots, 0) << "the red picture was never seen";
  EXPECT_GE(greenAfterRed, 3) << "the green picture was never seen after the red one";
  EXPECT_EQ(both, 0) << "screens showing both pictures (or a blend of them)";
}

TEST_F(ShowE2E, AKeyDuringTheFirstTransitionEndsItBeforeThePictureIsComplete) {
  // The first frame fades in over 620 ms and the window thread then holds for two seconds (the
  // style's hold and the creation pause). A key pressed as soon as the window is up ends the
  // fade where it is: the finished picture never appears on the screen.
  WritePictures({{300, 200, kGreen}, {300, 200, kGreen}});
  auto saver = Start();
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  ASSERT_TRUE(PressKey());
  bool complete = false;
  while (saver->Running() && !complete) complete = Centre() == kGreen;
  EXPECT_FALSE(complete) << "the fade ran to its end although a key was pressed";
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0));
}

TEST_F(ShowE2E, AKeyDuringTheHoldEndsTheSaverBeforeTheHoldWouldEnd) {
  WritePictures({{300, 200, kGreen}, {300, 200, kGreen}});
  auto saver = Start();
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  // The finished first picture: the one-second hold and the one-second creation pause begin.
  ASSERT_TRUE(WaitFor([this] { return Centre() == kGreen; }, kStartMs)) << saver->Stderr();
  ASSERT_TRUE(PressKey());
  ASSERT_EQ(saver->Wait(kEndMs), std::optional<int>(0));
  // The saver says when a wait of its window thread ends early; a hold or pause (a second each)
  // that ran out before the saver closed would not have said it.
  EXPECT_NE(saver->Stderr().find("a wait of 1000 ms gave way"), std::string::npos)
      << "the saver waited for its hold before it closed:\n"
      << saver->Stderr();
}

}  // namespace
}  // namespace e2e
