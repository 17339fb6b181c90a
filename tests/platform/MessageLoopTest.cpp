// Message order, window timers, posting across threads and the ways a loop ends.

#include <csignal>
#include <thread>

#include "tests/platform/HeadlessFixture.h"

namespace platformtest {
namespace {

constexpr uint32_t kAppMessage = 2038;

using MessageLoopTest = HeadlessTest;

TEST_F(MessageLoopTest, PostedBeforePaintBeforeTimerAndDueTimersCoalesce) {
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 100, 100});
  wnd.SetTimer(5, 10);
  // The timer comes due five times over while nothing runs.
  clock.Advance(55);
  wnd.InvalidateRect(nullptr, false);
  ASSERT_TRUE(wnd.PostMessage(kAppMessage, 1, 2));
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Only({kAppMessage, WM_PAINT, WM_TIMER}),
            (std::vector<uint32_t>{kAppMessage, WM_PAINT, WM_TIMER}));
  EXPECT_EQ(wnd.sent.front(), (Sent{kAppMessage, 1, 2}));
}

TEST_F(MessageLoopTest, TimerIntervalsAreExactAndRestartAfterEachDelivery) {
  struct Case {
    uint32_t intervalMs;
    uint32_t handlerSleepMs;
    uint64_t expectedGapMs;
  };
  // A handler slower than the interval gets one message per handler run, not a backlog.
  for (Case c : {Case{30, 0, 30}, Case{1000, 0, 1000}, Case{30, 100, 100}}) {
    SCOPED_TRACE(c.intervalMs);
    RecordingWnd wnd;
    CreatePainted(wnd, {0, 0, 50, 50});
    std::vector<uint64_t> ticks;
    uint64_t start = clock.NowMs();
    wnd.hook = [&](uint32_t msg, WParam id, LParam) -> std::optional<LResult> {
      if (msg != WM_TIMER || id != 7) return std::nullopt;
      ticks.push_back(clock.NowMs());
      if (ticks.size() == 5) PostQuitMessage(3);
      Sleep(c.handlerSleepMs);
      return 0;
    };
    wnd.SetTimer(7, c.intervalMs);
    EXPECT_EQ(RunMessageLoop(), 3);
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_EQ(ticks[0], start + c.intervalMs);
    for (size_t i = 1; i < ticks.size(); ++i)
      EXPECT_EQ(ticks[i] - ticks[i - 1], c.expectedGapMs) << "gap before tick " << i;
    wnd.DestroyWindow();
  }
}

TEST_F(MessageLoopTest, KillTimerStopsDeliveryAndTimersDieWithTheirWindow) {
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 50, 50});
  wnd.SetTimer(1, 10);
  wnd.SetTimer(2, 10);
  EXPECT_TRUE(wnd.KillTimer(1));
  EXPECT_FALSE(wnd.KillTimer(1));
  clock.Advance(20);
  ASSERT_TRUE(PumpMessages());
  ASSERT_EQ(wnd.Count(WM_TIMER), 1u);
  EXPECT_EQ(wnd.sent.back().wParam, 2u);
  wnd.DestroyWindow();
  clock.Advance(20);
  size_t before = wnd.sent.size();
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.sent.size(), before);
}

TEST_F(MessageLoopTest, PostFromAnotherThreadWakesABlockedLoop) {
  SetClock(nullptr);
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 50, 50});
  wnd.hook = [&](uint32_t msg, WParam, LParam) -> std::optional<LResult> {
    if (msg == kAppMessage) PostQuitMessage(0);
    // The safety net: a loop that was never woken still ends, with a telling code.
    if (msg == WM_TIMER) PostQuitMessage(99);
    return std::nullopt;
  };
  wnd.SetTimer(1, 30'000);
  WindowId id = wnd.GetSafeHwnd();
  std::thread poster([id] {
    // Give the loop a moment to block, so the post has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostMessage(id, kAppMessage);
  });
  EXPECT_EQ(RunMessageLoop(), 0) << "the post did not wake the loop";
  poster.join();
}

TEST_F(MessageLoopTest, PostToAWindowThatIsGoneFails) {
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 50, 50});
  WindowId id = wnd.GetSafeHwnd();
  ASSERT_TRUE(PostMessage(id, kAppMessage));
  wnd.DestroyWindow();
  EXPECT_FALSE(PostMessage(id, kAppMessage));
  EXPECT_FALSE(PostMessage(0, kAppMessage));
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Count(kAppMessage), 0u) << "a message queued before the destroy was delivered";
}

struct InputCase {
  const char* name;
  BackendEvent event;
  std::vector<Sent> expected;
};

