// Which monitor's show a hosted show is, from where the host's window lies.

#include <gtest/gtest.h>

#include "app/HostPlace.h"

namespace {

using platform::Monitor;
using platform::Rect;

TEST(HostPlace, TheMonitorUnderTheWindowGivesTheShowsPlace) {
  // Arranged as the full-screen saver numbers them: the primary (right) first.
  const std::vector<Monitor> two = {{Rect{1920, 0, 3200, 1024}, true, "right"},
                                    {Rect{0, 0, 1920, 1080}, false, "left"}};
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    Rect window;
    ShowPlace want;
  };
  const Case cases[] = {
      // XScreenSaver's window per monitor covers exactly that monitor.
      {"first monitor", two, {1920, 0, 3200, 1024}, {0, 2, false}},
      {"second monitor", two, {0, 0, 1920, 1080}, {1, 2, false}},
      // A settings preview inside a dialog on the left monitor.
      {"preview on the second", two, Rect::FromXYWH(300, 200, 640, 400), {1, 2, false}},
      // Straddling: the monitor holding its centre.
      {"straddling", two, Rect::FromXYWH(1800, 100, 400, 300), {0, 2, false}},
      // The root window spans both: one show of one, as before.
      {"whole screen", two, {0, 0, 3200, 1080}, {}},
      {"one monitor", {{Rect{0, 0, 1024, 768}, true, "a"}}, {0, 0, 1024, 768}, {}},
      {"off every monitor", two, Rect::FromXYWH(1950, 1040, 20, 20), {}},
      {"unknown window", two, {}, {}},
  };
  for (const Case& c : cases) {
    const ShowPlace got = HostShowPlace(c.window, c.monitors);
    EXPECT_EQ(got.index, c.want.index) << c.name;
    EXPECT_EQ(got.count, c.want.count) << c.name;
    EXPECT_EQ(got.musicElsewhere, c.want.musicElsewhere) << c.name;
  }
}

}  // namespace
