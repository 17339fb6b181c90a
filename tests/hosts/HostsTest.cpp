// The installed package under the real screen-saver hosts: the XScreenSaver daemon, xsecurelock
// and xautolock start the saver on a private Xvfb, the screen must show the show, and the saver
// must end when the host stops it (or, full screen, on input); mate-screensaver runs it from its
// theme and ends it on a key. Outside CI these tests skip when the
// package or a host is not installed; in CI (CI=true) that is a failure.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSaver = "/usr/bin/noxel-saver";
constexpr const char* kHackEntry = "/usr/libexec/xscreensaver/noxel";
constexpr const char* kHackConfig = "/usr/share/xscreensaver/config/noxel.xml";
constexpr const char* kMateTheme = "/usr/share/applications/screensavers/noxel.desktop";
// Safety nets only: every wait ends as soon as its condition holds.
constexpr int kStartMs = 30000;
constexpr int kEndMs = 15000;

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool PackageInstalled() {
  return Executable(kSaver) && Executable(kHackEntry) && fs::exists(kHackConfig);
}

// Outside CI a missing package or host skips the test with the reason; in CI it fails it.
#define REQUIRE_INSTALLED(cond, what)                                                      \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      if (InCi()) FAIL() << what << " is not installed (tools/run-tests.sh installs it)";  \
      GTEST_SKIP() << what << " is not installed; tools/run-tests.sh installs it as root"; \
    }                                                                                      \
  } while (0)

using testsupport::ReadFile;

// DISPLAY in a process's environment, without the screen number XScreenSaver adds (":5.0").
std::string DisplayOf(const std::string& environ) {
  // Entries end in a zero byte; one in front makes the first entry match the same way.
  std::string env = '\0' + environ;
  const std::string key("\0DISPLAY=", 9);
  size_t at = env.find(key);
  if (at == std::string::npos) return {};
  std::string value = env.substr(at + key.size(), env.find('\0', at + 1) - at - key.size());
  size_t dot = value.rfind('.');
  if (dot != std::string::npos && dot > value.rfind(':')) value.resize(dot);
  return value;
}

// The installed saver's processes on one display (found by their environment). Started through
// XScreenSaver's entry the name is "noxel"; the program is the same.
std::set<pid_t> SaverProcesses(const std::string& display) {
  return e2e::ProcessesOf(kSaver, [&](const std::string& proc) {
    return DisplayOf(ReadFile(proc + "/environ")) == display;
  });
}

class HostsTest : public ::testing::Test {
 protected:
  // A clean environment for a host: only what a login session would give it.
  std::vector<std::string> CleanEnv(const HostHome& home) const {
    return {"env",
            "-i",
            "HOME=" + home.Str(),
            "XDG_CONFIG_HOME=" + home.Str() + "/.config",
            "DISPLAY=" + x.Display(),
            "PATH=/usr/local/bin:/usr/bin:/bin",
            "LANG=C.UTF-8"};
  }

  // Waits until the screen shows the show and returns the last check; saves a screenshot.
  ScreenCheck WaitForShow(const std::string& shotName) {
    ScreenCheck last;
    std::vector<uint32_t> px;
    (void)WaitFor(
        [&] {
          px = conn->Grab(conn->Root(), 0, 0, conn->Width(), conn->Height());
          last = CheckScreen(px, conn->Width(), conn->Height());
          return last.Ok();
        },
        kStartMs);
    shotPath = SaveScreenshot(px, conn->Width(), conn->Height(), shotName);
    return last;
  }

  void SetUp() override {
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    conn = std::make_unique<XConnection>(x.Display());
    ASSERT_TRUE(conn->Ok());
  }

  Xvfb x{1024, 768};
  std::unique_ptr<XConnection> conn;
  std::string shotPath;
};

