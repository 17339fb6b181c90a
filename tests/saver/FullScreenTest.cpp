// The full-screen saver on the headless screen: which input closes it, the close gate with its
// password delay, and the verifier, under a virtual clock.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/ScreenSaver.h"
#include "platform/headless/HeadlessBackend.h"
#include "saver/CFullScreenWnd.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::BackendEvent;
using platform::Point;

class FakeVerifier : public platform::PasswordVerifier {
 public:
  bool nt = false;
  bool answer = true;
  int calls = 0;
  std::function<void()> during;
  bool IsNtFamily() const override { return nt; }
  bool Verify(platform::WindowId) override {
    ++calls;
    if (during) during();
    return answer;
  }
};

class TrackedSaver : public CFullScreenWnd {
 public:
  explicit TrackedSaver(bool* deleted) : deleted_(deleted) {}
  ~TrackedSaver() override {
    *deleted_ = true;
    goneAt = platform::GetClock().NowMs();
  }
  // The clock's time when the object went; only useful once deleted is set.
  static inline uint64_t goneAt = 0;

 private:
  bool* deleted_;
};

BackendEvent Key(uint32_t keysym, bool alt = false) {
  BackendEvent e;
  e.type = BackendEvent::Type::KeyPress;
  e.keysym = keysym;
  e.alt = alt;
  return e;
}
BackendEvent Button(int b) {
  BackendEvent e;
  e.type = BackendEvent::Type::ButtonPress;
  e.button = b;
  return e;
}
BackendEvent Motion() {
  BackendEvent e;
  e.type = BackendEvent::Type::Motion;
  return e;
}
BackendEvent FocusOut(platform::FocusMode mode) {
  BackendEvent e;
  e.type = BackendEvent::Type::FocusOut;
  e.focusMode = mode;
  return e;
}
BackendEvent Of(BackendEvent::Type t) {
  BackendEvent e;
  e.type = t;
  return e;
}

constexpr int kEndedByTimeout = 99;
constexpr const char* kSaverKey =
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Screen Savers]\n";

class FullScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(1'000'000); }
  void TearDown() override { Stop(); }

  void Start(uint64_t clockStartMs) {
    clock = std::make_unique<platform::VirtualClock>(clockStartMs);
    platform::SetClock(clock.get());
    backend = &platform::InitHeadless({1024, 768});
    backend->SetPointer({500, 400});
    platform::SetPasswordVerifier(&verifier);
    firstTickPending = true;
    frameCounter = 0;
  }
  void Stop() {
    if (saver && !deleted) saver->DestroyWindow();
    saver = nullptr;
    platform::SetMainWindow(nullptr);
    platform::Shutdown();
    platform::SetPasswordVerifier(nullptr);
    platform::SetClock(nullptr);
  }

  void WriteStore(const std::string& saverValues, bool withPictures = true) {
    std::string body;
    if (withPictures) {
      registry.Dir().Write("pictures/a.jpg", "never decodes");
      body += "[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + registry.Dir().Str() +
              "/pictures/\"\n\"SSST\"=\"2\"\n\n";
    }
    if (!saverValues.empty()) body += std::string(kSaverKey) + saverValues;
    registry.WriteUser(body);
  }

  void Launch() {
    saver = new TrackedSaver(&deleted);
    (void)saver->CreateFullScreen();
    ASSERT_TRUE(saver->IsWindow());
    platform::SetMainWindow(saver);
  }

  // Injects event at virtual time atMs (absolute) and runs the loop until the saver ends or
  // untilMs has passed; returns the loop's exit code (kEndedByTimeout when it did not end).
  int InjectAndRun(BackendEvent event, uint64_t atMs, uint64_t untilMs) {
    event.window = saver->GetSafeHwnd();
    clock->AddAlarm(atMs, [this, event](uint64_t) {
      backend->InjectEvent(event);
      return uint64_t(0);
    });
    return RunUntil(untilMs);
  }

  int RunUntil(uint64_t untilMs) {
    clock->AddAlarm(untilMs, [](uint64_t) {
      platform::PostQuitMessage(kEndedByTimeout);
      return uint64_t(0);
    });
    return platform::RunMessageLoop();
  }

  std::unique_ptr<platform::VirtualClock> clock;
  platform::HeadlessBackend* backend = nullptr;
  testsupport::ScopedRegistry registry;
  FakeVerifier verifier;
  TrackedSaver* saver = nullptr;
  bool deleted = false;
};

