// The built noxel-saver /s on an Xvfb with two RandR monitors of different sizes: a show on
// each, laid out for its monitor, different pictures, one key ending every process; and a new
// layout when the screen's mode changes under a running saver.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

namespace e2e {
namespace {

constexpr int kStartMs = 30000;  // generous: the first GStreamer run scans its plugins
constexpr int kEndMs = 15000;

using Area = std::vector<uint32_t>;

bool Light(uint32_t c) {
  return (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0;
}

int CountIf(const Area& a, bool (*pred)(uint32_t)) {
  int n = 0;
  for (uint32_t c : a) n += pred(c) ? 1 : 0;
  return n;
}

// The mean colour of an area, as three channel sums divided by the pixel count.
std::array<double, 3> Mean(const Area& a) {
  std::array<double, 3> m{0, 0, 0};
  for (uint32_t c : a) {
    m[0] += c >> 16 & 0xFF;
    m[1] += c >> 8 & 0xFF;
    m[2] += c & 0xFF;
  }
  for (double& v : m) v /= double(a.empty() ? 1 : a.size());
  return m;
}

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    pid_t p = pid_t(std::atoi(e->d_name));
    if (p <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold blanks, so read after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == pid && state != 'Z') out.push_back(p);
  }
  closedir(d);
  return out;
}

bool Alive(pid_t p) { return kill(p, 0) == 0; }

// What a user at a terminal finds with pgrep -x NAME.
std::set<pid_t> Pgrep(const std::string& name) {
  std::set<pid_t> out;
  FILE* f = popen(("pgrep -x " + name).c_str(), "r");
  if (!f) return out;
  int pid = 0;
  while (std::fscanf(f, "%d", &pid) == 1) out.insert(pid_t(pid));
  pclose(f);
  return out;
}

// A process's argv[0].
std::string ProgramName(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
  std::string first;
  std::getline(f, first, '\0');
  return first;
}

// Whether a process runs a media stream: GStreamer names its streaming threads "element:pad".
bool PlaysMedia(pid_t pid) {
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/task/" + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name.find(':') != std::string::npos) found = true;
  }
  closedir(d);
  return found;
}

struct Monitor {
  int x, y, width, height;
};

class MultiMonitorE2E : public ::testing::Test {
 protected:
  void Open(Xvfb& server) {
    ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
    display = server.Display();
    conn = std::make_unique<XConnection>(display);
    ASSERT_TRUE(conn->Ok());
    conn->WarpPointer(700, 500);
    std::string body = "[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + SourceDir() +
                       "/demo/pictures/\"\n\"SSST\"=\"2\"\n\"SSTX\"=\"Noxel on every "
                       "monitor\"\n\"SSMF\"=\"" +
                       SourceDir() + "/demo/music/loop.wav\"\n\n";
    registry.WriteUser(body);
  }

  bool Command(const std::vector<std::string>& argv) { return e2e::Run(display, argv); }

  // Two 1024x768 monitors side by side on a 2048x768 server; the screen's output is the left.
  void OpenTwoMonitors(Xvfb& server) {
    Open(server);
    ASSERT_TRUE(Command({"xrandr", "--setmonitor", "b", "1024/270x768/203+1024+0", "none"}));
    ASSERT_TRUE(Command({"xrandr", "--setmonitor", "a", "1024/270x768/203+0+0", "screen"}));
  }