TEST_F(HostsTest, XScreenSaverShowsNoxelAndEndsItOnDeactivate) {
  REQUIRE_INSTALLED(PackageInstalled(), "the noxel package");
  REQUIRE_INSTALLED(
      Executable("/usr/bin/xscreensaver") && Executable("/usr/bin/xscreensaver-command"),
      "xscreensaver");

  HostHome home("Noxel under XScreenSaver");
  // The hack line a user puts in ~/.xscreensaver, the only program, shown in mode "one".
  home.Write(".xscreensaver",
             "mode:\t\tone\nselected:\t0\ntimeout:\t0:30:00\ncycle:\t\t0:30:00\n"
             "lock:\t\tFalse\nfade:\t\tFalse\nunfade:\t\tFalse\nsplash:\t\tFalse\n"
             "dpmsEnabled:\tFalse\nprograms:\t\\\n  \"Noxel\"  noxel --root  \\n\\\n\n");
  std::vector<std::string> argv;
  if (geteuid() == 0) {
    home.GiveTo(kNobody);
    argv = {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
            "--clear-groups"};
  }
  std::vector<std::string> env = CleanEnv(home);
  argv.insert(argv.end(), env.begin(), env.end());
  argv.insert(argv.end(), {"xscreensaver", "-no-splash", "-verbose"});
  Child daemon(argv[0], {argv.begin() + 1, argv.end()}, {});
  ASSERT_TRUE(daemon.Started());

  // The daemon answers once it is up; then it blanks and starts the hack.
  ASSERT_TRUE(WaitFor(
      [&] {
        return e2e::Run(x.Display(), {"xscreensaver-command", "-activate"});
      },
      kStartMs))
      << "xscreensaver-command -activate never succeeded\n"
      << daemon.Stderr();
  std::set<pid_t> savers;
  ASSERT_TRUE(WaitFor(
      [&] {
        savers = SaverProcesses(x.Display());
        return !savers.empty();
      },
      kStartMs))
      << "XScreenSaver did not start noxel-saver\n"
      << daemon.Stderr();
  const pid_t saver = *savers.begin();

  ScreenCheck screen = WaitForShow("hosts-xscreensaver");
  EXPECT_TRUE(screen.Ok()) << screen << "; screenshot " << shotPath << "\n" << daemon.Stderr();
  // One process for one screen, the same one all along: a saver that exits at once would be
  // started again and again.
  EXPECT_TRUE(e2e::Alive(saver)) << "the saver XScreenSaver started has ended";
  EXPECT_EQ(SaverProcesses(x.Display()), std::set<pid_t>{saver});

  ASSERT_TRUE(e2e::Run(x.Display(), {"xscreensaver-command", "-deactivate"}));
  EXPECT_TRUE(WaitFor([&] { return SaverProcesses(x.Display()).empty(); }, kEndMs))
      << "noxel-saver outlived the deactivation";

  (void)e2e::Run(x.Display(), {"xscreensaver-command", "-exit"});
  if (!daemon.Wait(kEndMs)) daemon.Signal(SIGTERM);
}

TEST_F(HostsTest, XsecurelockShowsNoxelAndEndsItWithTheLock) {
  REQUIRE_INSTALLED(PackageInstalled(), "the noxel package");
  REQUIRE_INSTALLED(Executable("/usr/bin/xsecurelock"), "xsecurelock");

  HostHome home("Noxel under xsecurelock");
  // The line the README gives: the saver module is the installed hack entry, run as it is.
  std::vector<std::string> argv = CleanEnv(home);
  argv.push_back(std::string("XSECURELOCK_SAVER=") + kHackEntry);
  argv.push_back("xsecurelock");
  Child lock(argv[0], {argv.begin() + 1, argv.end()}, {});
  ASSERT_TRUE(lock.Started());

  std::set<pid_t> savers;
  ASSERT_TRUE(WaitFor(
      [&] {
        savers = SaverProcesses(x.Display());
        return !savers.empty() || !lock.Running();
      },
      kStartMs));
  ASSERT_FALSE(savers.empty()) << "xsecurelock did not start noxel-saver\n" << lock.Stderr();
  const pid_t saver = *savers.begin();

  ScreenCheck screen = WaitForShow("hosts-xsecurelock");
  EXPECT_TRUE(screen.Ok()) << screen << "; screenshot " << shotPath << "\n" << lock.Stderr();
  EXPECT_TRUE(e2e::Alive(saver)) << "the saver xsecurelock started has ended";

  // xsecurelock ends on SIGTERM and stops its saver module with SIGTERM.
  lock.Signal(SIGTERM);
  EXPECT_TRUE(lock.Wait(kEndMs).has_value()) << "xsecurelock did not end";
  EXPECT_TRUE(WaitFor([&] { return SaverProcesses(x.Display()).empty(); }, kEndMs))
      << "noxel-saver outlived xsecurelock";
}

