// The full-screen saver beside the display's own saver and power saving, on the headless
// screen under a virtual clock: the server's saver is held while the show runs, and at the
// display's power-off time the monitor goes dark and drawing stops until input closes the saver.

#include <gtest/gtest.h>

#include <memory>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessBackend.h"
#include "saver/CFullScreenWnd.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kEndedByTimeout = 99;

class PowerSavingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_unique<platform::VirtualClock>();
    platform::SetClock(clock.get());
    backend = &platform::InitHeadless({1024, 768});
    backend->SetPointer({500, 400});
    firstTickPending = true;
    frameCounter = 0;
    registry.Dir().Write("pictures/a.jpg", "never decodes");
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" +
                       registry.Dir().Str() + "/pictures/\"\n\"SSST\"=\"2\"\n\n");
  }
  void TearDown() override {
    platform::SetMainWindow(nullptr);
    platform::Shutdown();
    platform::SetClock(nullptr);
  }

  // Starts the saver and runs it for ms of virtual time; then a key, and runs it out.
  int RunFor(uint64_t ms, uint64_t keyAfterMs) {
    saver = new CFullScreenWnd();
    EXPECT_EQ(saver->CreateFullScreen(), 1);
    platform::SetMainWindow(saver);
    const uint64_t start = clock->NowMs();
    clock->AddAlarm(start + ms, [this](uint64_t) {
      heldWhileRunning = backend->ServerSaverHeld();
      powerOffsSeen = backend->PowerOffCount();
      framesStopped = saver->frameTimer == 0 && saver->bannerTimer == 0;
      framesSeen = frameCounter;
      presentsSeen = backend->PresentCount();
      return uint64_t(0);
    });
    clock->AddAlarm(start + keyAfterMs, [this](uint64_t) {
      platform::BackendEvent key;
      key.type = platform::BackendEvent::Type::KeyPress;
      key.keysym = 'k';
      key.window = saver->GetSafeHwnd();
      presentsBeforeKey = backend->PresentCount();
      backend->InjectEvent(key);
      return uint64_t(0);
    });
    clock->AddAlarm(start + keyAfterMs + 60000, [](uint64_t) {
      platform::PostQuitMessage(kEndedByTimeout);
      return uint64_t(0);
    });
    return platform::RunMessageLoop();
  }

  std::unique_ptr<platform::VirtualClock> clock;
  platform::HeadlessBackend* backend = nullptr;
  testsupport::ScopedRegistry registry;
  CFullScreenWnd* saver = nullptr;
  bool heldWhileRunning = false;
  int powerOffsSeen = -1;
  bool framesStopped = false;
  int framesSeen = 0;
  int presentsSeen = 0;
  int presentsBeforeKey = 0;
};

TEST_F(PowerSavingTest, TheServersSaverIsHeldWhileTheShowRunsAndReleasedAtTheEnd) {
  EXPECT_EQ(RunFor(2000, 3000), 0);
  EXPECT_TRUE(heldWhileRunning);
  EXPECT_FALSE(backend->ServerSaverHeld()) << "the hold outlived the saver";
}

TEST_F(PowerSavingTest, JustBeforeThePowerOffTimeTheShowStillDraws) {
  backend->SetPowerOffTimeout(60);
  // Just before the time: still drawing.
  EXPECT_EQ(RunFor(59'000, 59'500), 0);
  EXPECT_EQ(powerOffsSeen, 0);
  EXPECT_FALSE(framesStopped);
  EXPECT_EQ(backend->PowerOffCount(), 0) << "a key before the time closes as usual";
}

TEST_F(PowerSavingTest, PastThePowerOffTimeNothingIsDrawnUntilAKeyClosesTheSaver) {
  backend->SetPowerOffTimeout(60);
  EXPECT_EQ(RunFor(61'000, 300'000), 0) << "input after the power-off closes the saver";
  EXPECT_EQ(powerOffsSeen, 1);
  EXPECT_TRUE(framesStopped);
  EXPECT_EQ(backend->PowerOffCount(), 1) << "the monitor is turned off once";
  EXPECT_EQ(presentsBeforeKey, presentsSeen) << "something was drawn on the dark monitor";
}

TEST_F(PowerSavingTest, WithoutPowerSavingTheShowRunsOn) {
  EXPECT_EQ(RunFor(120'000, 121'000), 0);
  EXPECT_EQ(backend->PowerOffCount(), 0);
  EXPECT_FALSE(framesStopped);
}

}  // namespace