  // /s, and settings for the run when given.
  std::unique_ptr<Child> StartSaver(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "/s");
    return std::make_unique<Child>(
        SaverPath(), args,
        std::map<std::string, std::string>{{"DISPLAY", display},
                                           {"NOXEL_REGISTRY", registry.Dir().Str()},
                                           {"NOXEL_AUDIO_SINK", "fakesink sync=true"}});
  }

  Area Grab(int x, int y, int w, int h) { return conn->Grab(conn->Root(), x, y, w, h); }

  // A show laid out for monitor m: the credit line in its left strip, the banner in its bottom
  // strip, a picture in its picture area.
  bool ShowsASingleShow(const Monitor& m) {
    const int areaHeight = m.height - 60;
    return CountIf(Grab(m.x, m.y, 45, areaHeight + 60), Light) > 30 &&
           CountIf(Grab(m.x + 45, m.y + areaHeight, m.width - 45, 60), Light) > 30 &&
           CountIf(Grab(m.x + 45, m.y, m.width - 45, areaHeight),
                   [](uint32_t c) { return c != 0; }) > 1000;
  }

  // The show's banner scrolls in monitor m's bottom strip: white text on the show's black (the
  // host window beneath is white). It is drawn only from the show's first frame tick on.
  bool BannerScrolls(const Monitor& m) {
    const Area strip = Grab(m.x + 45, m.y + m.height - 60, m.width - 45, 60);
    return CountIf(strip, Light) > 30 &&
           CountIf(strip, [](uint32_t c) { return c == 0; }) > int(strip.size()) / 2;
  }

  std::string display;
  std::unique_ptr<XConnection> conn;
  testsupport::ScopedRegistry registry;
};