TEST_F(FullScreenTest, CoversTheScreenAboveEverythingWithThePointerHiddenAndInputGrabbed) {
  WriteStore("");
  Launch();
  platform::WindowId id = saver->GetSafeHwnd();
  EXPECT_EQ(backend->WindowScreenRect(id), (platform::Rect{0, 0, 1024, 768}));
  EXPECT_TRUE(backend->IsTopmost(id));
  EXPECT_FALSE(backend->IsCursorVisible(id));
  EXPECT_EQ(backend->GrabWindow(), id);
  EXPECT_EQ(saver->mouseThreshold, 3);
  EXPECT_EQ(saver->passwordDelay, 0u);
  EXPECT_EQ(InjectAndRun(Key('q'), clock->NowMs() + 500, clock->NowMs() + 10000), 0);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(backend->GrabWindow(), 0u) << "the grabs are given back at the end";
}

struct InputCase {
  const char* name;
  BackendEvent event;
  bool closes;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class InputTest : public FullScreenTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputTest, ClosesOnlyOnTheInputThatShould) {
  WriteStore("");
  Launch();
  int code = InjectAndRun(GetParam().event, clock->NowMs() + 300, clock->NowMs() + 10000);
  if (GetParam().closes) {
    EXPECT_EQ(code, 0) << GetParam().name << " should end the saver";
    EXPECT_TRUE(deleted);
  } else {
    EXPECT_EQ(code, kEndedByTimeout) << GetParam().name << " must not end the saver";
    EXPECT_FALSE(deleted);
    EXPECT_NE(saver->frameTimer, 0u) << "the show goes on";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Events, InputTest,
    ::testing::Values(
        InputCase{"a key", Key('a'), true},
        InputCase{"Alt+F4", Key(platform::kKeysymF4, true), true},
        InputCase{"left button", Button(1), true}, InputCase{"middle button", Button(2), true},
        InputCase{"right button", Button(3), true}, InputCase{"wheel up", Button(4), false},
        InputCase{"wheel right", Button(7), false},
        InputCase{"motion without movement", Motion(), false},
        InputCase{"focus lost", FocusOut(platform::FocusMode::Normal), true},
        InputCase{"focus moved by our own grab", FocusOut(platform::FocusMode::Grab), false},
        InputCase{"focus moved by an ungrab", FocusOut(platform::FocusMode::Ungrab), false},
        InputCase{"window manager close request", Of(BackendEvent::Type::DeleteRequest), false}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

struct MoveCase {
  std::string thresholdValue;  // empty: the default
  int dx, dy;
  bool closes;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << "move (" << c.dx << ", " << c.dy << ") with threshold "
      << (c.thresholdValue.empty() ? "default" : c.thresholdValue);
}

class PointerThresholdTest : public FullScreenTest,
                             public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PointerThresholdTest, ComparesEachAxisStrictlyWithTheThreshold) {
  const MoveCase& c = GetParam();
  WriteStore(c.thresholdValue.empty() ? "" : "\"Mouse Threshold\"=" + c.thresholdValue + "\n");
  Launch();
  Point start = saver->startPoint;
  backend->SetPointer({start.x + c.dx, start.y + c.dy});
  int code = InjectAndRun(Motion(), clock->NowMs() + 300, clock->NowMs() + 5000);
  EXPECT_EQ(code == 0, c.closes) << "move (" << c.dx << ", " << c.dy << ") with threshold "
                                 << (c.thresholdValue.empty() ? "default" : c.thresholdValue);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, PointerThresholdTest,
    ::testing::Values(MoveCase{"", 3, 0, false}, MoveCase{"", 3, 3, false},
                      MoveCase{"", -3, 0, false}, MoveCase{"", 4, 0, true},
                      MoveCase{"", 0, -4, true}, MoveCase{"dword:00000000", 1, 0, true},
                      MoveCase{"dword:00000000", 0, 0, false},
                      MoveCase{"dword:ffffffff", 0, 0, true},
                      MoveCase{"dword:0000000a", 10, 10, false},
                      MoveCase{"hex:0a,00,00,00,00", 4, 0, true}));  // too long: default 3

TEST_F(FullScreenTest, ACloseFromAnotherSourceIsIgnoredWhileTheShowRuns) {
  WriteStore("");
  Launch();
  clock->AddAlarm(clock->NowMs() + 200, [this](uint64_t) {
    (void)saver->PostMessage(platform::WM_CLOSE);
    return uint64_t(0);
  });
  EXPECT_EQ(RunUntil(clock->NowMs() + 3000), kEndedByTimeout);
  EXPECT_FALSE(deleted);
}

struct DelayCase {
  uint64_t handledAfterMs;
  bool asks;
};

void PrintTo(const DelayCase& c, std::ostream* os) {
  *os << "close handled after " << c.handledAfterMs << " ms";
}

class PasswordDelayTest : public FullScreenTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(PasswordDelayTest, AsksOnlyOnceTheDelayHasPassed) {
  WriteStore("\"Password Delay\"=dword:00000005\n");
  Launch();
  EXPECT_EQ(saver->passwordDelay, 5u);
  // startTick is the tick count at creation, before the settings load and the creation pause.
  uint64_t at =
      clock->NowMs() - (uint32_t(clock->NowMs()) - saver->startTick) + GetParam().handledAfterMs;
  EXPECT_EQ(InjectAndRun(Key('x'), at, at + 1000), 0);
  EXPECT_EQ(verifier.calls, GetParam().asks ? 1 : 0)
      << "close handled " << GetParam().handledAfterMs << " ms after creation";
}

INSTANTIATE_TEST_SUITE_P(Delays, PasswordDelayTest,
                         ::testing::Values(DelayCase{5000, false}, DelayCase{5001, true},
                                           DelayCase{1500, false}, DelayCase{60000, true}));

TEST_F(FullScreenTest, TheGraceArithmeticSurvivesTheTickCountWrapping) {
  Stop();
  Start((uint64_t(1) << 32) - 300);  // the 32-bit tick count wraps during the creation pause
  WriteStore("\"Password Delay\"=dword:00000005\n");
  Launch();
  EXPECT_EQ(InjectAndRun(Key('x'), clock->NowMs() + 2000, clock->NowMs() + 4000), 0);
  EXPECT_EQ(verifier.calls, 0) << "3 s after creation lies inside a 5 s grace period";
}

TEST_F(FullScreenTest, OnTheNtFamilyTheVerifierIsNeverAsked) {
  verifier.nt = true;
  verifier.answer = false;
  WriteStore("");
  Launch();
  EXPECT_EQ(InjectAndRun(Key('x'), clock->NowMs() + 3000, clock->NowMs() + 6000), 0);
  EXPECT_EQ(verifier.calls, 0);
}

TEST_F(FullScreenTest, ARefusedCheckLeavesTheShowStoppedAndTheNextInputAsksAgain) {
  WriteStore("");
  Launch();
  verifier.answer = false;
  verifier.during = [this] {
    EXPECT_EQ(saver->busy, 1u);
    EXPECT_TRUE(backend->IsCursorVisible(saver->GetSafeHwnd())) << "the arrow while asking";
    EXPECT_EQ(saver->frameTimer, 0u) << "the show stops before the check";
    EXPECT_EQ(saver->bannerTimer, 0u);
    // Input and a close arriving while the verifier asks change nothing.
    (void)saver->SendMessage(platform::WM_KEYDOWN, 'y');
    (void)saver->SendMessage(platform::WM_CLOSE);
    backend->SetPointer({600, 450});
  };
  EXPECT_EQ(InjectAndRun(Key('x'), clock->NowMs() + 300, clock->NowMs() + 3000), kEndedByTimeout);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(verifier.calls, 1) << "input during the check must not ask again";
  EXPECT_EQ(saver->busy, 0u);
  EXPECT_EQ(saver->startPoint, (Point{600, 450})) << "the start point is taken anew";
  EXPECT_FALSE(backend->IsCursorVisible(saver->GetSafeHwnd()));
  EXPECT_EQ(saver->frameTimer, 0u) << "a refused check does not resume the show";

  verifier.during = nullptr;
  verifier.answer = true;
  EXPECT_EQ(InjectAndRun(Key('z'), clock->NowMs() + 100, clock->NowMs() + 3000), 0);
  EXPECT_EQ(verifier.calls, 2);
  EXPECT_TRUE(deleted);
}

TEST_F(FullScreenTest, AShowWithoutPicturesClosesAtOnce) {
  WriteStore("", /*withPictures=*/false);
  saver = new TrackedSaver(&deleted);
  EXPECT_EQ(saver->CreateFullScreen(), 0);
  platform::SetMainWindow(saver);
  EXPECT_EQ(RunUntil(clock->NowMs() + 5000), 0);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(verifier.calls, 0);
}

}  // namespace

// A Slide Show of two real pictures on the virtual clock, at speed factor 1. Inside creation:
// the first frame's fade (31 pauses of 20 ms, to 620 ms), its one-second hold (to 1620) and the
// creation pause (to 2620); the first tick (2820) starts the music, the second (3020) paints a
// fade (to 3640) and holds (to 4640). Input that requests a close must end each of these
// waits, so the saver is gone within 100 ms of the input whenever it comes.
struct WaitCase {
  const char* name;
  int offsetMs;
  bool pointer;  // a pointer move past the threshold instead of a key
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.name << (c.pointer ? ", pointer" : ", key");
}

class CloseDuringWaitsTest : public FullScreenTest,
                             public ::testing::WithParamInterface<WaitCase> {};

TEST_P(CloseDuringWaitsTest, InputEndsTheWaitAtOnce) {
  const auto [what, offsetMs, pointer] = GetParam();
  const std::string folder = registry.Dir().Str() + "/pictures/";
  ASSERT_TRUE(testsupport::WriteBmp(folder + "a.bmp", 300, 200, [](int, int) { return 0xC03030; }));
  ASSERT_TRUE(testsupport::WriteBmp(folder + "b.bmp", 300, 200, [](int, int) { return 0x30C030; }));
  registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + folder +
                     "\"\n\"SSST\"=\"2\"\n\"SSSP\"=\"0\"\n\n");
  const uint64_t start = clock->NowMs();
  const uint64_t keyAt = start + uint64_t(offsetMs);
  // Registered before creation: the first waits run inside it.
  clock->AddAlarm(keyAt, [this, pointer](uint64_t) {
    BackendEvent input = pointer ? Motion() : Key('a');
    if (pointer) backend->SetPointer({510, 400});
    input.window = saver ? saver->GetSafeHwnd() : 0;
    backend->InjectEvent(input);
    return uint64_t(0);
  });
  saver = new TrackedSaver(&deleted);
  (void)saver->CreateFullScreen();
  platform::SetMainWindow(saver);
  ASSERT_EQ(RunUntil(start + 20000), 0) << what << ": the saver did not end";
  ASSERT_TRUE(deleted);
  const uint64_t goneAt = TrackedSaver::goneAt;
  EXPECT_GE(goneAt, keyAt) << what;
  EXPECT_LE(goneAt - keyAt, 100u) << what << ": the saver ended " << goneAt - keyAt
                                  << " ms after the input";
}

INSTANTIATE_TEST_SUITE_P(Waits, CloseDuringWaitsTest,
                         ::testing::Values(WaitCase{"first fade", 300, false},
                                           WaitCase{"first hold", 1100, false},
                                           WaitCase{"creation pause", 2300, false},
                                           WaitCase{"second fade", 3300, false},
                                           WaitCase{"second hold", 4000, false},
                                           WaitCase{"pointer in second hold", 4000, true}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
