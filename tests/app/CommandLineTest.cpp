// How the host's command line selects the mode and the window handle.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

constexpr uint32_t kForeground = 777;

TEST(CommandLineTest, SwitchesGiveModeAndHandle) {
  struct Case {
    const char* line;
    CommandMode mode;
    uint32_t handle;
  } cases[] = {
      {"saver /p 1234", CommandMode::Preview, 1234},
      {"saver -P:1234", CommandMode::Preview, 1234},
      {"saver /l:  1234", CommandMode::Preview, 1234},
      {"saver /L 1234", CommandMode::Preview, 1234},
      {"saver /p", CommandMode::Preview, 0},
      {"saver /p 12ab", CommandMode::Preview, 12},
      {"saver /p -5", CommandMode::Preview, 0},
      {"saver /p 99999999999", CommandMode::Preview, UINT32_MAX},
      // X11 window ids are often written in hexadecimal.
      {"saver /p 0x1c00005", CommandMode::Preview, 0x1c00005},
      {"saver /p:0XAbC", CommandMode::Preview, 0xabc},
      {"saver /p 0x1g", CommandMode::Preview, 1},
      {"saver /p 0x", CommandMode::Preview, 0},
      {"saver /p 0xffffffffff", CommandMode::Preview, UINT32_MAX},
      {"saver /p 012", CommandMode::Preview, 12},
      {"saver /c", CommandMode::Settings, kForeground},
      {"saver /c : ", CommandMode::Settings, kForeground},
      {"saver /c:4321", CommandMode::Settings, 4321},
      {"saver /cx", CommandMode::Settings, 0},
      {"saver /C 5", CommandMode::Settings, 5},
      {"saver", CommandMode::Settings, 0},
      {"saver ", CommandMode::Settings, 0},
      {"saver    ", CommandMode::Settings, 0},
      {"", CommandMode::Settings, 0},
      {"saver /s", CommandMode::FullScreen, 0},
      {"saver /S", CommandMode::FullScreen, 0},
      {"saver s", CommandMode::FullScreen, 0},
      {"saver -s 99", CommandMode::FullScreen, 0},
      {"saver /a 42", CommandMode::ChangePassword, 42},
      {"saver -A::42", CommandMode::ChangePassword, 42},
      {"saver /x", CommandMode::Unrecognised, 0},
      {"saver /", CommandMode::Unrecognised, 0},
      {"saver //s", CommandMode::Unrecognised, 0},
      {"\"/opt/my saver/noxel\" /p 55", CommandMode::Preview, 55},
      {"\"/opt/my saver/noxel\"", CommandMode::Settings, 0},
      {"\"unterminated /s", CommandMode::Settings, 0},
      // The closing quote is stepped over; no blank needs to follow it.
      {"\"a b\"/s", CommandMode::FullScreen, 0},
      {"\"a b\"x/s", CommandMode::Unrecognised, 0},
  };
  for (const Case& c : cases) {
    uint32_t handle = 99;
    int calls = 0;
    CommandMode mode = ParseCommandLine(c.line, handle, [&] {
      ++calls;
      return kForeground;
    });
    EXPECT_EQ(int(mode), int(c.mode)) << "\"" << c.line << "\"";
    EXPECT_EQ(handle, c.handle) << "\"" << c.line << "\"";
    EXPECT_EQ(calls, c.handle == kForeground ? 1 : 0)
        << "foreground window asked for \"" << c.line << "\"";
  }
}

TEST(CommandLineTest, ModeValuesAreTheHostsNumbers) {
  EXPECT_EQ(int(CommandMode::Unrecognised), 0);
  EXPECT_EQ(int(CommandMode::Settings), 1);
  EXPECT_EQ(int(CommandMode::ChangePassword), 2);
  EXPECT_EQ(int(CommandMode::Preview), 3);
  EXPECT_EQ(int(CommandMode::FullScreen), 4);
}

TEST(CommandLineTest, BuiltLineParsesBackToTheArguments) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
    CommandMode mode;
    uint32_t handle;
  } cases[] = {
      {{"noxel-saver", "/p", "1234"}, "noxel-saver /p 1234", CommandMode::Preview, 1234},
      {{"/opt/my saver/noxel", "-s"}, "\"/opt/my saver/noxel\" -s", CommandMode::FullScreen, 0},
      {{"noxel-saver"}, "noxel-saver", CommandMode::Settings, 0},
      {{"/opt/my saver/noxel"}, "\"/opt/my saver/noxel\"", CommandMode::Settings, 0},
  };
  for (Case& c : cases) {
    std::vector<char*> argv;
    for (auto& a : c.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string line = BuildCommandLine(int(c.argv.size()), argv.data());
    EXPECT_EQ(line, c.line);
    uint32_t handle = 0;
    EXPECT_EQ(int(ParseCommandLine(line, handle, [] { return kForeground; })), int(c.mode)) << line;
    EXPECT_EQ(handle, c.handle) << line;
  }
  EXPECT_EQ(BuildCommandLine(0, nullptr), "");
}

