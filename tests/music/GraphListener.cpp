/*
 * Turns a graph's notifies into a count that a test thread can wait on, and pairs each one with an
 * event taken from the graph. The closure raises the count under a mutex and wakes the waiter;
 * NextEvent compares it with the number already taken, and WaitFor repeats that until its code
 * turns up.
 */
#include "tests/music/GraphListener.h"

#include <gtest/gtest.h>

namespace musictest {

GraphListener::GraphListener() : shared(std::make_shared<Shared>()) {}

std::function<void()> GraphListener::Notify() const {
  // Holds the shared state and not the listener, so a notify after the listener's end still finds
  // live memory.
  return [s = shared] {
    std::lock_guard lock(s->mutex);
    ++s->notifies;
    if (s->gone) ++s->late;
    s->changed.notify_all();
  };
}

bool GraphListener::NextEvent(music::MediaGraph& graph, music::MediaEvent& event, Seconds timeout) {
  {
    std::unique_lock lock(shared->mutex);
    if (!shared->changed.wait_for(lock, timeout, [&] { return shared->notifies > taken; }))
      return false;
  }
  ++taken;
  // Each notify follows its event into the queue, so an outstanding notify means an event waits.
  bool got = graph.GetEvent(event.code, event.param1, event.param2);
  EXPECT_TRUE(got) << "notify number " << taken << " came without a queued event";
  return got;
}

bool GraphListener::WaitFor(music::MediaGraph& graph, long code, Seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  music::MediaEvent event;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<Seconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so 0.4 s left becomes 0; the added second keeps that from timing
    // out at once.
    if (!NextEvent(graph, event, left + Seconds(1))) return false;
    if (event.code == code) return true;
  }
  return false;
}

int GraphListener::Notifies() const {
  std::lock_guard lock(shared->mutex);
  return shared->notifies;
}

void GraphListener::MarkGone() {
  std::lock_guard lock(shared->mutex);
  shared->gone = true;
}

int GraphListener::LateNotifies() const {
  std::lock_guard lock(shared->mutex);
  return shared->late;
}

}  // namespace musictest
