/*
 * Pins down the contract of a bounded queue of media events: oldest first, a limit on ordinary
 * events, one notify per accepted event and silence after closing. Push's result ties the tests
 * together, since it tells whether an event was queued and so whether a notify is due. The first
 * two tests work on one thread, where counts can be compared exactly; the last two add pushing
 * threads and a notify that pops or blocks.
 */
#include "music/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using music::EC_COMPLETE;
using music::EC_ERRORABORT;
using music::EC_STATE_CHANGE;
using music::EventQueue;
using music::MediaEvent;

TEST(EventQueue, HandsOutEventsOldestFirstWithOneNotifyEach) {
  EventQueue queue;
  int notifies = 0;
  queue.SetNotify([&] { ++notifies; });
  MediaEvent event;
  EXPECT_FALSE(queue.Pop(event)) << "an empty queue gave an event";
  EXPECT_TRUE(queue.Push({EC_STATE_CHANGE, 1, 0}));
  EXPECT_TRUE(queue.Push({EC_COMPLETE, 0, 0}));
  EXPECT_TRUE(queue.Push({EC_ERRORABORT, 7, 9}));
  // Checked straight after the pushes, so each notify must have run before its Push returned.
  EXPECT_EQ(notifies, 3);
  ASSERT_TRUE(queue.Pop(event));
  EXPECT_EQ(event.code, EC_STATE_CHANGE);
  EXPECT_EQ(event.param1, 1);
  ASSERT_TRUE(queue.Pop(event));
  EXPECT_EQ(event.code, EC_COMPLETE);
  ASSERT_TRUE(queue.Pop(event));
  EXPECT_EQ(event.code, EC_ERRORABORT);
  EXPECT_EQ(event.param1, 7);
  EXPECT_EQ(event.param2, 9);
  EXPECT_FALSE(queue.Pop(event));
}

TEST(EventQueue, DropsSurplusOtherEventsButNeverCompletionOrError) {
  EventQueue queue;
  int notifies = 0;
  queue.SetNotify([&] { ++notifies; });
  int accepted = 0;
  // Push's bool adds 1 for a queued event and 0 for a dropped one.
  for (int i = 0; i < 100; ++i) accepted += queue.Push({EC_STATE_CHANGE, 2, 0});
  EXPECT_EQ(accepted, int(EventQueue::kMaxOtherEvents));
  EXPECT_EQ(notifies, accepted) << "a dropped event was announced";
  EXPECT_TRUE(queue.Push({EC_COMPLETE, 0, 0})) << "completion was dropped from a full queue";
  EXPECT_TRUE(queue.Push({EC_ERRORABORT, 0, 0})) << "an error was dropped from a full queue";
  // The completion and the error sit on top of the limit instead of using it up.
  EXPECT_EQ(queue.Size(), EventQueue::kMaxOtherEvents + 2);
  // Taking one other event makes room for exactly one more.
  MediaEvent event;
  // The oldest event is a state change, so this pop brings the ordinary events one below the
  // limit.
  ASSERT_TRUE(queue.Pop(event));
  EXPECT_TRUE(queue.Push({EC_STATE_CHANGE, 1, 0}));
  EXPECT_FALSE(queue.Push({EC_STATE_CHANGE, 1, 0}));
}

TEST(EventQueue, CountsOneNotifyPerQueuedEventAcrossThreads) {
  EventQueue queue;
  std::atomic<int> notifies = 0;
  std::atomic<int> popped = 0;
  // The notify takes events itself, as a show that reads at once would.
  queue.SetNotify([&] {
    ++notifies;
    MediaEvent event;
    // Popping in here would deadlock if Push called the notify while holding a plain mutex that
    // Pop also takes.
    if (queue.Pop(event)) ++popped;
  });
  std::atomic<int> accepted = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // A third of the 8000 pushes are completions, which must be accepted; state changes may be
        // refused when the queue is full, so totals are compared with accepted and not with 8000.
        long code = (i + t) % 3 == 0 ? EC_COMPLETE : EC_STATE_CHANGE;
        accepted += queue.Push({code, i, t});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(notifies.load(), accepted.load());
  MediaEvent event;
  while (queue.Pop(event)) ++popped;
  EXPECT_EQ(popped.load(), accepted.load()) << "events were lost or duplicated";
}

TEST(EventQueue, CloseWaitsForANotifyInProgressAndSilencesTheQueue) {
  EventQueue queue;
  // The first promise reports that the notify is running, the second keeps it there until the test
  // lets go.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> notifies = 0;
  queue.SetNotify([&] {
    if (++notifies == 1) {
      entered.set_value();
      released.wait();
    }
  });
  std::thread pusher([&] { (void)queue.Push({EC_COMPLETE, 0, 0}); });
  entered.get_future().wait();
  auto closing = std::async(std::launch::async, [&] { queue.Close(); });
  EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "Close returned while notify was still running";
  // Must come before closing.wait(), or Close and the notify would wait for each other's end for
  // ever.
  release.set_value();
  closing.wait();
  pusher.join();
  EXPECT_FALSE(queue.Push({EC_COMPLETE, 0, 0}));
  // Adding 100 makes even one call of this late notify visible in the final count.
  queue.SetNotify([&] { notifies += 100; });
  EXPECT_FALSE(queue.Push({EC_ERRORABORT, 0, 0}));
  EXPECT_EQ(notifies.load(), 1) << "notify was called after Close";
}
