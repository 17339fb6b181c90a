// The built noxel-saver on a headless sway, black-box, as a Wayland session's idle daemon would
// start it (and as swayidle does): one show per output with its picture, credit line and
// banner, also on an output that comes later, ended by a key or by the pointer on any output
// with every saver process gone, and no preview mode.
// sway and the saver run as user nobody when the test runs as root (sway refuses root); the
// saver is then a copy of the built binary in a home folder that nobody owns, with the demo
// pictures, as the build folder need not be readable by nobody.
// The xdg-shell fallback runs on a Weston nested in a private Xvfb (tools/with-weston.sh),
// whose seat has the X server's keyboard.
// Outside CI these tests skip when sway, grim, wtype (or swayidle), or Weston and its X tools,
// are missing or the compositor cannot start; in CI (CI=true) that is a failure.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"
#include "tests/wayland/CompositorSession.h"

namespace wayland {
namespace {

namespace fs = std::filesystem;
using e2e::Child;
using e2e::InCi;
using e2e::kNobody;
using e2e::WaitFor;

// Safety nets only: every wait ends as soon as its condition holds.
constexpr int kStartMs = 30000;
constexpr int kEndMs = 15000;

bool OnPath(const std::string& program) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  std::istringstream dirs(path);
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Outside CI a missing compositor or tool skips the test with the reason; in CI it fails it.
#define REQUIRE_SWAY(session)                                                       \
  do {                                                                              \
    for (const char* tool : {"sway", "swaymsg", "grim", "wtype"})                   \
      if (!OnPath(tool)) {                                                          \
        if (InCi()) FAIL() << tool << " is not installed (tools/install-deps.sh)";  \
        GTEST_SKIP() << tool << " is not installed; tools/install-deps.sh adds it"; \
      }                                                                             \
    if (!(session).Ok()) {                                                          \
      if (InCi()) FAIL() << (session).Error();                                      \
      GTEST_SKIP() << (session).Error();                                            \
    }                                                                               \
  } while (0)

// The same for a nested Weston: the compositor, its X server, keys and screenshots.
#define REQUIRE_WESTON(session)                                                     \
  do {                                                                              \
    for (const char* tool : {"weston", "Xvfb", "xdotool", "xwininfo", "import"})    \
      if (!OnPath(tool)) {                                                          \
        if (InCi()) FAIL() << tool << " is not installed (tools/install-deps.sh)";  \
        GTEST_SKIP() << tool << " is not installed; tools/install-deps.sh adds it"; \
      }                                                                             \
    if (!(session).Ok()) {                                                          \
      if (InCi()) FAIL() << (session).Error();                                      \
      GTEST_SKIP() << (session).Error();                                            \
    }                                                                               \
  } while (0)

using testsupport::ReadFile;

// A saver installed for the session's user: the built binary copied into a home folder with the
// demo pictures and the settings, all handed to nobody when the test runs as root.
class SaverUser {
 public:
  explicit SaverUser(const std::string& banner) : home_(banner) {
    exe_ = home_.Str() + "/noxel-saver";
    fs::copy_file(e2e::SaverPath(), exe_);
    sanitizerEnv_ = SanitizerEnvironment();
    if (geteuid() == 0) home_.GiveTo(kNobody);
  }

  const std::string& Exe() const { return exe_; }

  // Starts the saver with args in the session, in a clean environment as a session gives it
  // (no DISPLAY; NOXEL_LOG=1 when log); ended by SIGKILL should the test die.
  std::unique_ptr<Child> Start(const CompositorSession& sway, const std::vector<std::string>& args,
                               bool log = true) {
    std::vector<std::string> command = {exe_};
    command.insert(command.end(), args.begin(), args.end());
    return Run(sway, command, log);
  }