TEST_F(HostsTest, XautolockStartsTheFullScreenSaverThatEndsOnPointerMovement) {
  REQUIRE_INSTALLED(PackageInstalled(), "the noxel package");
  REQUIRE_INSTALLED(Executable("/usr/bin/xautolock"), "xautolock");

  HostHome home("Noxel under xautolock");
  // The README's line; -locknow stands in for ten idle minutes.
  std::vector<std::string> argv = CleanEnv(home);
  argv.insert(argv.end(), {"xautolock", "-time", "10", "-locker", std::string(kSaver) + " /s"});
  Child autolock(argv[0], {argv.begin() + 1, argv.end()}, {});
  ASSERT_TRUE(autolock.Started());

  std::set<pid_t> savers;
  ASSERT_TRUE(WaitFor(
      [&] {
        (void)e2e::Run(x.Display(), {"xautolock", "-locknow"});
        savers = SaverProcesses(x.Display());
        return !savers.empty();
      },
      kStartMs))
      << "xautolock did not start noxel-saver\n"
      << autolock.Stderr();

  ScreenCheck screen = WaitForShow("hosts-xautolock");
  EXPECT_TRUE(screen.Ok()) << screen << "; screenshot " << shotPath;

  // The saver takes the first motion as its reference, so the pointer keeps moving until it ends.
  int step = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        ++step;
        (void)e2e::Run(x.Display(), {"xdotool", "mousemove", step % 2 ? "100" : "600", "300"});
        return SaverProcesses(x.Display()).empty();
      },
      kEndMs))
      << "the full-screen saver did not end on pointer movement";
  autolock.Signal(SIGTERM);
}

TEST_F(HostsTest, MateScreensaverListsNoxelRunsItAndEndsItOnAKey) {
  REQUIRE_INSTALLED(PackageInstalled() && fs::exists(kMateTheme), "the noxel package");
  REQUIRE_INSTALLED(Executable("/usr/bin/mate-screensaver") &&
                        Executable("/usr/bin/mate-screensaver-command") &&
                        Executable("/usr/bin/dbus-run-session") && Executable("/usr/bin/gsettings"),
                    "mate-screensaver (with dbus-daemon and gsettings)");

  HostHome home("Noxel under MATE");
  // A session bus of its own; the theme chosen as mate-screensaver-preferences stores it, and
  // the bus's address left for the test's commands.
  home.Write("session.sh",
             "set -e\n"
             "gsettings set org.mate.screensaver themes \"['screensavers-noxel']\"\n"
             "gsettings set org.mate.screensaver mode single\n"
             "gsettings set org.mate.screensaver lock-enabled false\n"
             "echo \"$DBUS_SESSION_BUS_ADDRESS\" >\"$HOME/bus.new\"\n"
             "mv \"$HOME/bus.new\" \"$HOME/bus\"\n"
             "exec mate-screensaver --no-daemon\n");
  std::vector<std::string> argv = CleanEnv(home);
  argv.insert(argv.end(), {"dbus-run-session", "--", "sh", home.Str() + "/session.sh"});
  Child session(argv[0], {argv.begin() + 1, argv.end()}, {});
  ASSERT_TRUE(session.Started());
  std::string bus;
  ASSERT_TRUE(WaitFor(
      [&] {
        bus = ReadFile(home.Str() + "/bus");
        return !bus.empty() || !session.Running();
      },
      kStartMs));
  ASSERT_FALSE(bus.empty()) << "the session did not start\n" << session.Stderr();
  bus.erase(bus.find_last_not_of('\n') + 1);
  auto command = [&](const std::string& what) {
    std::vector<std::string> cmd = CleanEnv(home);
    cmd.insert(cmd.end(), {"DBUS_SESSION_BUS_ADDRESS=" + bus, "mate-screensaver-command", what});
    return cmd;
  };

  // mate-screensaver answers once it is up; then it blanks and starts the theme's command.
  // Asked again until the saver runs: a request made before the daemon listens is lost.
  std::set<pid_t> savers;
  ASSERT_TRUE(WaitFor(
      [&] {
        savers = SaverProcesses(x.Display());
        if (savers.empty()) (void)e2e::Run(x.Display(), command("--activate"));
        return !savers.empty();
      },
      kStartMs))
      << "mate-screensaver did not start noxel\n"
      << session.Stderr();
  const pid_t saver = *savers.begin();
  EXPECT_EQ(ReadFile("/proc/" + std::to_string(saver) + "/cmdline"),
            std::string(kHackEntry) + '\0' + "--root" + '\0');

  ScreenCheck screen = WaitForShow("hosts-mate");
  EXPECT_TRUE(screen.Ok()) << screen << "; screenshot " << shotPath << "\n" << session.Stderr();
  EXPECT_TRUE(e2e::Alive(saver)) << "the saver mate-screensaver started has ended";

  // A key ends the saver (no lock: mate-screensaver stops its theme at once).
  ASSERT_TRUE(e2e::Run(x.Display(), {"xdotool", "key", "a"}));
  EXPECT_TRUE(WaitFor([&] { return SaverProcesses(x.Display()).empty(); }, kEndMs))
      << "noxel outlived the key\n"
      << session.Stderr();

  (void)e2e::Run(x.Display(), command("--exit"));
  if (!session.Wait(kEndMs)) session.Signal(SIGTERM);
}

