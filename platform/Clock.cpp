#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/Platform.h"

namespace platform {

namespace {
RealClock realClock;
Clock* current = &realClock;
}  // namespace

Clock& GetClock() { return *current; }
void SetClock(Clock* clock) { current = clock ? clock : &realClock; }

uint64_t RealClock::NowMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t RealClock::CalendarSeconds() { return int64_t(std::time(nullptr)); }

void RealClock::SleepMs(uint32_t ms) {
  // In slices, so that a request to end the program cuts the sleep short.
  constexpr uint64_t kSliceMs = 20;
  const uint64_t end = NowMs() + ms;
  for (uint64_t now = NowMs(); now < end && !QuitRequested(); now = NowMs()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSliceMs, end - now)));
  }
}

uint64_t VirtualClock::NowMs() {
  std::lock_guard lock(mutex_);
  return nowMs_;
}

int64_t VirtualClock::CalendarSeconds() {
  std::lock_guard lock(mutex_);
  return startSeconds_ + int64_t((nowMs_ - startMs_) / 1000);
}

void VirtualClock::Advance(uint64_t ms) {
  uint64_t target;
  {
    std::lock_guard lock(mutex_);
    target = nowMs_ + ms;
  }
  while (AdvanceToNextAlarm(target + 1)) {
  }
  std::lock_guard lock(mutex_);
  if (nowMs_ < target) nowMs_ = target;
}

bool VirtualClock::AdvanceToNextAlarm(uint64_t limitMs) {
  std::unique_lock lock(mutex_);
  auto best = alarms_.end();
  for (auto it = alarms_.begin(); it != alarms_.end(); ++it)
    if (!it->second.running && (best == alarms_.end() || it->second.atMs < best->second.atMs))
      best = it;
  if (best == alarms_.end() || best->second.atMs >= limitMs) return false;
  AlarmId id = best->first;
  if (best->second.atMs > nowMs_) nowMs_ = best->second.atMs;
  auto fn = best->second.fn;
  best->second.running = true;
  uint64_t at = nowMs_;
  // Alarms may add or remove alarms (or sleep, advancing time further): the lock is recursive.
  uint64_t next = fn(at);
  auto again = alarms_.find(id);
  if (again != alarms_.end()) {
    again->second.running = false;
    if (next == 0)
      alarms_.erase(again);
    else
      again->second.atMs = next;
  }
  return true;
}

VirtualClock::AlarmId VirtualClock::AddAlarm(uint64_t atMs, std::function<uint64_t(uint64_t)> fn) {
  std::lock_guard lock(mutex_);
  AlarmId id = nextId_++;
  alarms_[id] = Alarm{atMs, std::move(fn)};
  return id;
}

void VirtualClock::RemoveAlarm(AlarmId id) {
  std::lock_guard lock(mutex_);
  alarms_.erase(id);
}

uint64_t VirtualClock::NextAlarm() {
  std::lock_guard lock(mutex_);
  uint64_t best = 0;
  for (auto& [id, a] : alarms_)
    if (!a.running && (best == 0 || a.atMs < best)) best = a.atMs;
  return best;
}

}  // namespace platform