  // Any program of the session's user in the same environment (an idle daemon).
  std::unique_ptr<Child> Run(const CompositorSession& sway, const std::vector<std::string>& command,
                             bool log = true) {
    std::vector<std::string> argv = {"--pdeathsig", "KILL"};
    if (geteuid() == 0)
      argv.insert(argv.end(), {"--reuid=" + std::to_string(kNobody),
                               "--regid=" + std::to_string(kNobody), "--clear-groups"});
    argv.insert(argv.end(),
                {"env", "-i", "HOME=" + home_.Str(), "XDG_CONFIG_HOME=" + home_.Str() + "/.config",
                 "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"});
    if (log) argv.push_back("NOXEL_LOG=1");
    for (auto& [k, v] : sway.Env()) argv.push_back(k + "=" + v);
    argv.insert(argv.end(), sanitizerEnv_.begin(), sanitizerEnv_.end());
    argv.insert(argv.end(), command.begin(), command.end());
    return std::make_unique<Child>("setpriv", argv, std::map<std::string, std::string>{});
  }

  // The live processes running this copy: the saver and every show it started.
  std::set<pid_t> Processes() const { return e2e::ProcessesOf(exe_); }

 private:
  // The sanitizers' settings of the test run, passed on; a suppressions file is copied into the
  // home folder, where the saver's user can read it.
  std::vector<std::string> SanitizerEnvironment() const {
    std::vector<std::string> out;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      const char* value = std::getenv(name);
      if (!value) continue;
      std::string v = value;
      const std::string key = "suppressions=";
      size_t at = v.find(key);
      if (at != std::string::npos) {
        size_t end = v.find(':', at);
        const std::string from = v.substr(at + key.size(), end - at - key.size());
        const std::string to = home_.Str() + "/" + name + ".supp";
        std::error_code ec;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        v.replace(at + key.size(), from.size(), to);
      }
      out.push_back(std::string(name) + "=" + v);
    }
    return out;
  }

  e2e::HostHome home_;
  std::string exe_;
  std::vector<std::string> sanitizerEnv_;
};

class WaylandSaver : public ::testing::Test {
 protected:
  // Waits until output shows the show (or the saver has ended); saves the last screenshot and
  // returns its check.
  e2e::ScreenCheck WaitForShow(const CompositorSession& sway, Child& saver,
                               const std::string& output, const std::string& shotName, int width,
                               int height) {
    e2e::ScreenCheck last;
    CompositorSession::Screenshot shot;
    (void)WaitFor(
        [&] {
          shot = sway.Shot(output);
          last = e2e::CheckScreen(shot.pixels, shot.width, shot.height);
          return last.Ok() || !saver.Running();
        },
        kStartMs);
    EXPECT_EQ(shot.width, width) << output;
    EXPECT_EQ(shot.height, height) << output;
    shotPath = e2e::SaveScreenshot(shot.pixels, shot.width, shot.height, shotName);
    return last;
  }

  // wtype's keyboard exists only while it types, and a key that comes before the saver has
  // taken the new keyboard is not seen: types until the saver has ended.
  void ExpectAKeyEndsIt(const CompositorSession& session, Child& saver, const SaverUser& user) {
    EXPECT_TRUE(WaitFor(
        [&] {
          (void)session.PressKey("a");
          return !saver.Running();
        },
        kEndMs))
        << "the saver did not end on a key\n"
        << saver.Stderr();
    ExpectEndedWithEveryShow(saver, user);
  }

  // The saver ended normally, and every show process it started with it.
  void ExpectEndedWithEveryShow(Child& saver, const SaverUser& user) {
    EXPECT_EQ(saver.Wait(kEndMs), std::optional<int>(0)) << saver.Stderr();
    EXPECT_TRUE(WaitFor([&] { return user.Processes().empty(); }, kEndMs))
        << user.Processes().size() << " saver processes outlived it";
  }

  // The banner of each output (its bottom 60 rows) as screenshots see it, until every output
  // has shown it move `moves` times or the saver has ended: each move is a frame that the show
  // drew and the compositor presented. True while the saver still runs.
  bool WaitForBannerMoves(const CompositorSession& session, Child& saver,
                          const std::vector<std::string>& outputs, int moves) {
    std::vector<std::vector<uint32_t>> last(outputs.size());
    std::vector<int> seen(outputs.size(), 0);
    (void)WaitFor(
        [&] {
          bool all = true;
          for (size_t k = 0; k < outputs.size(); ++k) {
            CompositorSession::Screenshot shot = session.Shot(outputs[k]);
            if (shot.height < 60) return !saver.Running();
            std::vector<uint32_t> strip(shot.pixels.end() - ptrdiff_t(60) * shot.width,
                                        shot.pixels.end());
            if (!last[k].empty() && strip != last[k]) ++seen[k];
            last[k] = std::move(strip);
            all = all && seen[k] >= moves;
          }
          return all || !saver.Running();
        },
        kStartMs);
    return saver.Running();
  }

