// The full-screen saver on a headless screen of several monitors, with a launcher that records
// instead of starting processes: one pane per monitor, the right show in each, input anywhere
// ending them all, and a new layout when the monitors change.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <set>

#include "platform/Clock.h"
#include "platform/Monitors.h"
#include "platform/Platform.h"
#include "platform/ScreenSaver.h"
#include "platform/headless/HeadlessBackend.h"
#include "saver/CMultiShowWnd.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::BackendEvent;
using platform::Monitor;
using platform::Rect;
using platform::WindowId;

struct Launch {
  WindowId window;
  ShowPlace place;
};

struct OutputLaunch {
  std::string output;
  ShowPlace place;
  bool keyboard;
};

struct LauncherLog {
  std::vector<Launch> started;
  std::vector<OutputLaunch> onOutputs;
  std::set<int> ended;   // shows that end by themselves (output shows)
  bool notifies = true;  // whether the launcher tells of an end, or waits to be asked
  std::function<void()> notify;
  std::function<void(int, bool)> keyboard;  // the shows' keyboard reports
  std::vector<int> stopped;
  std::vector<int> reaped;
  // Whether the show's window still existed when its show was asked to end.
  std::vector<bool> windowAtStop;
};

class FakeLauncher final : public saver::ShowLauncher {
 public:
  FakeLauncher(LauncherLog& log, platform::HeadlessBackend& backend)
      : log_(log), backend_(backend) {}
  int Start(WindowId window, ShowPlace place) override {
    log_.started.push_back({window, place});
    return 100 + int(log_.started.size());
  }
  int StartOnOutput(const std::string& output, ShowPlace place, bool keyboard) override {
    log_.onOutputs.push_back({output, place, keyboard});
    return 200 + int(log_.onOutputs.size());
  }
  bool HasEnded(int handle) override { return log_.ended.count(handle) != 0; }
  bool NotifyEnds(std::function<void()> notify) override {
    if (log_.notifies) log_.notify = std::move(notify);
    return log_.notifies;
  }
  bool NotifyKeyboard(std::function<void(int, bool)> notify) override {
    log_.keyboard = std::move(notify);
    return true;
  }
  void Stop(int handle) override {
    log_.stopped.push_back(handle);
    if (handle > 200) return;
    WindowId w = log_.started[size_t(handle - 101)].window;
    log_.windowAtStop.push_back(backend_.WindowExists(w));
  }
  void Reap(int handle, int) override { log_.reaped.push_back(handle); }

 private:
  LauncherLog& log_;
  platform::HeadlessBackend& backend_;
};

// A display whose monitors the test changes, telling the watcher as RandR would.
class ChangingSource final : public platform::MonitorSource {
 public:
  ChangingSource(platform::Size screen, std::vector<Monitor> monitors)
      : screen(screen), monitors(std::move(monitors)) {}
  platform::Size ScreenSize() override { return screen; }
  std::vector<Monitor> Query() override { return monitors; }
  std::unique_ptr<platform::MonitorWatch> Watch(std::function<void()> onChange) override {
    changed = std::move(onChange);
    return std::make_unique<platform::MonitorWatch>();
  }
  platform::Size screen;
  std::vector<Monitor> monitors;
  std::function<void()> changed;
};

class TrackedMultiShow : public CMultiShowWnd {
 public:
  TrackedMultiShow(std::unique_ptr<saver::ShowLauncher> l, bool* deleted)
      : CMultiShowWnd(std::move(l)), deleted_(deleted) {}
  ~TrackedMultiShow() override { *deleted_ = true; }
  void PowerOffNow() { PowerOff(); }

 private:
  bool* deleted_;
};

class NtVerifier : public platform::PasswordVerifier {
 public:
  bool IsNtFamily() const override { return true; }
  bool Verify(WindowId) override { return true; }
};

constexpr int kEndedByTimeout = 99;
const Monitor kLeft{Rect::FromXYWH(0, 0, 1920, 1080), true, "left"};
const Monitor kRight{Rect::FromXYWH(1920, 0, 1280, 1024), false, "right"};

class MultiShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The music is never heard: its one attempt only leaves a graph behind.
    setenv("NOXEL_AUDIO_SINK", "fakesink", 1);
    platform::SetClock(&clock);
    backend = &platform::InitHeadless({3200, 1080});
    backend->SetPointer({100, 100});
    platform::SetPasswordVerifier(&verifier);
    firstTickPending = true;
    frameCounter = 0;
    registry.Dir().Write("pictures/a.jpg", "never decodes");
    registry.Dir().Write("pictures/b.jpg", "never decodes");
    // A music file that exists but does not play: the attempt leaves a graph behind.
    const std::string music = registry.Dir().Write("music.wav", "not a sound");
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" +
                       registry.Dir().Str() + "/pictures/\"\n\"SSST\"=\"2\"\n\"SSMF\"=\"" + music +
                       "\"\n\n");
  }
  void TearDown() override {
    if (saver && !deleted) saver->DestroyWindow();
    platform::SetMainWindow(nullptr);
    platform::Shutdown();
    platform::SetMonitorSource(nullptr);
    platform::SetPasswordVerifier(nullptr);
    platform::SetClock(nullptr);
  }

  ChangingSource& UseMonitors(std::vector<Monitor> monitors,
                              platform::Size screen = platform::Size{3200, 1080}) {
    auto s = std::make_unique<ChangingSource>(screen, std::move(monitors));
    ChangingSource& ref = *s;
    platform::SetMonitorSource(std::move(s));
    return ref;
  }

  void Launch() {
    saver = new TrackedMultiShow(std::make_unique<FakeLauncher>(log, *backend), &deleted);
    (void)saver->CreateFullScreen();
    ASSERT_TRUE(saver->IsWindow());
    platform::SetMainWindow(saver);
  }

  int RunUntil(uint64_t untilMs) {
    clock.AddAlarm(untilMs, [](uint64_t) {
      platform::PostQuitMessage(kEndedByTimeout);
      return uint64_t(0);
    });
    return platform::RunMessageLoop();
  }

  int InjectAndRun(BackendEvent event, uint64_t inMs) {
    event.window = saver->GetSafeHwnd();
    clock.AddAlarm(clock.NowMs() + inMs, [this, event](uint64_t) {
      backend->InjectEvent(event);
      return uint64_t(0);
    });
    return RunUntil(clock.NowMs() + 10000);
  }

  platform::VirtualClock clock{1'000'000};
  platform::HeadlessBackend* backend = nullptr;
  testsupport::ScopedRegistry registry;
  NtVerifier verifier;
  LauncherLog log;
  TrackedMultiShow* saver = nullptr;
  bool deleted = false;
};

TEST_F(MultiShowTest, OneMonitorIsTheSingleShowInTheSaversOwnWindow) {
  UseMonitors({kLeft});
  Launch();
  EXPECT_FALSE(saver->HasPanes());
  EXPECT_TRUE(log.started.empty());
  EXPECT_NE(saver->frameTimer, 0u) << "the saver's own show runs";
}

TEST_F(MultiShowTest, EachMonitorGetsAPaneOfItsOwnSizeWithItsOwnShow) {
  UseMonitors({kRight, kLeft});
  Launch();
  WindowId self = saver->GetSafeHwnd();
  EXPECT_EQ(backend->WindowScreenRect(self), (Rect{0, 0, 3200, 1080}));
  EXPECT_EQ(backend->GrabWindow(), self) << "one grab for the whole display";
  EXPECT_FALSE(backend->IsCursorVisible(self));
  EXPECT_EQ(saver->frameTimer, 0u) << "no show of its own under the panes";

  std::vector<WindowId> panes = saver->PaneWindows();
  ASSERT_EQ(panes.size(), 2u);
  EXPECT_EQ(backend->WindowScreenRect(panes[0]), kLeft.rect) << "the primary monitor first";
  EXPECT_EQ(backend->WindowScreenRect(panes[1]), kRight.rect);
  ASSERT_EQ(log.started.size(), 2u);
  EXPECT_EQ(log.started[0].window, panes[0]);
  EXPECT_EQ(log.started[0].place, (ShowPlace{0, 2}));
  EXPECT_EQ(log.started[1].window, panes[1]);
  EXPECT_EQ(log.started[1].place, (ShowPlace{1, 2}));
  EXPECT_EQ(saver->graph, nullptr) << "no music before the first show's first tick";
  EXPECT_EQ(RunUntil(clock.NowMs() + 3000), kEndedByTimeout) << "nothing closes by itself";
  EXPECT_TRUE(log.stopped.empty());
  EXPECT_NE(saver->graph, nullptr) << "the saver makes the one attempt at the music";
}

