#include "util/timer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vd {
namespace {

using namespace std::chrono_literals;

// Hang detector only.
constexpr auto kPatience = std::chrono::seconds(20);

// Records which timers ran, in order.
class Record {
 public:
  std::function<void()> mark(int n) {
    return [this, n] {
      {
        std::lock_guard lk(mu_);
        ran_.push_back(n);
      }
      cv_.notify_all();
    };
  }
  // The timers that ran once `count` of them have (or the patience ran out).
  std::vector<int> waitFor(size_t count) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, kPatience, [&] { return ran_.size() >= count; });
    return ran_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> ran_;
};

// The thread sleeps until its earliest timer and is woken only for one due
// sooner: each case schedules timers in an order that takes a different path
// and expects them to run by instant (ties in scheduling order).
TEST(TimerQueue, RunsByInstantWhateverTheSchedulingOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::chrono::milliseconds>> timers;  // mark, delay
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"later ones behind an earlier one", {{1, 1ms}, {2, 5ms}, {3, 10ms}}, {1, 2, 3}},
      {"a sooner one while the thread sleeps for a later one", {{3, 30ms}, {2, 10ms}, {1, 0ms}}, {1, 2, 3}},
      {"equal instants", {{1, 2ms}, {2, 2ms}, {3, 2ms}}, {1, 2, 3}},
      {"already due", {{1, -5ms}, {2, 0ms}}, {1, 2}},
  };
  for (const auto& c : cases) {
    TimerQueue q;
    Record rec;
    auto base = SteadyClock::now();
    for (const auto& [mark, delay] : c.timers) q.schedule(base + delay, rec.mark(mark));
    EXPECT_EQ(rec.waitFor(c.expected.size()), c.expected) << c.name;
  }
}

// A timer due now runs even while the thread sleeps until a distant one,
// whose cancellation then succeeds.
TEST(TimerQueue, SoonerTimerWakesTheSleepingThread) {
  TimerQueue q;
  Record rec;
  auto far = q.scheduleAfter(1h, rec.mark(99));
  std::this_thread::sleep_for(5ms);  // let the thread settle on the far timer
  q.scheduleAfter(0ms, rec.mark(1));
  EXPECT_EQ(rec.waitFor(1), std::vector<int>{1});
  EXPECT_TRUE(q.cancel(far));
  EXPECT_FALSE(q.cancel(far));
}

// Cancelling the timer the thread sleeps for leaves the later ones to run;
// a timer that ran can no longer be cancelled.
TEST(TimerQueue, CancelledEarliestTimerDoesNotHoldBackLaterOnes) {
  TimerQueue q;
  Record rec;
  auto first = q.scheduleAfter(20ms, rec.mark(1));
  auto second = q.scheduleAfter(25ms, rec.mark(2));
  q.scheduleAfter(30ms, rec.mark(3));
  // On a loaded machine the first may have run already; then all three run.
  bool cancelled = q.cancel(first);
  auto expected = cancelled ? std::vector<int>{2, 3} : std::vector<int>{1, 2, 3};
  EXPECT_EQ(rec.waitFor(expected.size()), expected);
  EXPECT_FALSE(q.cancel(second));
  EXPECT_FALSE(q.cancel(first));
}

}  // namespace
}  // namespace vd