  std::string shotPath;
};

TEST_F(WaylandSaver, OneOutputShowsTheShowAndAKeyEndsIt) {
  CompositorSession sway({"1024x768"});
  REQUIRE_SWAY(sway);
  SaverUser user("Noxel on Wayland");
  auto saver = user.Start(sway, {"/s"});
  ASSERT_TRUE(saver->Started());

  e2e::ScreenCheck screen =
      WaitForShow(sway, *saver, "HEADLESS-1", "wayland-one-output", 1024, 768);
  EXPECT_TRUE(screen.Ok()) << screen << "; screenshot " << shotPath << "\n" << saver->Stderr();
  ASSERT_TRUE(saver->Running()) << "status " << saver->Wait(0).value_or(-2) << "\n"
                                << saver->Stderr();

  ExpectAKeyEndsIt(sway, *saver, user);
}

TEST_F(WaylandSaver, SwayidleStartsTheSaverWhenTheSessionIsIdle) {
  // The README's line with a timeout of one second instead of ten minutes; without -w, as the
  // README says, so swayidle itself goes on.
  CompositorSession sway({"1024x768"});
  REQUIRE_SWAY(sway);
  if (!OnPath("swayidle")) {
    if (InCi()) FAIL() << "swayidle is not installed (tools/install-deps.sh)";
    GTEST_SKIP() << "swayidle is not installed; tools/install-deps.sh adds it";
  }
  SaverUser user("Noxel after an idle second");
  // swayidle runs its command through sh; the path is the test's own temporary folder.
  auto idle = user.Run(sway, {"swayidle", "timeout", "1", user.Exe() + " /s"});
  ASSERT_TRUE(idle->Started());
  std::set<pid_t> savers;
  ASSERT_TRUE(WaitFor(
      [&] {
        savers = user.Processes();
        return !savers.empty() || !idle->Running();
      },
      kStartMs))
      << idle->Stderr();
  ASSERT_FALSE(savers.empty()) << "swayidle started no saver\n" << idle->Stderr();
  e2e::ScreenCheck screen = WaitForShow(sway, *idle, "HEADLESS-1", "wayland-swayidle", 1024, 768);
  EXPECT_TRUE(screen.Ok()) << screen << "; screenshot " << shotPath << "\n" << idle->Stderr();

  // Once idle again swayidle starts a new saver, so only the processes seen now must end.
  savers = user.Processes();
  auto ended = [&] {
    for (pid_t p : savers)
      if (user.Processes().count(p)) return false;
    return true;
  };
  EXPECT_TRUE(WaitFor(
      [&] {
        (void)sway.Run({"wtype", "a"});
        return ended();
      },
      kEndMs))
      << "the saver swayidle started did not end on a key";
  idle->Signal(SIGTERM);
  EXPECT_TRUE(idle->Wait(kEndMs).has_value()) << "swayidle did not end";
  // A saver that swayidle started after the key (the session was idle again) is not the one
  // under test.
  for (pid_t p : user.Processes()) kill(p, SIGTERM);
}

TEST_F(WaylandSaver, EachOutputShowsItsOwnShowAndThePointerOnTheSecondEndsThemAll) {
  CompositorSession sway({"1024x768", "800x600"});
  REQUIRE_SWAY(sway);
  // A headless seat has no pointer until a device gives it one.
  Child pointer(std::string(NOXEL_BINARY_DIR) + "/tests/noxel-test-pointer", {}, sway.Env());
  ASSERT_TRUE(
      WaitFor([&] { return pointer.Stdout() == "ready\n" || !pointer.Running(); }, kStartMs));
  ASSERT_EQ(pointer.Stdout(), "ready\n") << pointer.Stderr();

  SaverUser user("Noxel on every output");
  auto saver = user.Start(sway, {"/s"});
  ASSERT_TRUE(saver->Started());
  // Each output a show laid out for its own size: its credit line along its own left edge, its
  // banner along its own bottom.
  e2e::ScreenCheck first =
      WaitForShow(sway, *saver, "HEADLESS-1", "wayland-two-outputs-1", 1024, 768);
  EXPECT_TRUE(first.Ok()) << first << "; screenshot " << shotPath << "\n" << saver->Stderr();
  e2e::ScreenCheck second =
      WaitForShow(sway, *saver, "HEADLESS-2", "wayland-two-outputs-2", 800, 600);
  EXPECT_TRUE(second.Ok()) << second << "; screenshot " << shotPath << "\n" << saver->Stderr();
  // Later frames redraw only the pictures and the banner: each credit line drawn by the first
  // frame must still be there once both banners have moved on.
  ASSERT_TRUE(WaitForBannerMoves(sway, *saver, {"HEADLESS-1", "HEADLESS-2"}, 3))
      << "status " << saver->Wait(0).value_or(-2) << "\n"
      << saver->Stderr();
  for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
    CompositorSession::Screenshot shot = sway.Shot(output);
    const e2e::ScreenCheck later = e2e::CheckScreen(shot.pixels, shot.width, shot.height);
    EXPECT_TRUE(later.creditWhite > 50 && later.creditWhite < later.creditArea / 4)
        << output << ": " << later << "; screenshot "
        << e2e::SaveScreenshot(shot.pixels, shot.width, shot.height,
                               std::string("wayland-credit-") + output);
  }

