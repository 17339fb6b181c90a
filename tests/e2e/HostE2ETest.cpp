// noxel-saver started the ways X11 hosts start savers (XScreenSaver, xsecurelock): drawing into
// a window it is given, at that window's size, ending with the window or on SIGTERM; sharing
// the display (one music, one full-screen saver, the server's own screen saver held); and what
// it tells a user at a terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/screensaver.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

namespace e2e {
namespace {

constexpr int kStartMs = 30000;  // generous: the first GStreamer run scans its plugins
constexpr int kEndMs = 15000;
constexpr int kStaysMs = 1500;
// Several one-second time-outs of the server's own saver: long enough to see it not come on.
constexpr int kSeveralSaverTimeoutsMs = 3000;

std::string Hex(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", id);
  return buf;
}

// Counts of what the show leaves in a window: white text, picture colours, black.
struct Census {
  int white = 0;
  int colour = 0;
};

Census Count(const std::vector<uint32_t>& pixels) {
  Census c;
  for (uint32_t p : pixels) {
    const int r = int(p >> 16), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    if (r >= 0xC0 && g >= 0xC0 && b >= 0xC0)
      ++c.white;
    else if (r + g + b > 3 * 0x20)
      ++c.colour;
  }
  return c;
}

class HostE2E : public DisplayTest<> {
 protected:
  void WriteStore(const std::string& pictures, int style = 2) {
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + pictures +
                       "\"\n\"SSST\"=\"" + std::to_string(style) +
                       "\"\n\"SSTX\"=\"Noxel host\"\n\"SSMF\"=\"" + SourceDir() +
                       "/demo/music/loop.wav\"\n\n");
  }
  void WriteStore() { WriteStore(SourceDir() + "/demo/pictures/"); }

  std::map<std::string, std::string> Env() const {
    return {{"DISPLAY", x.Display()},
            {"NOXEL_REGISTRY", registry.Dir().Str()},
            {"NOXEL_AUDIO_SINK", "fakesink sync=true"},
            {"NOXEL_LOG", "1"}};
  }

  std::unique_ptr<Child> Start(const std::vector<std::string>& args,
                               std::map<std::string, std::string> extra = {}) {
    auto env = Env();
    for (auto& [k, v] : extra) env[k] = v;
    return std::make_unique<Child>(SaverPath(), args, env);
  }

  // True once the window shows the credit line in its own left strip, a picture in its area
  // and the banner in its own bottom strip, all laid out for a window of w x h.
  bool ShowsTheShowAt(xcb_window_t host, int w, int h) {
    Census strip = Count(conn->Grab(host, 0, 0, 45, h - 60));
    Census area = Count(conn->Grab(host, 45, 0, w - 45, h - 60));
    Census banner = Count(conn->Grab(host, 0, h - 60, w, 60));
    return strip.white > 50 && strip.white < 45 * (h - 60) / 4 && area.colour > (w * h) / 10 &&
           banner.white > 50;
  }

