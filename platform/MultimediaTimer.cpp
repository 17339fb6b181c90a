// The multimedia timer: a periodic callback on a thread of its own, kept on its grid (each
// deadline is the previous one plus the period, so the period does not drift). Under a virtual
// clock a clock alarm takes the thread's place and the callback runs on the advancing thread.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/Platform.h"

namespace platform {

namespace {

// What the timer thread shares with TimeKillEvent; the thread keeps its own reference.
struct Ticker {
  std::mutex mutex;
  std::condition_variable stop;
  bool stopping = false;
};

struct Entry {
  std::shared_ptr<Ticker> ticker;  // real clock
  std::thread thread;
  VirtualClock* clock = nullptr;  // virtual clock
  VirtualClock::AlarmId alarm = 0;
};

// The running timers by id.
struct TimerTable {
  std::mutex mutex;
  uint32_t nextId = 1;
  std::map<uint32_t, Entry> entries;
};

TimerTable& Timers() {
  static TimerTable* table = new TimerTable;  // Timers may be killed during static destruction.
  return *table;
}

void RunTicker(std::shared_ptr<Ticker> ticker, uint32_t periodMs, std::function<void()> callback) {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(periodMs);
  auto next = clock::now() + period;
  std::unique_lock lock(ticker->mutex);
  for (;;) {
    if (ticker->stop.wait_until(lock, next, [&] { return ticker->stopping; })) return;
    lock.unlock();
    callback();
    lock.lock();
    // Ticks missed while the callback overran are dropped, not delivered in a burst.
    auto now = clock::now();
    next += period;
    while (next <= now) next += period;
  }
}

}  // namespace

uint32_t TimeSetEvent(uint32_t periodMs, std::function<void()> callback) {
  if (periodMs == 0 || !callback) return 0;
  TimerTable& r = Timers();
  Entry entry;
  Clock& clock = GetClock();
  if (clock.IsVirtual()) {
    entry.clock = &static_cast<VirtualClock&>(clock);
    entry.alarm = entry.clock->AddAlarm(entry.clock->NowMs() + periodMs,
                                        [periodMs, callback](uint64_t dueMs) -> uint64_t {
                                          callback();
                                          return dueMs + periodMs;
                                        });
  } else {
    entry.ticker = std::make_shared<Ticker>();
    entry.thread = std::thread(RunTicker, entry.ticker, periodMs, std::move(callback));
  }
  std::lock_guard lock(r.mutex);
  uint32_t id = r.nextId++;
  if (r.nextId == 0) r.nextId = 1;
  r.entries[id] = std::move(entry);
  return id;
}

void TimeKillEvent(uint32_t id) {
  TimerTable& r = Timers();
  Entry entry;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(id);
    if (it == r.entries.end()) return;
    entry = std::move(it->second);
    r.entries.erase(it);
  }
  if (entry.clock) {
    // The clock's lock is held while an alarm runs, so this waits for a running callback.
    entry.clock->RemoveAlarm(entry.alarm);
    return;
  }
  {
    std::lock_guard lock(entry.ticker->mutex);
    entry.ticker->stopping = true;
  }
  entry.ticker->stop.notify_all();
  if (entry.thread.get_id() == std::this_thread::get_id())
    entry.thread.detach();  // Killed from its own callback: it ends after the callback returns.
  else
    entry.thread.join();
}

}  // namespace platform
