#include "util/timer.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vd {

struct TimerQueue::Impl {
  std::mutex mu;
  std::condition_variable cv;
  // Ordered by (instant, id) so equal instants run in scheduling order.
  std::map<std::pair<SteadyClock::time_point, Id>, std::function<void()>> timers;
  std::map<Id, SteadyClock::time_point> byId;
  Id next = 0;
  bool stopping = false;
  // The instant the thread sleeps until: time_point::max() while it waits
  // for a first timer, min() while it is awake (running a callback or about
  // to look at the queue). A new timer wakes it only when it is due before
  // that instant, so the usual request time-out, armed behind earlier ones
  // and cancelled once answered, never wakes the thread at all.
  SteadyClock::time_point sleepsUntil = SteadyClock::time_point::min();
  std::thread thread;

  void run() {
    std::unique_lock lk(mu);
    while (!stopping) {
      if (timers.empty()) {
        sleepsUntil = SteadyClock::time_point::max();
        cv.wait(lk);
        sleepsUntil = SteadyClock::time_point::min();
        continue;
      }
      auto it = timers.begin();
      // A copy: the node may be erased by cancel() while we wait unlocked.
      const SteadyClock::time_point due = it->first.first;
      if (due > SteadyClock::now()) {
        // A cancelled earliest timer is not signalled: the thread wakes at
        // its instant, finds it gone and sleeps on until the next one.
        sleepsUntil = due;
        cv.wait_until(lk, due);
        sleepsUntil = SteadyClock::time_point::min();
        continue;
      }
      auto fn = std::move(it->second);
      byId.erase(it->first.second);
      timers.erase(it);
      lk.unlock();
      fn();
      lk.lock();
    }
  }
};

TimerQueue::TimerQueue() : impl_(new Impl) {
  impl_->thread = std::thread([this] { impl_->run(); });
}

TimerQueue::~TimerQueue() {
  {
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->thread.join();
  delete impl_;
}

TimerQueue& TimerQueue::global() {
  // Never destroyed: timers may be cancelled from static destructors.
  static TimerQueue* q = new TimerQueue();
  return *q;
}

TimerQueue::Id TimerQueue::schedule(SteadyClock::time_point when, std::function<void()> fn) {
  Id id;
  bool wake;
  {
    std::lock_guard lk(impl_->mu);
    id = ++impl_->next;
    impl_->timers.emplace(std::make_pair(when, id), std::move(fn));
    impl_->byId.emplace(id, when);
    wake = when < impl_->sleepsUntil;
  }
  if (wake) impl_->cv.notify_one();
  return id;
}

bool TimerQueue::cancel(Id id) {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->byId.find(id);
  if (it == impl_->byId.end()) return false;
  impl_->timers.erase({it->second, id});
  impl_->byId.erase(it);
  return true;
}

}  // namespace vd