BackendEvent Event(BackendEvent::Type type) {
  BackendEvent e;
  e.type = type;
  return e;
}
BackendEvent Key(uint32_t keysym, bool alt) {
  BackendEvent e = Event(BackendEvent::Type::KeyPress);
  e.keysym = keysym;
  e.alt = alt;
  return e;
}
BackendEvent Button(int button) {
  BackendEvent e = Event(BackendEvent::Type::ButtonPress);
  e.button = button;
  e.point = {7, 9};
  return e;
}
BackendEvent Focus(BackendEvent::Type type, FocusMode mode) {
  BackendEvent e = Event(type);
  e.focusMode = mode;
  return e;
}

TEST_F(MessageLoopTest, DisplayEventsBecomeTheClassicMessages) {
  using T = BackendEvent::Type;
  const LParam at79 = (9 << 16) | 7;
  BackendEvent motion = Event(T::Motion);
  motion.point = {12, 34};
  const std::vector<InputCase> cases = {
      {"key", Key('a', false), {{WM_KEYDOWN, 'a', 0}}},
      {"alt key", Key('a', true), {{WM_SYSKEYDOWN, 'a', LParam(1) << 29}}},
      {"left", Button(1), {{WM_LBUTTONDOWN, 0, at79}}},
      {"middle", Button(2), {{WM_MBUTTONDOWN, 0, at79}}},
      {"right", Button(3), {{WM_RBUTTONDOWN, 0, at79}}},
      {"wheel up", Button(4), {}},
      {"wheel right", Button(7), {}},
      {"motion", motion, {{WM_MOUSEMOVE, 0, (34 << 16) | 12}}},
      {"focus lost",
       Focus(T::FocusOut, FocusMode::Normal),
       {{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_ACTIVATEAPP, 0, 0}}},
      {"focus lost while grabbed",
       Focus(T::FocusOut, FocusMode::WhileGrabbed),
       {{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_ACTIVATEAPP, 0, 0}}},
      {"focus moved by our grab", Focus(T::FocusOut, FocusMode::Grab), {}},
      {"focus moved by our ungrab", Focus(T::FocusOut, FocusMode::Ungrab), {}},
      {"focus gained",
       Focus(T::FocusIn, FocusMode::Normal),
       {{WM_ACTIVATE, 1, 0}, {WM_ACTIVATEAPP, 1, 0}}},
      {"close request", Event(T::DeleteRequest), {{WM_SYSCOMMAND, SC_CLOSE, 0}}},
      {"expose", Event(T::Expose), {}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWnd wnd;
    CreatePainted(wnd, {0, 0, 60, 60});
    // Only the translation is under test here, not what the default handling does next.
    wnd.hook = [](uint32_t, WParam, LParam) -> std::optional<LResult> { return 0; };
    BackendEvent e = c.event;
    e.window = wnd.GetSafeHwnd();
    backend->InjectEvent(e);
    ASSERT_TRUE(PumpMessages());
    EXPECT_EQ(wnd.sent, c.expected);
    wnd.DestroyWindow();
  }
}

TEST_F(MessageLoopTest, ExposeIsAnsweredFromTheFramebuffer) {
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 60, 60});
  BackendEvent e = Event(BackendEvent::Type::Expose);
  e.window = wnd.GetSafeHwnd();
  e.rect = {10, 10, 20, 30};
  backend->InjectEvent(e);
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Count(WM_PAINT), 0u);
  ASSERT_EQ(backend->PresentLog().size(), 1u);
  EXPECT_EQ(backend->PresentLog()[0].rect, e.rect);
}