TEST_F(MultiShowTest, DarkMonitorsEndTheShowsAndKeepTheMusic) {
  UseMonitors({kLeft, kRight});
  Launch();
  EXPECT_EQ(RunUntil(clock.NowMs() + 3000), kEndedByTimeout);
  ASSERT_NE(saver->graph, nullptr);
  saver->PowerOffNow();
  EXPECT_EQ(log.stopped, (std::vector<int>{101, 102}));
  EXPECT_EQ(saver->PaneWindows().size(), 2u) << "the panes stay, black";
  EXPECT_NE(saver->graph, nullptr) << "the music plays on";
  EXPECT_EQ(RunUntil(clock.NowMs() + 1000), kEndedByTimeout) << "the saver waits for input";
}

BackendEvent Input(BackendEvent::Type type) {
  BackendEvent e;
  e.type = type;
  e.keysym = 'a';
  e.button = 1;
  return e;
}

struct InputCase {
  const char* name;
  BackendEvent event;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class MultiShowInputTest : public MultiShowTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(MultiShowInputTest, InputOnAnyMonitorEndsEveryShow) {
  UseMonitors({kLeft, kRight});
  Launch();
  // The pointer moves on the second monitor, far past the threshold.
  if (GetParam().event.type == BackendEvent::Type::Motion) backend->SetPointer({2500, 600});
  EXPECT_EQ(InjectAndRun(GetParam().event, 200), 0) << GetParam().name;
  EXPECT_TRUE(deleted);
  EXPECT_EQ(log.stopped, (std::vector<int>{101, 102}));
  EXPECT_EQ(log.windowAtStop, (std::vector<bool>{true, true}))
      << "the shows are told to end as soon as the close is requested";
  EXPECT_EQ(log.reaped, (std::vector<int>{101, 102}));
  EXPECT_EQ(backend->GrabWindow(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Events, MultiShowInputTest,
                         ::testing::Values(InputCase{"key", Input(BackendEvent::Type::KeyPress)},
                                           InputCase{"click",
                                                     Input(BackendEvent::Type::ButtonPress)},
                                           InputCase{"motion", Input(BackendEvent::Type::Motion)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MultiShowTest, SigtermEndsTheSaverAndEveryShow) {
  // The loop then destroys every window at once: the saver's own takes its panes with it.
  platform::InstallQuitOnSignals();
  UseMonitors({kLeft, kRight});
  Launch();
  clock.AddAlarm(clock.NowMs() + 500, [](uint64_t) {
    std::raise(SIGTERM);
    return uint64_t(0);
  });
  EXPECT_EQ(RunUntil(clock.NowMs() + 10000), 0);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(log.stopped, (std::vector<int>{101, 102}));
  EXPECT_EQ(log.reaped, (std::vector<int>{101, 102}));
}

TEST_F(MultiShowTest, ChangedMonitorsAreLaidOutAnew) {
  ChangingSource& source = UseMonitors({kLeft, kRight});
  Launch();
  ASSERT_TRUE(source.changed);
  const Monitor third{Rect::FromXYWH(1920, 0, 640, 540), false, "third"};
  const Monitor fourth{Rect::FromXYWH(2560, 0, 640, 540), false, "fourth"};
  source.monitors = {kLeft, third, fourth};
  source.changed();
  EXPECT_EQ(RunUntil(clock.NowMs() + 500), kEndedByTimeout);
  EXPECT_EQ(log.stopped, (std::vector<int>{101, 102}));
  EXPECT_EQ(log.reaped, (std::vector<int>{101, 102}));
  ASSERT_EQ(log.started.size(), 5u);
  std::vector<WindowId> panes = saver->PaneWindows();
  ASSERT_EQ(panes.size(), 3u);
  EXPECT_EQ(backend->WindowScreenRect(panes[1]), third.rect);
  EXPECT_EQ(backend->WindowScreenRect(panes[2]), fourth.rect);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(log.started[size_t(2 + k)].place, (ShowPlace{k, 3}));

  // A notification that changes nothing keeps the shows.
  source.changed();
  EXPECT_EQ(RunUntil(clock.NowMs() + 500), kEndedByTimeout);
  EXPECT_EQ(log.started.size(), 5u);
}

TEST_F(MultiShowTest, ASecondMonitorArrivingTurnsTheSingleShowIntoPanes) {
  ChangingSource& source = UseMonitors({kLeft});
  Launch();
  ASSERT_FALSE(saver->HasPanes());
  source.monitors = {kLeft, kRight};
  source.changed();
  EXPECT_EQ(RunUntil(clock.NowMs() + 500), kEndedByTimeout);
  EXPECT_EQ(saver->frameTimer, 0u) << "the saver's own show stopped";
  EXPECT_EQ(saver->PaneWindows().size(), 2u);
  EXPECT_EQ(log.started.size(), 2u);
}

// A monitor plugged in beside the first makes the screen wider (RandR): the saver's window grows
// with it, so the new monitor's pane shows and nothing beneath the saver does.
TEST_F(MultiShowTest, TheSaversWindowGrowsWithTheScreen) {
  backend->SetScreenSize({1920, 1080});
  ChangingSource& source = UseMonitors({kLeft}, {1920, 1080});
  Launch();
  const WindowId self = saver->GetSafeHwnd();
  ASSERT_EQ(backend->WindowScreenRect(self), (Rect{0, 0, 1920, 1080}));
  backend->SetScreenSize({3200, 1080});
  source.screen = {3200, 1080};
  source.monitors = {kLeft, kRight};
  source.changed();
  EXPECT_EQ(RunUntil(clock.NowMs() + 500), kEndedByTimeout);
  EXPECT_EQ(backend->WindowScreenRect(self), (Rect{0, 0, 3200, 1080}));
  EXPECT_EQ(saver->GetClientRect(), (Rect{0, 0, 3200, 1080}));
  auto own = backend->WindowPixels(self);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->Width(), 3200) << "the window presented its new size";
  const std::vector<WindowId> panes = saver->PaneWindows();
  ASSERT_EQ(panes.size(), 2u);
  EXPECT_EQ(backend->WindowScreenRect(panes[1]), kRight.rect);
  // What the right monitor's show draws reaches the screen: its pane lies inside the saver's
  // window now, not clipped away beyond its old edge.
  auto red = platform::Image::Create(kRight.rect.Width(), kRight.rect.Height());
  ASSERT_TRUE(red);
  for (int y = 0; y < red->Height(); ++y)
    for (int x = 0; x < red->Width(); ++x) red->Row(y)[x] = 0xFF0000;
  backend->Present(panes[1], *red, red->Bounds());
  auto screen = backend->Screen();
  EXPECT_EQ(screen->PixelColor(kRight.rect.left + 10, 10), 0xFF0000u);
  EXPECT_EQ(screen->PixelColor(kRight.rect.right - 1, kRight.rect.bottom - 1), 0xFF0000u);
}

TEST_F(MultiShowTest, WithoutPicturesNoShowStartsAndTheSaverCloses) {
  registry.WriteUser("");
  UseMonitors({kLeft, kRight});
  Launch();
  EXPECT_FALSE(saver->NoPicturesText().empty()) << "the saver says where it looked";
  EXPECT_EQ(RunUntil(clock.NowMs() + 5000), 0);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(log.started.empty());
}

}  // namespace

namespace {

// On a display without foreign windows (Wayland) every output's show is a process with a
// surface of its own; the saver draws nothing and ends them all when one ends.
class OutputShowsTest : public MultiShowTest {
 protected:
  void SetUp() override {
    MultiShowTest::SetUp();
    backend->SetOffersForeignWindows(false);
  }
  // One of the shows ends by itself, and the launcher says so if it can.
  void EndShow(int handle) {
    log.ended.insert(handle);
    if (log.notify) log.notify();
  }
  // One of the shows ends by itself inMs from now.
  void EndShowIn(int handle, uint64_t inMs) {
    clock.AddAlarm(clock.NowMs() + inMs, [this, handle](uint64_t) {
      EndShow(handle);
      return uint64_t(0);
    });
  }
};

// The ends of shows, told by the launcher or (where it cannot tell) looked for by the saver.
class ShowEndsTest : public OutputShowsTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    OutputShowsTest::SetUp();
    log.notifies = GetParam();
  }
};

TEST_F(OutputShowsTest, EachOutputGetsAShowByNameAndOnlyTheFirstTakesTheKeyboard) {
  UseMonitors({kLeft, kRight});
  Launch();
  ASSERT_EQ(log.onOutputs.size(), 2u);
  EXPECT_TRUE(log.started.empty()) << "no panes on a display without foreign windows";
  EXPECT_EQ(log.onOutputs[0].output, "left");
  EXPECT_EQ(log.onOutputs[0].place, (ShowPlace{0, 2}));
  EXPECT_TRUE(log.onOutputs[0].keyboard);
  EXPECT_EQ(log.onOutputs[1].output, "right");
  EXPECT_EQ(log.onOutputs[1].place, (ShowPlace{1, 2}));
  EXPECT_FALSE(log.onOutputs[1].keyboard);
  EXPECT_EQ(saver->frameTimer, 0u) << "the saver runs no show of its own";
}

TEST_F(OutputShowsTest, OneOutputStillGetsAShowProcess) {
  // A second output arriving later could not take over a surface the saver itself shows.
  UseMonitors({kLeft});
  Launch();
  ASSERT_EQ(log.onOutputs.size(), 1u);
  EXPECT_EQ(log.onOutputs[0].place, (ShowPlace{0, 1}));
  EXPECT_TRUE(log.onOutputs[0].keyboard);
}

TEST_P(ShowEndsTest, AShowEndingByItselfEndsTheSaverAndEveryShow) {
  UseMonitors({kLeft, kRight});
  Launch();
  // The second output's show saw input and closed.
  EndShowIn(202, 3000);
  EXPECT_EQ(RunUntil(clock.NowMs() + 10000), 0);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(log.stopped, (std::vector<int>{201, 202}));
  EXPECT_EQ(log.reaped, (std::vector<int>{201, 202}));
}

TEST_P(ShowEndsTest, AShowWhoseOutputWentIsLaidOutAnewNotAnEnd) {
  ChangingSource& source = UseMonitors({kLeft, kRight});
  Launch();
  clock.AddAlarm(clock.NowMs() + 3000, [&](uint64_t) {
    // The right output is unplugged: its show's surface is closed and the show ends.
    source.monitors = {kLeft};
    EndShow(202);
    return uint64_t(0);
  });
  EXPECT_EQ(RunUntil(clock.NowMs() + 10000), kEndedByTimeout);
  EXPECT_FALSE(deleted);
  ASSERT_EQ(log.onOutputs.size(), 3u);
  EXPECT_EQ(log.onOutputs[2].output, "left");
  EXPECT_EQ(log.onOutputs[2].place, (ShowPlace{0, 1}));
  EXPECT_EQ(log.reaped, (std::vector<int>{201, 202}));
}

// The keyboard as the shows report it: Weston and mutter hand it to each fullscreen window as
// it maps, so it moves between the saver's own shows; only when no show has had it for the
// grace does the saver close.
class KeyboardGraceTest : public OutputShowsTest {
 protected:
  // Show handle reports at (ms from now) that it got or lost the keyboard.
  void ReportAt(uint64_t atMs, int handle, bool has) {
    clock.AddAlarm(start + atMs, [this, handle, has](uint64_t) {
      log.keyboard(handle, has);
      return uint64_t(0);
    });
  }
  void SetUp() override {
    OutputShowsTest::SetUp();
    UseMonitors({kLeft, kRight});
    Launch();
    ASSERT_TRUE(log.keyboard) << "the saver asks for the shows' reports";
    start = clock.NowMs();
  }
  uint64_t start = 0;
};

TEST_F(KeyboardGraceTest, KeyboardMovingBetweenTheSaversShowsKeepsItRunning) {
  ReportAt(100, 201, true);
  // The second show maps and takes the keyboard; its report may come before or after the
  // first show's.
  ReportAt(300, 202, true);
  ReportAt(301, 201, false);
  ReportAt(500, 202, false);
  ReportAt(520, 201, true);
  EXPECT_EQ(RunUntil(start + 5000), kEndedByTimeout);
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(log.stopped.empty());
}

TEST_F(KeyboardGraceTest, KeyboardAwayFromEveryShowForTheGraceEndsTheSaver) {
  ReportAt(100, 201, true);
  ReportAt(200, 201, false);
  // Until the grace is over the saver waits for the keyboard to come back.
  EXPECT_EQ(RunUntil(start + 200 + kKeyboardGraceMs - 1), kEndedByTimeout);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(RunUntil(start + 10000), 0);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(log.stopped, (std::vector<int>{201, 202}));
}

TEST_F(KeyboardGraceTest, KeyboardComingBackWithinTheGraceKeepsItRunning) {
  ReportAt(100, 201, true);
  ReportAt(200, 201, false);
  ReportAt(200 + kKeyboardGraceMs - 1, 201, true);
  EXPECT_EQ(RunUntil(start + 5000), kEndedByTimeout);
  EXPECT_FALSE(deleted);
}

TEST_F(KeyboardGraceTest, AReportOfAShowNoLongerRunningCountsForNothing) {
  // 299 is no show of this layout: its keyboard does not hold the saver open.
  ReportAt(100, 201, true);
  ReportAt(150, 299, true);
  ReportAt(200, 201, false);
  EXPECT_EQ(RunUntil(start + 10000), 0);
  EXPECT_TRUE(deleted);
}

INSTANTIATE_TEST_SUITE_P(Launchers, ShowEndsTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Told" : "LookedFor"; });

TEST(OutputShowEnvironmentTest, GivesPlaceAndOutputAndReplacesInheritedOnes) {
  const std::vector<std::string> inherited = {"HOME=/home/u",
                                              "NOXEL_SHOW_PLACE=5/9",
                                              "NOXEL_WAYLAND_OUTPUT=old",
                                              "NOXEL_WAYLAND_KEYBOARD=0",
                                              "NOXEL_WAYLAND_OUTPUTS=kept",
                                              "WAYLAND_DISPLAY=wayland-1"};
  EXPECT_EQ(saver::OutputShowEnvironment(inherited, "DP-1", ShowPlace{0, 2}, true),
            (std::vector<std::string>{"HOME=/home/u", "NOXEL_WAYLAND_OUTPUTS=kept",
                                      "WAYLAND_DISPLAY=wayland-1", "NOXEL_SHOW_PLACE=0/2",
                                      "NOXEL_WAYLAND_OUTPUT=DP-1"}));
  // An output name is a value, never parsed: spaces and quotes pass through untouched.
  EXPECT_EQ(saver::OutputShowEnvironment({}, "Dell U2720 'x'", ShowPlace{1, 2}, false),
            (std::vector<std::string>{"NOXEL_SHOW_PLACE=1/2", "NOXEL_WAYLAND_OUTPUT=Dell U2720 'x'",
                                      "NOXEL_WAYLAND_KEYBOARD=0"}));
}

}  // namespace