  // The pointer onto the second output (1024..1823), then back and forth there: the first
  // motion is the saver's reference, a later one beyond the threshold ends it. ("--": swaymsg
  // would take "-200" for an option.)
  ASSERT_TRUE(sway.Run({"swaymsg", "--", "seat", "-", "cursor", "set", "1300", "300"}));
  int step = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        ++step;
        (void)sway.Run(
            {"swaymsg", "--", "seat", "-", "cursor", "move", step % 2 ? "200" : "-200", "0"});
        return !saver->Running();
      },
      kEndMs))
      << "the saver did not end on pointer movement\n"
      << saver->Stderr();
  ExpectEndedWithEveryShow(*saver, user);
}

TEST_F(WaylandSaver, AnOutputThatComesWhileTheSaverRunsGetsItsOwnShow) {
  // (sway 1.7 can add a headless output but not take one away: it has no "unplug", and a
  // disabled output keeps its wl_output.)
  CompositorSession sway({"1024x768"});
  REQUIRE_SWAY(sway);
  SaverUser user("Noxel on a new output");
  auto saver = user.Start(sway, {"/s"});
  ASSERT_TRUE(saver->Started());
  e2e::ScreenCheck first = WaitForShow(sway, *saver, "HEADLESS-1", "wayland-plug-1", 1024, 768);
  ASSERT_TRUE(first.Ok()) << first << "; screenshot " << shotPath << "\n" << saver->Stderr();

  ASSERT_TRUE(sway.Run({"swaymsg", "create_output"}));
  ASSERT_TRUE(
      sway.Run({"swaymsg", "output", "HEADLESS-2", "mode", "800x600", "position", "1024", "0"}));
  e2e::ScreenCheck added = WaitForShow(sway, *saver, "HEADLESS-2", "wayland-plug-2", 800, 600);
  EXPECT_TRUE(added.Ok()) << added << "; screenshot " << shotPath << "\n" << saver->Stderr();
  // The first output has its show again after the new layout.
  e2e::ScreenCheck again =
      WaitForShow(sway, *saver, "HEADLESS-1", "wayland-plug-1-again", 1024, 768);
  EXPECT_TRUE(again.Ok()) << again << "; screenshot " << shotPath << "\n" << saver->Stderr();
  ASSERT_TRUE(saver->Running()) << "status " << saver->Wait(0).value_or(-2) << "\n"
                                << saver->Stderr();

  ExpectAKeyEndsIt(sway, *saver, user);
}