TEST_F(MessageLoopTest, AltF4ClosesThroughTheDefaultChain) {
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 60, 60});
  backend->InjectEvent([&] {
    BackendEvent e = Key(kKeysymF4, true);
    e.window = wnd.GetSafeHwnd();
    return e;
  }());
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(
      wnd.Only({WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}),
      (std::vector<uint32_t>{WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(wnd.IsWindow());
}

TEST_F(MessageLoopTest, AMainWindowWhoseHostVanishesEndsTheLoop) {
  WindowId host = backend->CreateForeignWindow({50, 40, 202, 152});
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "preview", WS_CHILD | WS_VISIBLE, {0, 0, 152, 112}, host, 0));
  WindowId id = wnd.GetSafeHwnd();
  SetMainWindow(&wnd);
  int ticks = 0;
  wnd.hook = [&](uint32_t msg, WParam, LParam) -> std::optional<LResult> {
    if (msg == WM_TIMER && ++ticks == 3) backend->DestroyForeign(host);
    return std::nullopt;
  };
  wnd.SetTimer(1, 100);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(wnd.IsWindow());
  EXPECT_FALSE(backend->WindowExists(id));
  EXPECT_EQ(wnd.Only({WM_DESTROY, WM_NCDESTROY}),
            (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_TRUE(wnd.postNcDestroyCalled);
  EXPECT_EQ(GetMainWindow(), nullptr);
}

TEST_F(MessageLoopTest, AChildWhoseHostVanishesIsDestroyedButOtherWindowsLive) {
  WindowId host = backend->CreateForeignWindow({0, 0, 100, 100});
  RecordingWnd child, other;
  ASSERT_TRUE(child.CreateEx(0, "child", WS_CHILD, {0, 0, 100, 100}, host, 0));
  CreatePainted(other, {0, 0, 10, 10});
  backend->DestroyForeign(host);
  EXPECT_TRUE(PumpMessages()) << "a window that is not the main window ended the loop";
  EXPECT_FALSE(child.IsWindow());
  EXPECT_EQ(child.Count(WM_DESTROY), 1u);
  EXPECT_TRUE(other.IsWindow());
}

TEST_F(MessageLoopTest, ADisplayThatDropsOurWindowDestroysIt) {
  for (BackendEvent::Type type : {BackendEvent::Type::Destroyed, BackendEvent::Type::Error}) {
    SCOPED_TRACE(int(type));
    RecordingWnd wnd;
    CreatePainted(wnd, {0, 0, 10, 10});
    BackendEvent e = Event(type);
    e.window = wnd.GetSafeHwnd();
    backend->InjectEvent(e);
    ASSERT_TRUE(PumpMessages());
    EXPECT_FALSE(wnd.IsWindow());
    EXPECT_EQ(wnd.Only({WM_DESTROY, WM_NCDESTROY}),
              (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
  }
}

TEST_F(MessageLoopTest, AChildOfAMissingHostIsNotCreated) {
  RecordingWnd wnd;
  EXPECT_FALSE(wnd.CreateEx(0, "child", WS_CHILD, {0, 0, 10, 10}, 0xDEAD, 0));
  EXPECT_FALSE(wnd.CreateEx(0, "child", WS_CHILD, {0, 0, 10, 10}, 0, 0));
  EXPECT_FALSE(wnd.IsWindow());
  EXPECT_EQ(wnd.Count(WM_CREATE), 0u);
}

TEST_F(MessageLoopTest, ALostDisplayDestroysTheWindowsAndEndsTheLoop) {
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 10, 10});
  wnd.hook = [&](uint32_t msg, WParam, LParam) -> std::optional<LResult> {
    if (msg == WM_TIMER) backend->Disconnect();
    return std::nullopt;
  };
  wnd.SetTimer(1, 100);
  // Status 1, so that a host can tell a lost display from a normal end.
  EXPECT_EQ(RunMessageLoop(), 1);
  EXPECT_FALSE(wnd.IsWindow());
  EXPECT_EQ(wnd.Count(WM_DESTROY), 1u);
}

TEST_F(MessageLoopTest, SigtermEndsTheLoopCleanly) {
  InstallQuitOnSignals();
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 10, 10});
  wnd.hook = [&](uint32_t msg, WParam, LParam) -> std::optional<LResult> {
    if (msg == WM_TIMER) std::raise(SIGTERM);
    return std::nullopt;
  };
  wnd.SetTimer(1, 100);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_FALSE(wnd.IsWindow());
  EXPECT_EQ(wnd.Count(WM_TIMER), 1u) << "the loop went on after the signal";
  EXPECT_EQ(wnd.Only({WM_DESTROY, WM_NCDESTROY}),
            (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
}

// A window that deletes itself after its last message, as the show's windows do.
class SelfDeletingWnd : public Wnd {
 public:
  explicit SelfDeletingWnd(std::vector<std::string>& log) : log_(log) {}
  ~SelfDeletingWnd() override { log_.push_back("deleted"); }
  LResult WindowProc(uint32_t msg, WParam wParam, LParam lParam) override {
    if (msg == WM_DESTROY) log_.push_back("WM_DESTROY");
    if (msg == WM_NCDESTROY)
      log_.push_back(IsWindow() ? "WM_NCDESTROY" : "WM_NCDESTROY unwindowed");
    return Wnd::WindowProc(msg, wParam, lParam);
  }

 protected:
  void PostNcDestroy() override {
    log_.push_back(IsWindow() ? "PostNcDestroy windowed" : "PostNcDestroy");
    delete this;
  }

 private:
  std::vector<std::string>& log_;
};

TEST_F(MessageLoopTest, DestroySendsDestroyThenNcDestroyThenPostNcDestroy) {
  std::vector<std::string> log;
  auto* wnd = new SelfDeletingWnd(log);
  ASSERT_TRUE(wnd->CreateEx(0, "self", WS_POPUP | WS_VISIBLE, {0, 0, 20, 20}, 0, 0));
  WindowId id = wnd->GetSafeHwnd();
  ASSERT_TRUE(wnd->PostMessage(WM_CLOSE));
  ASSERT_TRUE(wnd->PostMessage(kAppMessage));
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(log,
            (std::vector<std::string>{"WM_DESTROY", "WM_NCDESTROY", "PostNcDestroy", "deleted"}));
  EXPECT_FALSE(backend->WindowExists(id));
}

}  // namespace
}  // namespace platformtest
