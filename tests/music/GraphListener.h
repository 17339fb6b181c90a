#pragma once
// Counts a graph's notify calls and takes its events the way the show does: one event per notify.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "music/MediaGraph.h"

namespace musictest {

class GraphListener {
 public:
  using Seconds = std::chrono::seconds;

  GraphListener();
  // The function to hand to MediaGraph::SetNotify.
  std::function<void()> Notify() const;
  // Waits for one more notify (bounded), then takes one event. False on time-out, or when a
  // notify came without an event to take (which the test reports as a failure).
  bool NextEvent(music::MediaGraph& graph, music::MediaEvent& event, Seconds timeout = Seconds(20));
  // Takes events until one with the code arrives; false when none comes in time.
  bool WaitFor(music::MediaGraph& graph, long code, Seconds timeout = Seconds(20));
  int Notifies() const;
  // From now on every notify is counted as a late one.
  void MarkGone();
  int LateNotifies() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int notifies = 0;
    bool gone = false;
    int late = 0;
  };
  std::shared_ptr<Shared> shared;
  int taken = 0;
};

}  // namespace musictest
