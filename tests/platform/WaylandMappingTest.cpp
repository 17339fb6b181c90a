// The Wayland backend's translations that need no compositor: keys through a real XKB keymap,
// buttons and wheel to X's numbers, outputs to the monitor list, and the choice of display.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DisplayChoice.h"
#include "platform/wayland/WaylandInputMap.h"
#include "platform/wayland/WaylandKeyboard.h"
#include "platform/wayland/WaylandOutputs.h"

namespace {

using platform::DisplayKind;
using platform::OutputInfo;
using platform::Rect;

// evdev codes (linux/input-event-codes.h)
constexpr uint32_t kKeyEsc = 1, kKeyA = 30, kKeyF4 = 62, kKeySpace = 57, kKeyLeftShift = 42;

// Modifier masks of the compiled US keymap, as a compositor would send them.
constexpr uint32_t kShiftMask = 1u << 0, kAltMask = 1u << 3;

TEST(WaylandKeyboardTest, KeysGiveTheXKeysymsWithShiftAndAlt) {
  platform::WaylandKeyboard keyboard;
  const std::string text = platform::WaylandKeyboard::DefaultKeymapText();
  ASSERT_FALSE(text.empty()) << "no XKB rules on this system (package xkb-data)";
  // The compositor's mapping ends with a NUL, which the keymap reader must stop at.
  ASSERT_TRUE(keyboard.SetKeymap(std::string(text) + '\0' + "garbage"));
  struct Case {
    uint32_t key;
    uint32_t mods;
    uint32_t keysym;
    bool alt;
  } cases[] = {
      {kKeyA, 0, 'a', false},
      {kKeyA, kShiftMask, 'A', false},
      {kKeySpace, 0, ' ', false},
      {kKeyEsc, 0, 0xff1b, false},        // Escape
      {kKeyF4, kAltMask, 0xffc1, true},   // Alt+F4, which the window layer turns into a close
      {kKeyLeftShift, 0, 0xffe1, false},  // a modifier alone is a key too (Shift_L)
      {kKeyA, kAltMask, 'a', true},
  };
  for (const Case& c : cases) {
    keyboard.UpdateModifiers(c.mods, 0, 0, 0);
    const platform::WaylandKeyboard::Key k = keyboard.Press(c.key);
    EXPECT_EQ(k.keysym, c.keysym) << "key " << c.key << " mods " << c.mods;
    EXPECT_EQ(k.alt, c.alt) << "key " << c.key << " mods " << c.mods;
  }
}

TEST(WaylandKeyboardTest, ABrokenKeymapKeepsTheOneBefore) {
  platform::WaylandKeyboard keyboard;
  EXPECT_FALSE(keyboard.HasKeymap());
  EXPECT_EQ(keyboard.Press(kKeyA).keysym, 0u);
  ASSERT_TRUE(keyboard.SetKeymap(platform::WaylandKeyboard::DefaultKeymapText()));
  EXPECT_FALSE(keyboard.SetKeymap("xkb_keymap { this is not a keymap"));
  EXPECT_TRUE(keyboard.HasKeymap());
  EXPECT_EQ(keyboard.Press(kKeyA).keysym, uint32_t('a'));
}

TEST(WaylandInputMapTest, ButtonsAndWheelAsXNumbersThem) {
  struct Case {
    uint32_t code;
    int button;
  } buttons[] = {{0x110, 1}, {0x112, 2}, {0x111, 3}, {0x113, 8}, {0x114, 9}, {0x115, 0}, {0, 0}};
  for (const Case& c : buttons)
    EXPECT_EQ(platform::XButtonOfEvdevButton(c.code), c.button) << std::hex << c.code;
  struct AxisCase {
    uint32_t axis;
    double value;
    int button;
  } axes[] = {{0, -10, 4}, {0, 10, 5}, {1, -10, 6}, {1, 10, 7}, {0, 0, 0}, {2, 10, 0}};
  for (const AxisCase& c : axes)
    EXPECT_EQ(platform::XButtonOfAxis(c.axis, c.value), c.button) << c.axis << " " << c.value;
}

TEST(WaylandOutputsTest, OutputsBecomeMonitorsOnAScreenFromZero) {
  // Logical space starting left of and above 0, one output not described yet (empty).
  std::vector<OutputInfo> outputs = {{"DP-1", Rect::FromXYWH(-1280, -200, 1280, 1024)},
                                     {"HDMI-A-1", Rect::FromXYWH(0, 0, 1920, 1080)},
                                     {"DP-2", Rect{}}};
  platform::OutputLayout all = platform::OutputsAsMonitors(outputs, "");
  EXPECT_EQ(all.screen, (platform::Size{3200, 1280}));
  ASSERT_EQ(all.monitors.size(), 2u);
  EXPECT_EQ(all.monitors[0].name, "DP-1");
  EXPECT_EQ(all.monitors[0].rect, Rect::FromXYWH(0, 0, 1280, 1024));
  EXPECT_EQ(all.monitors[1].rect, Rect::FromXYWH(1280, 200, 1920, 1080));

  // A show started for one output sees that output alone, at the origin.
  platform::OutputLayout one = platform::OutputsAsMonitors(outputs, "HDMI-A-1");
  EXPECT_EQ(one.screen, (platform::Size{1920, 1080}));
  ASSERT_EQ(one.monitors.size(), 1u);
  EXPECT_EQ(one.monitors[0].rect, Rect::FromXYWH(0, 0, 1920, 1080));

  // Its output gone: nothing, so the show makes no window instead of one of the wrong size.
  platform::OutputLayout gone = platform::OutputsAsMonitors(outputs, "DP-3");
  EXPECT_TRUE(gone.monitors.empty());
  EXPECT_EQ(gone.screen, (platform::Size{0, 0}));
  EXPECT_TRUE(platform::OutputsAsMonitors({}, "").monitors.empty());
}

TEST(WaylandOutputsTest, LogicalSizeFromModeTransformAndScale) {
  struct Case {
    platform::Size mode;
    int transform;
    int scale;
    platform::Size logical;
  } cases[] = {
      {{3840, 2160}, 0, 2, {1920, 1080}}, {{1920, 1080}, 1, 1, {1080, 1920}},  // 90 degrees
      {{1920, 1080}, 2, 1, {1920, 1080}},                                      // 180 degrees
      {{1920, 1080}, 7, 1, {1080, 1920}},  // flipped and 270 degrees
      {{1920, 1080}, 0, 0, {1920, 1080}},  // no scale event: 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::LogicalOutputSize(c.mode, c.transform, c.scale), c.logical)
        << c.mode.cx << "x" << c.mode.cy << " t" << c.transform << " s" << c.scale;
}

TEST(DisplayChoiceTest, TheEnvironmentChoosesTheDisplay) {
  struct Case {
    const char* backend;
    const char* waylandDisplay;
    bool reachable;
    DisplayKind kind;
    bool asked;  // whether the compositor had to be asked
    bool note;
  } cases[] = {
      {nullptr, nullptr, true, DisplayKind::X11, false, false},
      {nullptr, "", true, DisplayKind::X11, false, false},
      {nullptr, "wayland-1", true, DisplayKind::Wayland, true, false},
      // Set but dead (a stale variable in an X session): X11.
      {nullptr, "wayland-1", false, DisplayKind::X11, true, false},
      {"x11", "wayland-1", true, DisplayKind::X11, false, false},
      // Forced: Wayland even without the variable, and no fallback when it does not answer.
      {"wayland", nullptr, false, DisplayKind::Wayland, false, false},
      {"directfb", "wayland-1", true, DisplayKind::Wayland, true, true},
      {"", "wayland-1", false, DisplayKind::X11, true, false},
  };
  for (const Case& c : cases) {
    bool asked = false;
    platform::DisplayChoice choice = platform::ChooseDisplay({c.backend, c.waylandDisplay}, [&] {
      asked = true;
      return c.reachable;
    });
    const std::string what = std::string(c.backend ? c.backend : "(unset)") + " / " +
                             (c.waylandDisplay ? c.waylandDisplay : "(unset)");
    EXPECT_EQ(choice.kind, c.kind) << what;
    EXPECT_EQ(asked, c.asked) << what;
    EXPECT_EQ(!choice.note.empty(), c.note) << what;
  }
}

}  // namespace
