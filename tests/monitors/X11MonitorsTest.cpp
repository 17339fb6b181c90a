// Monitor discovery on real X servers: RandR 1.5 monitors set with xrandr, Xinerama screens,
// a plain screen, and the change notification.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "platform/Monitors.h"
#include "tests/e2e/E2ESupport.h"

namespace {

using platform::Rect;

constexpr int kWaitMs = 10000;

class X11Monitors : public ::testing::Test {
 protected:
  void Use(const e2e::Xvfb& x) {
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    display = x.Display();
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(platform::UseX11Monitors());
  }
  void TearDown() override { platform::SetMonitorSource(nullptr); }
  bool Xrandr(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xrandr"};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::Run(display, argv);
  }
  static std::vector<Rect> Rects() {
    std::vector<Rect> r;
    for (const platform::Monitor& m : platform::Monitors()) r.push_back(m.rect);
    return r;
  }
  std::string display;
};

TEST_F(X11Monitors, APlainScreenIsOneMonitor) {
  e2e::Xvfb x(1024, 768);
  Use(x);
  EXPECT_EQ(Rects(), (std::vector<Rect>{{0, 0, 1024, 768}}));
}

TEST_F(X11Monitors, ReadsRandrMonitors) {
  e2e::Xvfb x(3200, 1080);
  Use(x);
  // The screen's own output goes to the first monitor, so no whole-screen entry is left over.
  ASSERT_TRUE(Xrandr({"--setmonitor", "right", "1280/338x1024/270+1920+0", "none"}));
  ASSERT_TRUE(Xrandr({"--setmonitor", "left", "1920/508x1080/286+0+0", "screen"}));
  EXPECT_EQ(Rects(), (std::vector<Rect>{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}));
  ASSERT_TRUE(Xrandr({"--delmonitor", "right"}));
  EXPECT_EQ(Rects(), (std::vector<Rect>{{0, 0, 1920, 1080}}));
}

TEST_F(X11Monitors, HearsAMonitorChangeItsMode) {
  e2e::Xvfb x(3200, 1080);
  Use(x);
  std::atomic<int> changes{0};
  auto watch = platform::WatchMonitors([&] { ++changes; });
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(Xrandr({"--newmode", "noxel1280", "10", "1280", "1300", "1400", "1500", "1024",
                      "1030", "1040", "1050"}));
  ASSERT_TRUE(Xrandr({"--addmode", "screen", "noxel1280"}));
  ASSERT_TRUE(Xrandr({"--output", "screen", "--mode", "noxel1280"}));
  EXPECT_TRUE(e2e::WaitFor([&] { return changes > 0; }, kWaitMs)) << "no change was reported";
  EXPECT_EQ(Rects(), (std::vector<Rect>{{0, 0, 1280, 1024}}));
  watch.reset();  // joins the watch thread: no callback after this
}

TEST_F(X11Monitors, TakesXineramaScreensWhereRandrSeesOnlyTheFirst) {
  // A nested server with Xinerama over two screens of different sizes, side by side.
  e2e::Xvfb host(2400, 900);
  ASSERT_TRUE(host.Ok());
  e2e::Xvfb x({"+xinerama", "-screen", "1280x800", "-screen", "1024x768"}, "Xephyr",
              host.Display());
  Use(x);
  EXPECT_EQ(Rects(), (std::vector<Rect>{{0, 0, 1280, 800}, {1280, 0, 2304, 768}}));
}

}  // namespace
