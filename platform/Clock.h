#pragma once
// Time as the system sees it: a millisecond tick count, calendar seconds and sleeping. Tests and
// the headless renderer install a VirtualClock, under which sleeping and waiting cost no real
// time: the clock jumps to the next deadline and runs what falls due on the way.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, never going back.
  virtual uint64_t NowMs() = 0;
  virtual int64_t CalendarSeconds() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  virtual bool IsVirtual() const { return false; }
  // True while waiting costs no real time: the window thread's sleeps and the message loop's
  // waits for its next timer move the clock on (SleepMs) instead of blocking. A virtual clock
  // always; a test's clock may do it for a while on real time.
  virtual bool SkipsWaits() const { return IsVirtual(); }
};

// The clock in force (the real one unless a test installed another). Not owned.
Clock& GetClock();
// Installs clock (null restores the real clock). Call only while nothing is running.
void SetClock(Clock* clock);

// The 32-bit tick count that wraps after 49.7 days, as the close gate's arithmetic expects.
inline uint32_t GetTickCount() { return uint32_t(GetClock().NowMs()); }
// Sleeps on the clock in force. On the window thread (the thread that runs the windows) it first
// puts everything drawn so far on the screen, and it ends early once WaitInterrupted() holds,
// watching the display meanwhile: input is queued for the loop as it arrives.
void Sleep(uint32_t ms);
// True on the window thread when its waits end early: a quit signal, a lost display, a window
// that the display destroyed, or a queued message that a window's EndsWaits accepts. Long
// drawing loops (transitions) stop when it holds.
[[nodiscard]] bool WaitInterrupted();
// The same for long work on the window thread that does not wait (a large decode): the display
// is read first without blocking, so that input which arrived during the work is seen.
[[nodiscard]] bool WorkInterrupted();
// Off the window thread, WorkInterrupted holds once the flag set here for the calling thread
// does: a worker's long work gives way to a close as the window thread's would. Null clears it.
void SetWorkAbandonFlag(const std::atomic<bool>* flag);
// True on the thread that runs the windows.
[[nodiscard]] bool IsWindowThread();
inline int64_t Time() { return GetClock().CalendarSeconds(); }

class RealClock final : public Clock {
 public:
  uint64_t NowMs() override;
  int64_t CalendarSeconds() override;
  void SleepMs(uint32_t ms) override;
};

// Time moves only when someone sleeps or calls Advance. Alarms (used by the multimedia timer
// and by the message loop) run on the advancing thread when their time comes.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint64_t startMs = 1'000'000, int64_t startSeconds = 1'700'000'000)
      : nowMs_(startMs), startMs_(startMs), startSeconds_(startSeconds) {}
  uint64_t NowMs() override;
  int64_t CalendarSeconds() override;
  void SleepMs(uint32_t ms) override { Advance(ms); }
  bool IsVirtual() const override { return true; }

  // Moves time forward by ms, running each alarm due on the way at its own time.
  void Advance(uint64_t ms);
  // Moves time to the earliest alarm if it lies before limitMs; false when there is none.
  bool AdvanceToNextAlarm(uint64_t limitMs);

  using AlarmId = uint64_t;
  // fn runs at atMs and returns the next time it wants to run, or 0 to stop.
  AlarmId AddAlarm(uint64_t atMs, std::function<uint64_t(uint64_t nowMs)> fn);
  void RemoveAlarm(AlarmId id);
  // Earliest pending alarm time, or 0.
  uint64_t NextAlarm();

 private:
  std::recursive_mutex mutex_;
  uint64_t nowMs_;
  uint64_t startMs_;
  int64_t startSeconds_;
  AlarmId nextId_ = 1;
  struct Alarm {
    uint64_t atMs = 0;
    std::function<uint64_t(uint64_t)> fn;
    // An alarm whose function sleeps must not be run again from inside that sleep.
    bool running = false;
  };
  std::map<AlarmId, Alarm> alarms_;
};

}  // namespace platform
