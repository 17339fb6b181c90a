/*
 * Hands media events from one thread to another under two locks; Push releases the queue's lock
 * before it calls notify, so a notify that calls Pop cannot deadlock.
 */
#include "music/EventQueue.h"

namespace music {

void EventQueue::SetNotify(std::function<void()> fn) {
  std::lock_guard lock(notifyMutex);
  if (!notifyClosed) notify = std::move(fn);
}

bool EventQueue::Push(const MediaEvent& event) {
  {
    std::lock_guard lock(queueMutex);
    if (queueClosed) return false;
    bool essential = IsEssentialEvent(event.code);
    // With 64 others queued, a state change is dropped but a completion still gets in.
    if (!essential && otherCount >= kMaxOtherEvents) return false;
    events.push_back(event);
    if (!essential) ++otherCount;
  }
  std::lock_guard lock(notifyMutex);
  if (!notifyClosed && notify) notify();
  return true;
}

bool EventQueue::Pop(MediaEvent& event) {
  std::lock_guard lock(queueMutex);
  if (events.empty()) return false;
  event = events.front();
  events.pop_front();
  // Undoes Push's count; otherwise the limit would stay used up after 64 such events.
  if (!IsEssentialEvent(event.code)) --otherCount;
  return true;
}

void EventQueue::Close() {
  {
    std::lock_guard lock(queueMutex);
    queueClosed = true;
  }
  std::lock_guard lock(notifyMutex);
  notifyClosed = true;
  notify = nullptr;
}

std::size_t EventQueue::Size() const {
  std::lock_guard lock(queueMutex);
  return events.size();
}

}  // namespace music