TEST_F(MultiMonitorE2E, EachMonitorRunsItsOwnShowAndOneKeyEndsThemAll) {
  Xvfb server(3200, 1080);
  Open(server);
  // 1920x1080 beside 1280x1024; the screen's output belongs to the left one.
  ASSERT_TRUE(Command({"xrandr", "--setmonitor", "right", "1280/338x1024/270+1920+0", "none"}));
  ASSERT_TRUE(Command({"xrandr", "--setmonitor", "left", "1920/508x1080/286+0+0", "screen"}));
  const Monitor left{0, 0, 1920, 1080}, right{1920, 0, 1280, 1024};

  auto saver = StartSaver();
  ASSERT_TRUE(saver->Started());
  ASSERT_TRUE(WaitFor([&] { return ChildrenOf(saver->Pid()).size() == 2; }, kStartMs))
      << saver->Stderr();
  const std::vector<pid_t> shows = ChildrenOf(saver->Pid());
  EXPECT_TRUE(WaitFor([&] { return ShowsASingleShow(left); }, kStartMs)) << "left monitor";
  // Every process is called noxel-saver, the shows as the saver: ps, top and pgrep find them.
  const std::set<pid_t> found = Pgrep("noxel-saver");
  EXPECT_TRUE(found.count(saver->Pid())) << "pgrep -x noxel-saver misses the saver";
  for (pid_t p : shows) {
    EXPECT_TRUE(found.count(p)) << "pgrep -x noxel-saver misses show process " << p;
    EXPECT_EQ(ProgramName(p), "noxel-saver") << "show process " << p;
  }
  EXPECT_TRUE(WaitFor([&] { return ShowsASingleShow(right); }, kStartMs)) << "right monitor";
  // Below the shorter monitor nothing is drawn: the saver's own black.
  EXPECT_EQ(CountIf(Grab(1920, 1024, 1280, 56), [](uint32_t c) { return c != 0; }), 0);
  // Different pictures side by side: the mean colours of the two picture areas differ.
  EXPECT_TRUE(WaitFor(
      [&] {
        auto a = Mean(Grab(45, 0, 1875, 1020));
        auto b = Mean(Grab(1965, 0, 1235, 964));
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 6;
      },
      kStartMs));

  // One music stream, the saver's; no show plays one.
  EXPECT_TRUE(WaitFor([&] { return PlaysMedia(saver->Pid()); }, kStartMs));
  for (pid_t p : shows) EXPECT_FALSE(PlaysMedia(p)) << "show process " << p << " plays music";

  ASSERT_TRUE(Command({"xdotool", "key", "a"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
  for (pid_t p : shows) EXPECT_FALSE(Alive(p)) << "show process " << p << " outlived the saver";
  EXPECT_TRUE(conn->MappedTopWindows().empty());
}

// Settings given for one run reach every monitor's show: the saver hands them on.
TEST_F(MultiMonitorE2E, TheCommandLineSettingsHoldOnEveryMonitor) {
  Xvfb server(2048, 768);
  OpenTwoMonitors(server);
  testsupport::TempDir photos;
  // The store shows the demo pictures as Slide Show; the command line one red photo as Tunnel.
  ASSERT_TRUE(testsupport::WriteBmp(photos.Str() + "/red.bmp", 400, 300,
                                    [](int, int) { return 0xE02020u; }));
  auto saver = StartSaver({"--folder", photos.Str(), "--style", "tunnel", "--mute"});
  ASSERT_TRUE(WaitFor([&] { return ChildrenOf(saver->Pid()).size() == 2; }, kStartMs))
      << saver->Stderr();
  // Tunnel's first step fills the area's height with the picture, centred on each monitor.
  for (int left : {0, 1024}) {
    EXPECT_TRUE(WaitFor(
        [&] {
          Area a = Grab(left + 45 + 979 / 2, 354, 1, 1);
          return !a.empty() && a[0] == 0xE02020u;
        },
        kStartMs))
        << "monitor at " << left;
  }
  ASSERT_TRUE(Command({"xdotool", "key", "a"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
}

TEST_F(MultiMonitorE2E, AShowProcessEndsWhenTheSaverIsKilled) {
  Xvfb server(2048, 768);
  OpenTwoMonitors(server);
  auto saver = StartSaver();
  ASSERT_TRUE(WaitFor([&] { return ChildrenOf(saver->Pid()).size() == 2; }, kStartMs))
      << saver->Stderr();
  const std::vector<pid_t> shows = ChildrenOf(saver->Pid());
  saver->Signal(SIGKILL);
  (void)saver->Wait(kEndMs);
  for (pid_t p : shows)
    EXPECT_TRUE(WaitFor([&] { return !Alive(p); }, kEndMs)) << "show " << p << " lives on";
}

TEST_F(MultiMonitorE2E, AModeChangeLaysTheShowsOutAnew) {
  Xvfb server(3200, 1080);
  Open(server);
  auto saver = StartSaver();
  const Monitor whole{0, 0, 3200, 1080};
  ASSERT_TRUE(WaitFor([&] { return ShowsASingleShow(whole); }, kStartMs)) << saver->Stderr();
  EXPECT_TRUE(ChildrenOf(saver->Pid()).empty()) << "one monitor: the show runs in the saver";

  ASSERT_TRUE(Command({"xrandr", "--newmode", "noxel1280", "10", "1280", "1300", "1400", "1500",
                       "1024", "1030", "1040", "1050"}));
  ASSERT_TRUE(Command({"xrandr", "--addmode", "screen", "noxel1280"}));
  ASSERT_TRUE(Command({"xrandr", "--output", "screen", "--mode", "noxel1280"}));
  const Monitor now{0, 0, 1280, 1024};
  EXPECT_TRUE(WaitFor([&] { return ChildrenOf(saver->Pid()).size() == 1; }, kStartMs))
      << saver->Stderr();
  EXPECT_TRUE(WaitFor([&] { return ShowsASingleShow(now); }, kStartMs));
  ASSERT_TRUE(Command({"xdotool", "key", "a"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
}

// The screen grows back to its full size under a running saver (as when a larger monitor is
// plugged in): the saver's window follows, so the whole new screen shows one show, and none of
// what lies beneath (the root's pattern) shows through beyond the old edge.
TEST_F(MultiMonitorE2E, AScreenThatGrowsIsCoveredByTheShowsAnew) {
  Xvfb server(3200, 1080);
  Open(server);
  ASSERT_TRUE(Command({"xrandr", "--newmode", "noxel1280", "10", "1280", "1300", "1400", "1500",
                       "1024", "1030", "1040", "1050"}));
  ASSERT_TRUE(Command({"xrandr", "--addmode", "screen", "noxel1280"}));
  ASSERT_TRUE(Command({"xrandr", "--output", "screen", "--mode", "noxel1280"}));
  auto saver = StartSaver();
  const Monitor small{0, 0, 1280, 1024};
  ASSERT_TRUE(WaitFor([&] { return ShowsASingleShow(small); }, kStartMs)) << saver->Stderr();

  ASSERT_TRUE(Command({"xrandr", "--output", "screen", "--mode", "3200x1080"}));
  const Monitor whole{0, 0, 3200, 1080};
  EXPECT_TRUE(WaitFor([&] { return ChildrenOf(saver->Pid()).size() == 1; }, kStartMs))
      << saver->Stderr();
  EXPECT_TRUE(WaitFor([&] { return ShowsASingleShow(whole); }, kStartMs));
  // Past the old edge: the banner scrolls through the new bottom strip, and the right end of
  // the picture area, beside the centred picture, is the show's black.
  EXPECT_TRUE(WaitFor([&] { return CountIf(Grab(1300, 1020, 1900, 60), Light) > 30; }, kStartMs));
  EXPECT_TRUE(WaitFor(
      [&] { return CountIf(Grab(3100, 0, 100, 1020), [](uint32_t c) { return c != 0; }) == 0; },
      kStartMs));
  ASSERT_TRUE(Command({"xdotool", "key", "a"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
}

// The display's music role: owned by the one show that plays music.
bool MusicRoleTaken(XConnection& conn) {
  const char* name = "_NOXEL_MUSIC_S0";
  xcb_connection_t* c = conn.Raw();
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr),
      &free);
  if (!atom) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &free);
  return owner && owner->owner != XCB_NONE;
}

TEST_F(MultiMonitorE2E, NoShowOfSeveralTakesTheMusic) {
  // The saver that runs the shows plays the music itself; a show of several never claims it,
  // not even the first, which a single hosted show would.
  Xvfb server(1024, 768);
  Open(server);
  xcb_window_t host = conn->CreateHostWindow(0, 0, 640, 480);
  for (const char* place : {"0/2", "1/2"}) {
    Child show(SaverPath(), {"-window-id", std::to_string(host)},
               {{"DISPLAY", display},
                {"NOXEL_REGISTRY", registry.Dir().Str()},
                {"NOXEL_AUDIO_SINK", "fakesink sync=true"},
                {"NOXEL_SHOW_PLACE", place}});
    ASSERT_TRUE(show.Started());
    ASSERT_TRUE(WaitFor(
        [&] {
          return BannerScrolls({0, 0, 640, 480});
        },
        kStartMs))
        << place << ": " << show.Stderr();
    // A show settles whether it plays the music before its first frame tick, and its banner
    // scrolls only from that tick on: once the banner is on the screen, a claim has been made
    // (the single show below shows the same order).
    EXPECT_FALSE(MusicRoleTaken(*conn)) << place << ": a show of several took the display's music";
    show.Signal(SIGTERM);
    EXPECT_TRUE(show.EndsKilledBy(SIGTERM, kEndMs)) << place;
    conn->DestroyWindow(host);
    host = conn->CreateHostWindow(0, 0, 640, 480);
  }
  // The same window without a place: a single hosted show does take it.
  Child single(SaverPath(), {"-window-id", std::to_string(host)},
               {{"DISPLAY", display},
                {"NOXEL_REGISTRY", registry.Dir().Str()},
                {"NOXEL_AUDIO_SINK", "fakesink sync=true"}});
  ASSERT_TRUE(WaitFor(
      [&] {
        return BannerScrolls({0, 0, 640, 480});
      },
      kStartMs))
      << single.Stderr();
  EXPECT_TRUE(MusicRoleTaken(*conn)) << "the banner came before the claim: " << single.Stderr();
  single.Signal(SIGTERM);
  EXPECT_TRUE(single.EndsKilledBy(SIGTERM, kEndMs));
}

// The colour a solid red or blue picture leaves in a window's picture area, once drawn.
enum class Seen { Nothing, Red, Blue };

Seen Colour(const Area& a) {
  int red = 0, blue = 0;
  for (uint32_t c : a) {
    const int r = int(c >> 16 & 0xFF), b = int(c & 0xFF);
    if (r > 80 && r > 3 * b) ++red;
    if (b > 80 && b > 3 * r) ++blue;
  }
  if (red > 2000 && red > 4 * blue) return Seen::Red;
  if (blue > 2000 && blue > 4 * red) return Seen::Blue;
  return Seen::Nothing;
}

// XScreenSaver with two monitors: one saver process per monitor, each in a window covering its
// monitor. Like the full-screen saver's own shows, the second starts half-way through the
// pictures: with a red and a blue picture the two first frames differ. And one of the two, not
// none, plays the music.
TEST_F(MultiMonitorE2E, HostedShowsOnTwoMonitorsStartAtTheirOwnPictures) {
  Xvfb server(2048, 768);
  OpenTwoMonitors(server);
  testsupport::TempDir pictures;
  ASSERT_TRUE(testsupport::WriteBmp(pictures.Str() + "/blue.bmp", 400, 300,
                                    [](int, int) { return 0x0000FFu; }));
  ASSERT_TRUE(testsupport::WriteBmp(pictures.Str() + "/red.bmp", 400, 300,
                                    [](int, int) { return 0xFF0000u; }));
  registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + pictures.Str() +
                     "/\"\n\"SSST\"=\"2\"\n\"SSTX\"=\"Two hosts\"\n\"SSMF\"=\"" + SourceDir() +
                     "/demo/music/loop.wav\"\n\n");
  const xcb_window_t windows[2] = {conn->CreateHostWindow(0, 0, 1024, 768),
                                   conn->CreateHostWindow(1024, 0, 1024, 768)};
  std::vector<std::unique_ptr<Child>> savers;
  for (xcb_window_t w : windows) {
    savers.push_back(std::make_unique<Child>(
        SaverPath(), std::vector<std::string>{},
        std::map<std::string, std::string>{{"DISPLAY", display},
                                           {"XSCREENSAVER_WINDOW", std::to_string(w)},
                                           {"NOXEL_REGISTRY", registry.Dir().Str()},
                                           {"NOXEL_AUDIO_SINK", "fakesink sync=true"},
                                           {"NOXEL_LOG", "1"}}));
  }
  // The first frame stays a second at least (the creation pause): what each window shows first.
  Seen first[2] = {Seen::Nothing, Seen::Nothing};
  ASSERT_TRUE(WaitFor(
      [&] {
        for (int k = 0; k < 2; ++k)
          if (first[k] == Seen::Nothing)
            first[k] = Colour(conn->Grab(windows[k], 45, 0, 1024 - 45, 768 - 60));
        return first[0] != Seen::Nothing && first[1] != Seen::Nothing;
      },
      kStartMs))
      << savers[0]->Stderr() << savers[1]->Stderr();
  EXPECT_NE(first[0], first[1]) << "both monitors start with the same picture";

  int places = 0;
  for (int k = 0; k < 2; ++k) {
    const std::string want = "show " + std::to_string(k) + "/2";
    EXPECT_TRUE(WaitFor([&] { return savers[size_t(k)]->Stderr().find(want) != std::string::npos; },
                        kStartMs))
        << savers[size_t(k)]->Stderr();
    places += savers[size_t(k)]->Stderr().find(want) != std::string::npos;
  }
  EXPECT_EQ(places, 2);
  EXPECT_TRUE(WaitFor([&] { return MusicRoleTaken(*conn); }, kStartMs))
      << "neither hosted show plays the music";
  for (auto& saver : savers) {
    saver->Signal(SIGTERM);
    EXPECT_TRUE(saver->EndsKilledBy(SIGTERM, kEndMs)) << saver->Stderr();
  }
}

}  // namespace
}  // namespace e2e
