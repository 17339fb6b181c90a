// The multimedia timer: its period under a virtual clock, and killing it on the real one.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/Platform.h"

namespace platformtest {
namespace {

using namespace platform;
using namespace std::chrono_literals;

class VirtualTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClock(&clock); }
  void TearDown() override { SetClock(nullptr); }
  VirtualClock clock;
};

TEST_F(VirtualTimerTest, TicksEveryPeriodWithoutDrift) {
  std::vector<uint64_t> ticks;
  uint64_t start = clock.NowMs();
  uint32_t id = TimeSetEvent(100, [&] {
    ticks.push_back(clock.NowMs());
    // A slow callback must not push the following ticks back.
    Sleep(30);
  });
  ASSERT_NE(id, 0u);
  clock.Advance(1000);
  TimeKillEvent(id);
  ASSERT_EQ(ticks.size(), 10u);
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], start + 100 * (i + 1)) << i;
  clock.Advance(1000);
  EXPECT_EQ(ticks.size(), 10u) << "a tick arrived after the kill";
}

TEST_F(VirtualTimerTest, SleepOnTheWindowThreadKeepsTheTimerRunning) {
  int ticks = 0;
  uint32_t id = TimeSetEvent(100, [&] { ++ticks; });
  Sleep(1000);  // as a one-second pause inside a paint does
  EXPECT_EQ(ticks, 10);
  TimeKillEvent(id);
}

TEST_F(VirtualTimerTest, RefusesAZeroPeriodOrNoCallback) {
  EXPECT_EQ(TimeSetEvent(0, [] {}), 0u);
  EXPECT_EQ(TimeSetEvent(100, nullptr), 0u);
  TimeKillEvent(12345);  // unknown ids are ignored
}

TEST(RealTimerTest, TicksOnAThreadOfItsOwn) {
  std::mutex m;
  std::condition_variable cv;
  int ticks = 0;
  std::thread::id where;
  uint32_t id = TimeSetEvent(10, [&] {
    std::lock_guard lock(m);
    ++ticks;
    where = std::this_thread::get_id();
    cv.notify_all();
  });
  ASSERT_NE(id, 0u);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return ticks >= 3; }));
    EXPECT_NE(where, std::this_thread::get_id());
  }
  TimeKillEvent(id);
}

TEST(RealTimerTest, KillWaitsForARunningCallback) {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};
  uint32_t id = TimeSetEvent(10, [&] {
    if (calls++ > 0) return;
    {
      std::lock_guard lock(m);
      started = true;
    }
    cv.notify_all();
    std::this_thread::sleep_for(200ms);
    finished = true;
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return started; }));
  }
  TimeKillEvent(id);
  EXPECT_TRUE(finished) << "the kill returned while the callback still ran";
  int after = calls;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls, after) << "a tick arrived after the kill";
}

TEST(RealTimerTest, ACallbackMayKillItsOwnTimer) {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<uint32_t> id{0};
  bool done = false;
  std::atomic<int> calls{0};
  std::mutex idReady;
  idReady.lock();
  id = TimeSetEvent(10, [&] {
    ++calls;
    std::lock_guard wait(idReady);
    TimeKillEvent(id);
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  });
  idReady.unlock();
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return done; }));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace platformtest

namespace {

// A screen-saver host stops the saver with SIGTERM while a style may be holding the window
// thread in a long pause; the pause must end at once rather than run its course.
TEST(RealClockSleep, EndsEarlyOnceTheProgramIsAskedToEnd) {
  platform::InstallQuitOnSignals();
  std::raise(SIGTERM);
  ASSERT_TRUE(platform::QuitRequested());
  platform::RealClock clock;
  clock.SleepMs(10 * 60 * 1000);  // were the sleep not cut short, the test would time out
  platform::Shutdown();           // forgets the request, as a new display would
  EXPECT_FALSE(platform::QuitRequested());
}

}  // namespace