  testsupport::ScopedRegistry registry;
};

// The ways a host names the window, and the two ways it ends the saver.
struct LaunchCase {
  const char* name;
  std::vector<std::string> args;  // "$ID" / "$HEX" stand for the host window's id
  const char* variable;           // XSCREENSAVER_WINDOW, or null
  bool endBySigterm;
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class HostLaunchE2E : public HostE2E, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(HostLaunchE2E, DrawsIntoTheGivenWindowAtItsSizeAndEndsWithIt) {
  const LaunchCase& c = GetParam();
  WriteStore();
  const int w = 640, h = 400;
  xcb_window_t host = conn->CreateHostWindow(100, 80, w, h);
  auto expand = [&](std::string s) {
    if (s == "$ID") return std::to_string(host);
    if (s == "$HEX") return Hex(host);
    return s;
  };
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(expand(a));
  std::map<std::string, std::string> extra;
  if (c.variable) extra["XSCREENSAVER_WINDOW"] = expand(c.variable);
  auto saver = Start(args, extra);
  ASSERT_TRUE(WaitFor([&] { return ShowsTheShowAt(host, w, h); }, kStartMs))
      << c.name << ": no picture, credit line and banner laid out for " << w << "x" << h << "\n"
      << saver->Stderr();
  EXPECT_TRUE(conn->MappedTopWindows().size() == 1) << "nothing but the host on the screen";
  ASSERT_TRUE(saver->Running());
  if (c.endBySigterm) {
    // Dies by the signal, which hosts log as a normal end (a status would be "abnormal").
    saver->Signal(SIGTERM);
    EXPECT_TRUE(saver->EndsKilledBy(SIGTERM, kEndMs)) << c.name << "\n" << saver->Stderr();
  } else {
    conn->DestroyWindow(host);
    EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << c.name << "\n" << saver->Stderr();
  }
  // Presents in flight when the host ends fail on the server; that is no error worth a line.
  EXPECT_EQ(saver->Stderr().find(" (code "), std::string::npos) << c.name << "\n"
                                                                << saver->Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostLaunchE2E,
    ::testing::Values(
        // XScreenSaver 6: the bare program with the window in the environment, in hex.
        LaunchCase{"XScreenSaverBare", {}, "$HEX", false},
        LaunchCase{"XScreenSaverRoot", {"-root"}, "$HEX", false},
        // xsecurelock: decimal, ended by SIGTERM.
        LaunchCase{"XSecureLock", {}, "$ID", true},
        LaunchCase{"DoubleDashRootDecimal", {"--root"}, "$ID", true},
        LaunchCase{"WindowIdHex", {"-window-id", "$HEX"}, nullptr, false},
        LaunchCase{"WindowIdDecimal", {"--window-id", "$ID"}, nullptr, true},
        LaunchCase{"PreviewHex", {"/p", "$HEX"}, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A host that resizes its window (a settings preview made at 1x1 and then enlarged, a settings
// window the user widens or shrinks): the show follows, laid out for the new size.
struct ResizeCase {
  const char* name;
  int fromW, fromH, toW, toH;
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class HostResizeE2E : public HostE2E, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(HostResizeE2E, TheShowIsLaidOutForTheNewSize) {
  const ResizeCase& c = GetParam();
  WriteStore();
  xcb_window_t host = conn->CreateHostWindow(50, 40, c.fromW, c.fromH);
  auto saver = Start({"-window-id", std::to_string(host)});
  // The show's window inside the host, then its first frame.
  ASSERT_TRUE(WaitFor([&] { return !conn->Children(host).empty(); }, kStartMs)) << saver->Stderr();
  if (c.fromW > 100) {
    ASSERT_TRUE(WaitFor([&] { return ShowsTheShowAt(host, c.fromW, c.fromH); }, kStartMs))
        << saver->Stderr();
  }
  conn->ResizeWindow(host, c.toW, c.toH);
  EXPECT_TRUE(WaitFor([&] { return ShowsTheShowAt(host, c.toW, c.toH); }, kStartMs))
      << c.name << ": no credit line, picture and banner laid out for " << c.toW << "x" << c.toH
      << "\n"
      << saver->Stderr();
  auto shot = conn->Grab(host, 0, 0, c.toW, c.toH);
  (void)SaveScreenshot(shot, c.toW, c.toH, std::string("host-resize-") + c.name);
  EXPECT_NE(saver->Stderr().find("show: laid out anew for " + std::to_string(c.toW) + "x" +
                                 std::to_string(c.toH)),
            std::string::npos)
      << saver->Stderr();
  saver->Signal(SIGTERM);
  EXPECT_TRUE(saver->EndsKilledBy(SIGTERM, kEndMs)) << saver->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostResizeE2E,
                         ::testing::Values(ResizeCase{"FromOnePixel", 1, 1, 640, 480},
                                           ResizeCase{"Wider", 480, 300, 800, 600},
                                           ResizeCase{"Smaller", 800, 600, 500, 360}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostE2E, RootWithoutTheVariableDrawsOnTheWholeScreen) {
  WriteStore();
  auto saver = Start({"--root"});
  ASSERT_TRUE(WaitFor([&] { return ShowsTheShowAt(conn->Root(), conn->Width(), conn->Height()); },
                      kStartMs))
      << saver->Stderr();
  EXPECT_FALSE(saver->Wait(kStaysMs)) << "input is the host's business: nothing ends it";
  ASSERT_TRUE(e2e::Run(x.Display(), {"xdotool", "key", "a", "click", "1"}));
  EXPECT_FALSE(saver->Wait(kStaysMs)) << "a key or a click ended the root saver";
  saver->Signal(SIGTERM);
  EXPECT_TRUE(saver->EndsKilledBy(SIGTERM, kEndMs));
}

TEST_F(HostE2E, ABadHostWindowEndsAtOnceWithStatusOne) {
  WriteStore();
  for (const char* value : {"0x3d0900", "garbage"}) {
    auto saver = Start({}, {{"XSCREENSAVER_WINDOW", value}});
    EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(1)) << value;
    EXPECT_NE(saver->Stderr().find("noxel-saver:"), std::string::npos) << value;
  }
}

TEST_F(HostE2E, OfTwoHostedShowsOnlyOnePlaysTheMusic) {
  WriteStore();
  xcb_window_t left = conn->CreateHostWindow(0, 0, 512, 384);
  xcb_window_t right = conn->CreateHostWindow(512, 0, 512, 384);
  auto a = Start({}, {{"XSCREENSAVER_WINDOW", Hex(left)}});
  ASSERT_TRUE(WaitFor([&] { return ShowsTheShowAt(left, 512, 384); }, kStartMs)) << a->Stderr();
  auto b = Start({}, {{"XSCREENSAVER_WINDOW", Hex(right)}});
  ASSERT_TRUE(WaitFor([&] { return ShowsTheShowAt(right, 512, 384); }, kStartMs)) << b->Stderr();
  auto took = [](const std::string& log) {
    return log.find("role _NOXEL_MUSIC_S0 taken") != std::string::npos;
  };
  EXPECT_TRUE(took(a->Stderr())) << a->Stderr();
  EXPECT_FALSE(took(b->Stderr())) << b->Stderr();
  EXPECT_NE(b->Stderr().find("this show is silent"), std::string::npos) << b->Stderr();
  // The owner is a window of the first process; it goes with that process.
  auto owner = [&] {
    const char* name = "_NOXEL_MUSIC_S0";
    xcb_connection_t* c = conn->Raw();
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr),
        &free);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> r(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &free);
    return r ? r->owner : xcb_window_t(XCB_NONE);
  };
  EXPECT_NE(owner(), xcb_window_t(XCB_NONE));
  a->Signal(SIGTERM);
  ASSERT_TRUE(a->EndsKilledBy(SIGTERM, kEndMs));
  EXPECT_TRUE(WaitFor([&] { return owner() == XCB_NONE; }, kEndMs))
      << "the role outlived its holder";
  b->Signal(SIGTERM);
  EXPECT_TRUE(b->EndsKilledBy(SIGTERM, kEndMs));
}

TEST_F(HostE2E, WithoutPicturesTheHostedWindowSaysWhereItLooked) {
  testsupport::TempDir empty;
  WriteStore(empty.Str() + "/");
  xcb_window_t host = conn->CreateHostWindow(0, 0, 800, 500);
  auto saver = Start({}, {{"XSCREENSAVER_WINDOW", Hex(host)}});
  // A line of text across the middle of a black window, the picture area left black.
  ASSERT_TRUE(WaitFor(
      [&] {
        Census middle = Count(conn->Grab(host, 45, 230, 710, 40));
        Census top = Count(conn->Grab(host, 45, 0, 755, 200));
        return middle.white > 100 && top.white == 0 && top.colour == 0;
      },
      kStartMs))
      << saver->Stderr();
  EXPECT_FALSE(saver->Wait(kStaysMs)) << "the hosted window stays, as the host wants";
  conn->DestroyWindow(host);
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0));
}

// The X server's own screen saver, through MIT-SCREEN-SAVER and the core requests.
class ServerSaverE2E : public HostE2E {
 protected:
  uint8_t State() {
    xcb_connection_t* c = conn->Raw();
    std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&free)> r(
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, conn->Root()), nullptr),
        &free);
    return r ? r->state : 0xFF;
  }
  void SetTimeout(int16_t seconds) {
    xcb_set_screen_saver(conn->Raw(), seconds, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
    free(xcb_get_input_focus_reply(conn->Raw(), xcb_get_input_focus(conn->Raw()), nullptr));
  }
  bool WaitForSaverWindow() {
    return WaitFor(
        [this] {
          for (auto& w : conn->MappedTopWindows())
            if (w.overrideRedirect && w.width == conn->Width()) return true;
          return false;
        },
        kStartMs);
  }
};

TEST_F(ServerSaverE2E, FullScreenResetsAndHoldsTheServersSaverUntilItEnds) {
  WriteStore();
  SetTimeout(1);
  ASSERT_TRUE(WaitFor([&] { return State() == XCB_SCREENSAVER_STATE_ON; }, kEndMs))
      << "the server's saver never came on by itself; the test cannot tell anything";
  auto saver = Start({"/s"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  EXPECT_TRUE(WaitFor([&] { return State() != XCB_SCREENSAVER_STATE_ON; }, kEndMs))
      << "the saver did not reset the server's blanking";
  // Several of the server's time-outs pass with no input: it must stay off all along.
  bool cameOn =
      WaitFor([&] { return State() == XCB_SCREENSAVER_STATE_ON; }, kSeveralSaverTimeoutsMs);
  EXPECT_FALSE(cameOn) << "the server blanked the running show";
  saver->Signal(SIGTERM);
  ASSERT_TRUE(saver->EndsKilledBy(SIGTERM, kEndMs));
  EXPECT_TRUE(WaitFor([&] { return State() == XCB_SCREENSAVER_STATE_ON; }, kEndMs))
      << "the hold outlived the saver";
}

TEST_F(ServerSaverE2E, ASecondFullScreenSaverEndsAtOnceWithStatusZero) {
  WriteStore();
  auto first = Start({"/s"});
  ASSERT_TRUE(WaitForSaverWindow()) << first->Stderr();
  auto second = Start({"/s"});
  EXPECT_EQ(second->Wait(kEndMs), std::optional<int>(0)) << second->Stderr();
  int saverWindows = 0;
  for (auto& w : conn->MappedTopWindows()) saverWindows += w.overrideRedirect;
  EXPECT_EQ(saverWindows, 1);
  EXPECT_TRUE(first->Running()) << "the second saver disturbed the first";
  ASSERT_TRUE(e2e::Run(x.Display(), {"xdotool", "key", "a"}));
  EXPECT_EQ(first->Wait(kEndMs), std::optional<int>(0));
}

TEST_F(HostE2E, FullScreenWithoutPicturesSaysWhereItLooked) {
  testsupport::TempDir empty;
  WriteStore(empty.Str() + "/");
  auto saver = Start({"/s"}, {{"NOXEL_LOG", ""}});
  EXPECT_EQ(saver->Wait(kStartMs), std::optional<int>(0)) << saver->Stderr();
  EXPECT_NE(saver->Stderr().find("No pictures in " + empty.Str() + "/"), std::string::npos)
      << saver->Stderr();
  EXPECT_NE(saver->Stderr().find("noxel-saver /c"), std::string::npos);
}

TEST_F(HostE2E, HelpAndUnknownSwitchesTellTheUser) {
  Child help(SaverPath(), {"--help"}, {{"DISPLAY", ":9876"}});
  EXPECT_EQ(help.Wait(kEndMs), std::optional<int>(0)) << "help needs no display";
  const std::string usage = help.Stdout();
  for (const char* mode :
       {"Usage: noxel-saver", "/s", "/p ID", "/c", "-root", "-window-id", "XSCREENSAVER_WINDOW"})
    EXPECT_NE(usage.find(mode), std::string::npos) << mode << " missing from\n" << usage;
  Child bad(SaverPath(), {"/x"}, {{"DISPLAY", x.Display()}});
  EXPECT_NE(usage.find("--version"), std::string::npos) << usage;
  EXPECT_EQ(bad.Wait(kEndMs), std::optional<int>(2));
  const std::string err = bad.Stderr();
  EXPECT_NE(err.find("/x"), std::string::npos) << err;
  EXPECT_NE(err.find("--help"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
  EXPECT_TRUE(conn->MappedTopWindows().empty()) << "an unknown switch opens nothing";
}

// The first line of what a shell command prints.
std::string FirstLineOf(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[256];
    if (std::fgets(buf, sizeof buf, f)) out = buf;
    pclose(f);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Every commit is a new version (the package built from it upgrades the last one): the release
// number, the commits that lead to it and its hash.
TEST_F(HostE2E, VersionNamesTheCommitItWasBuiltFrom) {
  const std::string git = "git -C '" + SourceDir() + "' ";
  const std::string count = FirstLineOf(git + "rev-list --count HEAD 2>/dev/null");
  const std::string hash = FirstLineOf(git + "rev-parse --short=7 HEAD 2>/dev/null");
  if (count.empty() || hash.empty()) GTEST_SKIP() << "the source folder is no git checkout";
  Child version(SaverPath(), {"--version"}, {{"DISPLAY", ":9876"}});
  EXPECT_EQ(version.Wait(kEndMs), std::optional<int>(0)) << "--version needs no display";
  EXPECT_EQ(version.Stdout(), "noxel-saver " NOXEL_RELEASE "+git" + count + "." + hash + "\n");
}

}  // namespace
}  // namespace e2e
