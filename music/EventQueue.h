#pragma once
// The queue between the graph's threads and the show's thread. GStreamer threads push; the show
// takes events one at a time without waiting. Every queued event is announced by exactly one call
// of the notify function, made on the pushing thread after the event is in the queue.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "music/MediaEvent.h"

namespace music {

class EventQueue {
 public:
  // Events other than completion and error abort beyond this many are dropped, so a graph that
  // nobody reads cannot grow without bound.
  static constexpr std::size_t kMaxOtherEvents = 64;

  // The function must not call Close or SetNotify; it may call Pop.
  void SetNotify(std::function<void()> notify);
  // Queues the event and announces it; false when it was dropped (or the queue is closed).
  bool Push(const MediaEvent& event);
  // The oldest event; false when none is queued.
  [[nodiscard]] bool Pop(MediaEvent& event);
  // After this returns, notify is never called again and pushes are ignored.
  void Close();
  std::size_t Size() const;

 private:
  mutable std::mutex queueMutex;
  std::deque<MediaEvent> events;
  std::size_t otherCount = 0;
  bool queueClosed = false;
  // A separate lock for the notify call, so that notify may take events and Close can wait for a
  // call in progress to finish.
  std::mutex notifyMutex;
  std::function<void()> notify;
  bool notifyClosed = false;
};

}  // namespace music