// Weston has no layer shell: each output's show is a fullscreen xdg-shell window, which Weston
// activates as it maps, taking the keyboard from the show before it.
TEST_F(WaylandSaver, WestonTwoOutputsKeepTheirShowsWithoutInputAndAKeyEndsEveryProcess) {
  CompositorSession weston({"1024x768", "800x600"}, Compositor::Weston);
  REQUIRE_WESTON(weston);
  SaverUser user("Noxel on Weston");
  auto saver = user.Start(weston, {"/s"});
  ASSERT_TRUE(saver->Started());
  e2e::ScreenCheck first = WaitForShow(weston, *saver, "X1", "wayland-weston-1", 1024, 768);
  EXPECT_TRUE(first.Ok()) << first << "; screenshot " << shotPath << "\n" << saver->Stderr();
  e2e::ScreenCheck second = WaitForShow(weston, *saver, "X2", "wayland-weston-2", 800, 600);
  EXPECT_TRUE(second.Ok()) << second << "; screenshot " << shotPath << "\n" << saver->Stderr();
  // The keyboard moved between the saver's own shows as they mapped; the banner then moving on
  // both outputs, well past the saver's grace for the keyboard, shows that it kept running.
  ASSERT_TRUE(WaitForBannerMoves(weston, *saver, {"X1", "X2"}, 5))
      << "the saver ended without input: status " << saver->Wait(0).value_or(-2) << "\n"
      << saver->Stderr();
  EXPECT_EQ(user.Processes().size(), 3u) << "the saver and a show per output";
  EXPECT_NE(saver->Stderr().find("has the keyboard"), std::string::npos)
      << "no show reported the keyboard, so it never moved between them\n"
      << saver->Stderr();

  ExpectAKeyEndsIt(weston, *saver, user);
}

// sway keeps the keyboard on the exclusive overlay when a window opens beneath it: the saver
// runs on, and the next key is the saver's, not the window's.
TEST_F(WaylandSaver, SwayAWindowOpeningUnderTheOverlayLeavesTheKeysToTheSaver) {
  CompositorSession sway({"1024x768"});
  REQUIRE_SWAY(sway);
  if (!OnPath("weston-simple-shm")) {
    if (InCi()) FAIL() << "weston-simple-shm is not installed (tools/install-deps.sh: weston)";
    GTEST_SKIP() << "weston-simple-shm is not installed; it comes with weston";
  }
  SaverUser user("Noxel over a new window");
  auto saver = user.Start(sway, {"/s"});
  ASSERT_TRUE(saver->Started());
  e2e::ScreenCheck screen =
      WaitForShow(sway, *saver, "HEADLESS-1", "wayland-sway-window", 1024, 768);
  ASSERT_TRUE(screen.Ok()) << screen << "; screenshot " << shotPath << "\n" << saver->Stderr();
  // A keyboard on the seat for as long as the window opens (a modifier held, no key pressed).
  Child keyboard("wtype", {"-M", "shift", "-s", "30000", "-m", "shift"}, sway.Env());
  ASSERT_TRUE(keyboard.Started());
  Child other("weston-simple-shm", {}, sway.Env());
  ASSERT_TRUE(other.Started());
  std::string tree;
  ASSERT_TRUE(WaitFor(
      [&] {
        tree.clear();
        (void)sway.Run({"swaymsg", "-t", "get_tree"}, &tree);
        return tree.find("simple-shm") != std::string::npos || !saver->Running();
      },
      kStartMs))
      << "the window did not open: " << tree;
  ASSERT_TRUE(WaitForBannerMoves(sway, *saver, {"HEADLESS-1"}, 5))
      << "the saver ended when a window opened\n"
      << saver->Stderr();
  keyboard.Signal(SIGTERM);
  (void)keyboard.Wait(kEndMs);
  ExpectAKeyEndsIt(sway, *saver, user);
  other.Signal(SIGTERM);
}

