#include "util/offload.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vd::offload {

namespace {

constexpr int kThreads = 2;

struct Pool {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;

  Pool() {
    for (int i = 0; i < kThreads; ++i) std::thread([this] { loop(); }).detach();
  }

  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return !queue.empty(); });
        task = std::move(queue.front());
        queue.pop_front();
      }
      try {
        task();
      } catch (...) {
        // A task reports its own failures; nothing may end the thread.
      }
      task = nullptr;  // what it captured (a message body) goes now
    }
  }
};

Pool& pool() {
  // Never destroyed: its threads may still run while the process exits.
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

void run(std::function<void()> task) {
  Pool& p = pool();
  {
    std::lock_guard lk(p.mu);
    p.queue.push_back(std::move(task));
  }
  p.cv.notify_one();
}

}  // namespace vd::offload
