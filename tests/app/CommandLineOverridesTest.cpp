// Settings given for one run on the command line: where they may stand, what they read as, and
// the one-line refusal of a bad value.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/CommandLineOverrides.h"
#include "tests/support/TestSupport.h"

namespace {

using Args = std::vector<std::string>;

StartRequest Read(const Args& args, const char* host = nullptr) {
  return ReadStartRequest(args, host, [] { return uint32_t(0); });
}

TEST(CommandLineOverridesTest, EveryModeThatShowsTakesThemAnywhere) {
  testsupport::TempDir dir;
  struct Case {
    Args args;
    const char* host;
    CommandMode mode;
    uint32_t window;
  } cases[] = {
      {{"/s", "--hold", "4"}, nullptr, CommandMode::FullScreen, 0},
      {{"--hold=4", "/s"}, nullptr, CommandMode::FullScreen, 0},
      {{"/p", "77", "--hold", "4"}, nullptr, CommandMode::Preview, 77},
      {{"-window-id", "0x20", "--hold", "4"}, nullptr, CommandMode::Host, 0x20},
      {{"--hold", "4", "-window-id", "32"}, nullptr, CommandMode::Host, 32},
      {{"--hold", "4", "-root"}, "99", CommandMode::Host, 99},
      {{"--root", "--hold", "4"}, "99", CommandMode::Host, 99},
      // XScreenSaver starts the program with its options and the window in the environment.
      {{"--hold", "4"}, "99", CommandMode::Host, 99},
  };
  for (const Case& c : cases) {
    StartRequest r = Read(c.args, c.host);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.mode, c.mode) << line;
    EXPECT_EQ(r.window, c.window) << line;
    EXPECT_EQ(r.overrides.holdSeconds, 4) << line;
    EXPECT_EQ(r.overrideArguments, Args{"--hold=4"}) << line;
    EXPECT_TRUE(r.error.empty()) << line << r.error;
  }
}

TEST(CommandLineOverridesTest, ValuesReadAsNumbersOrNames) {
  testsupport::TempDir dir;
  StartRequest r =
      Read({"/s", "--folder", dir.Str(), "--no-subfolders", "--subfolders", "--style", "slide-show",
            "--speed", "Slow", "--order=shuffle", "--min-size", "640", "--mute"});
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.overrides.folder, dir.Str());
  // The later of the two wins.
  EXPECT_EQ(r.overrides.subfolders, true);
  EXPECT_EQ(r.overrides.style, 2);
  EXPECT_EQ(r.overrides.speed, 2);
  EXPECT_EQ(r.overrides.order, 1);
  EXPECT_EQ(r.overrides.minSize, 640);
  EXPECT_TRUE(r.overrides.mute);
  EXPECT_FALSE(r.overrides.holdSeconds.has_value());

  struct Case {
    Args args;
    int style, speed, order;
  } cases[] = {
      {{"--style", "0", "--speed", "0", "--order", "0"}, 0, 0, 0},
      {{"--style", "Random slides", "--speed", "medium", "--order", "OLDEST"}, 3, 1, 2},
      {{"--style", "5", "--speed", "3", "--order", "newest"}, 5, 3, 3},
      {{"--style", "bouncing_slides", "--speed", "fast", "--order", "listed"}, 4, 0, 0},
  };
  for (const Case& c : cases) {
    Args args = c.args;
    args.push_back("/s");
    r = Read(args);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.overrides.style, c.style) << c.args[1];
    EXPECT_EQ(r.overrides.speed, c.speed) << c.args[3];
    EXPECT_EQ(r.overrides.order, c.order) << c.args[5];
  }
}

TEST(CommandLineOverridesTest, CaptionsAreAListOfParts) {
  struct Case {
    const char* list;
    int flags;
  } cases[] = {
      {"date", 1},
      {"date,folder", 3},
      {"description,file", 12},
      {"date,folder,file,description", 15},
      {"none", 0},
      {"file,file", 4},
  };
  for (const Case& c : cases) {
    StartRequest r = Read({"/s", "--captions", c.list});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.overrides.captions, c.flags) << c.list;
  }
  EXPECT_FALSE(Read({"/s"}).overrides.captions.has_value()) << "absent: the store decides";
  for (const char* bad : {"", "dates", "date,", ",date", "date,none", "Date", "1"}) {
    StartRequest r = Read({"/s", std::string("--captions=") + bad});
    EXPECT_EQ(r.mode, CommandMode::Unrecognised) << bad;
    EXPECT_NE(r.error.find("--captions \"" + std::string(bad) + "\""), std::string::npos)
        << r.error;
  }
}

TEST(CommandLineOverridesTest, BadValuesAreNamedInOneLine) {
  struct Case {
    Args args;
    const char* named;
  } cases[] = {
      {{"/s", "--hold", "0"}, "--hold \"0\""},
      {{"/s", "--hold", "3601"}, "--hold \"3601\""},
      {{"/s", "--hold", "4s"}, "--hold \"4s\""},
      {{"/s", "--hold=-1"}, "--hold \"-1\""},
      {{"/s", "--hold"}, "--hold needs a value"},
      {{"/s", "--style", "6"}, "--style \"6\""},
      {{"/s", "--style", "Slides"}, "--style \"Slides\""},
      {{"/s", "--speed", "4"}, "--speed \"4\""},
      {{"/s", "--order", "random"}, "--order \"random\""},
      {{"/s", "--min-size", "-5"}, "--min-size \"-5\""},
      {{"/s", "--folder", "/no/such/folder"}, "--folder \"/no/such/folder\""},
      {{"/s", "--folder", "/etc/hostname"}, "--folder \"/etc/hostname\""},
      // A value for one run means nothing to the dialog, which edits the store.
      {{"/c", "--hold", "4"}, "--hold=4 applies to a show"},
      {{"--mute"}, "--mute applies to a show"},
  };
  for (const Case& c : cases) {
    StartRequest r = Read(c.args);
    EXPECT_EQ(r.mode, CommandMode::Unrecognised) << c.named;
    EXPECT_NE(r.error.find(c.named), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
  // Unknown options stay unknown switches.
  StartRequest r = Read({"--holdx", "4"});
  EXPECT_EQ(r.mode, CommandMode::Unrecognised);
  EXPECT_EQ(r.badArgument, "--holdx");
}

TEST(CommandLineOverridesTest, TheArgumentsTravelThroughTheEnvironmentIntact) {
  const Args args = {"--folder=/a b/c", "--mute", "--style=Slide Show"};
  const std::string joined = JoinOverrideArguments(args);
  EXPECT_EQ(SplitOverrideArguments(joined), args);
  EXPECT_TRUE(SplitOverrideArguments("").empty());
  // What a monitor's show reads back is what the saver was given.
  StartRequest r = Read({"--style=Slide Show", "--mute", "/s"});
  Args again = SplitOverrideArguments(JoinOverrideArguments(r.overrideArguments));
  again.push_back("-window-id");
  again.push_back("5");
  StartRequest child = Read(again);
  EXPECT_EQ(child.mode, CommandMode::Host);
  EXPECT_EQ(child.overrides, r.overrides);
}

TEST(CommandLineOverridesTest, HelpListsEveryOption) {
  const std::string usage = OverridesUsage();
  for (const OverrideOption& o : OverrideOptions())
    EXPECT_NE(usage.find(std::string(o.name) + (o.valueName ? " " : "")), std::string::npos)
        << o.name;
}

}  // namespace
