#pragma once
// A fixed-size pool of worker threads for tool calls. Threads are started
// on demand (never more than the size), so an idle server costs nothing and
// a burst of calls runs in parallel up to the size.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "util/context.hpp"

namespace vd::mcp {

class WorkerPool {
 public:
  explicit WorkerPool(int size);
  ~WorkerPool();  // stop(): drops queued tasks, joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return size_; }
  // Queues a task; false after stop().
  bool submit(std::function<void()> task);
  // Counts work that runs outside the pool (an asynchronous tool call) as a
  // task being run, from hold() until its release(), so waitIdle waits for
  // it too.
  void hold();
  void release();
  // Waits until no task is queued or running; false when `ctx` ended first.
  bool waitIdle(const ContextPtr& ctx);
  // Drops queued tasks, lets running ones finish and joins every thread.
  void stop();

 private:
  void run();

  const int size_;
  mutable std::mutex mu_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  int waiting_ = 0;  // threads blocked waiting for work
  int running_ = 0;  // tasks being run
  bool stopping_ = false;
  bool interrupted_ = false;  // wakes waitIdle when its context ends
};

}  // namespace vd::mcp
