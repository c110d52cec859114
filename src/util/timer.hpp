#pragma once
// One background thread that runs callbacks at given instants: context
// deadlines and request time-outs use it, so nothing sleeps on a caller's
// thread to measure time.
#include <chrono>
#include <cstdint>
#include <functional>

namespace vd {

using SteadyClock = std::chrono::steady_clock;

class TimerQueue {
 public:
  using Id = uint64_t;

  // The process-wide queue; its thread starts on first use.
  static TimerQueue& global();

  // Runs fn on the queue's thread at `when` (or at once if it has passed).
  // Callbacks must be short: they run one after another.
  Id schedule(SteadyClock::time_point when, std::function<void()> fn);
  Id scheduleAfter(SteadyClock::duration d, std::function<void()> fn) {
    return schedule(SteadyClock::now() + d, std::move(fn));
  }
  // True when the timer was still pending and is now cancelled; false when it
  // already ran (or is running) or never existed.
  bool cancel(Id id);

  TimerQueue();
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vd