// Weston activates a window that opens and draws it above the fullscreen show, and gives no
// client a way to take the keyboard back (no xdg-activation): the user's keys would go to a
// window over the show, so the saver ends once its grace for the keyboard is over.
TEST_F(WaylandSaver, WestonAWindowOpeningAboveTheShowEndsIt) {
  CompositorSession weston({"1024x768"}, Compositor::Weston);
  REQUIRE_WESTON(weston);
  if (!OnPath("weston-simple-shm")) {
    if (InCi()) FAIL() << "weston-simple-shm is not installed (tools/install-deps.sh: weston)";
    GTEST_SKIP() << "weston-simple-shm is not installed; it comes with weston";
  }
  SaverUser user("Noxel under a new window");
  auto saver = user.Start(weston, {"/s"});
  ASSERT_TRUE(saver->Started());
  e2e::ScreenCheck screen = WaitForShow(weston, *saver, "X1", "wayland-weston-window", 1024, 768);
  ASSERT_TRUE(screen.Ok()) << screen << "; screenshot " << shotPath << "\n" << saver->Stderr();
  ASSERT_TRUE(WaitForBannerMoves(weston, *saver, {"X1"}, 3)) << saver->Stderr();

  Child other("weston-simple-shm", {}, weston.Env());
  ASSERT_TRUE(other.Started());
  EXPECT_TRUE(WaitFor([&] { return !saver->Running(); }, kEndMs))
      << "the saver went on under another window\n"
      << saver->Stderr();
  ExpectEndedWithEveryShow(*saver, user);
  EXPECT_NE(saver->Stderr().find("no show has had the keyboard"), std::string::npos)
      << saver->Stderr();
  other.Signal(SIGTERM);
}

TEST_F(WaylandSaver, PreviewFailsWithAMessageAndStatusOne) {
  // A preview draws into a host's window, which only X11 has.
  CompositorSession sway({"1024x768"});
  REQUIRE_SWAY(sway);
  SaverUser user("Noxel on Wayland");
  auto saver = user.Start(sway, {"/p", "1234"}, false);
  ASSERT_TRUE(saver->Started());
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(1)) << saver->Stderr();
  EXPECT_NE(saver->Stderr().find("Wayland"), std::string::npos)
      << "no message said why: " << saver->Stderr();
}

// An output of scale 2 asks for text twice as large: the credit line (its letters run bottom to
// top) is twice as wide on the screen as on an output of scale 1, and stays in its strip.
TEST_F(WaylandSaver, AnOutputOfScaleTwoDoublesTheText) {
  int creditWidth[2] = {};
  for (int scale = 1; scale <= 2; ++scale) {
    CompositorSession sway({"1024x768"});
    REQUIRE_SWAY(sway);
    // The mode stays 1024x768: its pixels are what the show draws in, at either scale.
    ASSERT_TRUE(sway.Run({"swaymsg", "output", "HEADLESS-1", "scale", std::to_string(scale)}));
    SaverUser user("Scaled");
    auto saver = user.Start(sway, {"/s"});
    ASSERT_TRUE(saver->Started());
    e2e::ScreenCheck screen = WaitForShow(sway, *saver, "HEADLESS-1",
                                          "wayland-scale-" + std::to_string(scale), 1024, 768);
    EXPECT_TRUE(screen.Ok()) << screen << "; screenshot " << shotPath << "\n" << saver->Stderr();
    const CompositorSession::Screenshot shot = sway.Shot("HEADLESS-1");
    const int strip = 45 * scale;
    int left = strip, right = 0;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < strip && x < shot.width; ++x) {
        const uint32_t p = shot.pixels[size_t(y) * shot.width + x];
        if ((p & 0xFF) > 0xC0 && (p >> 16) > 0xC0 && (p >> 8 & 0xFF) > 0xC0) {
          left = std::min(left, x);
          right = std::max(right, x + 1);
        }
      }
    }
    creditWidth[scale - 1] = right - left;
    ExpectAKeyEndsIt(sway, *saver, user);
  }
  ASSERT_GT(creditWidth[0], 5);
  EXPECT_NEAR(creditWidth[1], 2 * creditWidth[0], 2) << "the credit line's height at scale 2";
}

}  // namespace
}  // namespace wayland
