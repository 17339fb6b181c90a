#pragma once
// A clock on real time that can skip the waits of the window thread. While fast-forward is on,
// a sleep moves the clock on at once and the message loop jumps to its next timer instead of
// blocking, so the creation pause, a style's hold and the frame interval cost nothing; real
// time still runs underneath, for whatever keeps its own (GStreamer plays in real time). Unlike
// a virtual clock, it can be turned back to real waits at any time without breaking timers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

#include "platform/Clock.h"

namespace testsupport {

class FastForwardClock final : public platform::Clock {
 public:
  explicit FastForwardClock(bool on = true) : fastForward_(on) {}

  void SetFastForward(bool on) { fastForward_ = on; }

  uint64_t NowMs() override { return RealMs() + skippedMs_; }
  int64_t CalendarSeconds() override {
    return int64_t(std::time(nullptr)) + int64_t(skippedMs_ / 1000);
  }
  void SleepMs(uint32_t ms) override {
    if (fastForward_) {
      skippedMs_ += ms;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  bool SkipsWaits() const override { return fastForward_; }

 private:
  static uint64_t RealMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  std::atomic<bool> fastForward_;
  std::atomic<uint64_t> skippedMs_{0};
};

}  // namespace testsupport
