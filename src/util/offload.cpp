#include "util/offload.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vd::offload {

namespace {

constexpr int kThreads = 2;

struct Pool {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> threads;

  Pool() {
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([this] { loop(); });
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
  // Lives as long as the process, like the timer queue: its threads wait for
  // work until the process ends, and a task handed over late in the exit
  // still finds them.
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