// A variable of a process's environment; empty when unset.
std::string VariableOf(pid_t pid, const std::string& name) {
  const std::string env = '\0' + ReadFile("/proc/" + std::to_string(pid) + "/environ");
  const std::string key = '\0' + name + '=';
  const size_t at = env.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  return env.substr(from, env.find('\0', from) - from);
}

// MATE's Screensaver Preferences run the chosen theme in their preview pane: the show must appear
// there, laid out for the pane's own size.
TEST_F(HostsTest, MateScreensaverPreferencesPreviewTheShowInTheirPane) {
  REQUIRE_INSTALLED(PackageInstalled() && fs::exists(kMateTheme), "the noxel package");
  const std::string prefs = "/usr/bin/mate-screensaver-preferences";
  REQUIRE_INSTALLED(Executable(prefs) && Executable("/usr/bin/dbus-run-session") &&
                        Executable("/usr/bin/gsettings"),
                    "mate-screensaver (with dbus-daemon and gsettings)");

  HostHome home("Noxel in MATE's preview");
  home.Write("session.sh",
             "set -e\n"
             "gsettings set org.mate.screensaver themes \"['screensavers-noxel']\"\n"
             "gsettings set org.mate.screensaver mode single\n"
             "exec mate-screensaver-preferences\n");
  std::vector<std::string> argv = CleanEnv(home);
  argv.insert(argv.end(), {"dbus-run-session", "--", "sh", home.Str() + "/session.sh"});
  Child session(argv[0], {argv.begin() + 1, argv.end()}, {});
  ASSERT_TRUE(session.Started());

  std::set<pid_t> savers;
  ASSERT_TRUE(WaitFor(
      [&] {
        savers = SaverProcesses(x.Display());
        return !savers.empty() || !session.Running();
      },
      kStartMs));
  ASSERT_FALSE(savers.empty()) << "the preferences started no preview\n" << session.Stderr();
  const pid_t saver = *savers.begin();
  const std::string pane = VariableOf(saver, "XSCREENSAVER_WINDOW");
  ASSERT_FALSE(pane.empty()) << "the preview was started without its window";
  const auto window = xcb_window_t(std::stoul(pane, nullptr, 0));

  ScreenCheck last;
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  EXPECT_TRUE(WaitFor(
      [&] {
        xcb_connection_t* c = conn->Raw();
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &free);
        if (!g) return false;
        w = g->width;
        h = g->height;
        px = conn->Grab(window, 0, 0, w, h);
        last = CheckScreen(px, w, h);
        return w > 100 && h > 100 && last.Ok();
      },
      kStartMs))
      << "preview pane " << w << "x" << h << ": " << last << "\n"
      << session.Stderr();
  shotPath = SaveScreenshot(px, w, h, "hosts-mate-preview");

  // Closing the preferences takes the pane, and the preview with it.
  for (pid_t p : e2e::ProcessesOf(prefs)) {
    if (DisplayOf(ReadFile("/proc/" + std::to_string(p) + "/environ")) == x.Display())
      kill(p, SIGTERM);
  }
  EXPECT_TRUE(WaitFor([&] { return SaverProcesses(x.Display()).empty(); }, kEndMs))
      << "the preview outlived the preferences";
  if (!session.Wait(kEndMs)) session.Signal(SIGTERM);
}

// The package's version is the saver's: a package built from a newer commit is a newer version,
// which apt installs over this one.
TEST(InstalledPackage, ItsVersionIsTheSaversAndNamesItsCommit) {
  REQUIRE_INSTALLED(PackageInstalled(), "the noxel package");
  std::string packaged, printed;
  ASSERT_EQ(testsupport::RunCommand("dpkg-query -W -f='${Version}' noxel", packaged), 0);
  ASSERT_EQ(testsupport::RunCommand(std::string(kSaver) + " --version", printed), 0);
  EXPECT_EQ(printed, "noxel-saver " + packaged + "\n");
  EXPECT_TRUE(std::regex_match(packaged,
                               std::regex(R"([0-9]+\.[0-9]+\.[0-9]+(\+git[0-9]+\.[0-9a-f]{7})?)")))
      << packaged;
}

}  // namespace
}  // namespace e2e