TEST(CommandLineTest, WindowIdsAreWholeDecimalOrHexNumbers) {
  struct Case {
    const char* text;
    std::optional<uint32_t> id;
  } cases[] = {
      {"29360133", 29360133},        {"0x1c00005", 0x1c00005},
      {"0X1C00005", 0x1c00005},      {"4294967295", UINT32_MAX},
      {"0xffffffff", UINT32_MAX},    {"4294967296", std::nullopt},
      {"0x100000000", std::nullopt}, {"0", std::nullopt},
      {"0x0", std::nullopt},         {"", std::nullopt},
      {"0x", std::nullopt},          {"12ab", std::nullopt},
      {" 12", std::nullopt},         {"-5", std::nullopt},
      {"0x-5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWindowId(c.text), c.id) << "\"" << c.text << "\"";
}

// How the host's arguments and XSCREENSAVER_WINDOW together pick the mode.
TEST(CommandLineTest, StartRequestFromArgumentsAndEnvironment) {
  struct Case {
    std::vector<std::string> args;
    const char* variable;
    CommandMode mode;
    uint32_t window;
    bool root;
    const char* bad;
  } cases[] = {
      // XScreenSaver and xsecurelock start the bare program with the variable set.
      {{}, "0x1c00005", CommandMode::Host, 0x1c00005, false, ""},
      {{}, "29360133", CommandMode::Host, 29360133, false, ""},
      {{"  "}, "29360133", CommandMode::Host, 29360133, false, ""},
      {{}, "garbage", CommandMode::Host, 0, false, ""},
      {{}, "", CommandMode::Settings, 0, false, ""},
      {{}, nullptr, CommandMode::Settings, 0, false, ""},
      {{"-root"}, "0x42", CommandMode::Host, 0x42, false, ""},
      {{"--root"}, "66", CommandMode::Host, 66, false, ""},
      {{"-root"}, nullptr, CommandMode::Host, 0, true, ""},
      {{"--root"}, "", CommandMode::Host, 0, true, ""},
      {{"-window-id", "0x42"}, nullptr, CommandMode::Host, 0x42, false, ""},
      {{"--window-id", "66"}, "0x99", CommandMode::Host, 66, false, ""},
      {{"--window-id=0x42"}, nullptr, CommandMode::Host, 0x42, false, ""},
      {{"-window-id"}, nullptr, CommandMode::Unrecognised, 0, false, "-window-id"},
      {{"-window-id", "abc"}, nullptr, CommandMode::Unrecognised, 0, false, "-window-id abc"},
      {{"--window-id=0"}, nullptr, CommandMode::Unrecognised, 0, false, "--window-id=0"},
      // A classic switch says what the user wants, whatever the environment holds.
      {{"/s"}, "0x42", CommandMode::FullScreen, 0, false, ""},
      {{"/c"}, "0x42", CommandMode::Settings, kForeground, false, ""},
      {{"/p", "0x1c00005"}, "0x42", CommandMode::Preview, 0x1c00005, false, ""},
      {{"-P:77"}, nullptr, CommandMode::Preview, 77, false, ""},
      {{"--help"}, "0x42", CommandMode::Help, 0, false, ""},
      {{"-h"}, nullptr, CommandMode::Help, 0, false, ""},
      {{"--version"}, "0x42", CommandMode::Version, 0, false, ""},
      {{"-version"}, nullptr, CommandMode::Version, 0, false, ""},
      {{"/x"}, nullptr, CommandMode::Unrecognised, 0, false, "/x"},
      {{"--rooted"}, nullptr, CommandMode::Unrecognised, 0, false, "--rooted"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    shown += c.variable ? std::string("XSCREENSAVER_WINDOW=") + c.variable : "(unset)";
    StartRequest r = ReadStartRequest(c.args, c.variable, [] { return kForeground; });
    EXPECT_EQ(int(r.mode), int(c.mode)) << shown;
    EXPECT_EQ(r.window, c.window) << shown;
    EXPECT_EQ(r.rootWindow, c.root) << shown;
    EXPECT_EQ(r.badArgument, c.bad) << shown;
  }
}

}  // namespace
