// How the host's command line selects the mode and the window handle.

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

}  // namespace
