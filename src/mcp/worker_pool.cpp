/*
 * Runs submitted tasks on threads that are started lazily, up to the pool size, with all state
 * guarded by one mutex. submit queues a task and either starts a thread or wakes a waiting one.
 * Each thread loops in run, taking tasks from the front of the queue and counting them in
 * running_. hold and release add outside work to that same count. waitIdle blocks until the count
 * and the queue are both empty or its context ends, and stop drops the queue and joins every
 * thread.
 */
#include "mcp/worker_pool.hpp"

#include <algorithm>

namespace vd::mcp {

// Sizes below 1 become 1, so submit can always start at least one thread.
WorkerPool::WorkerPool(int size) : size_(std::max(1, size)) {}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::submit(std::function<void()> task) {
  std::unique_lock lk(mu_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  // A new thread only when every started one is busy.
  if (waiting_ < static_cast<int>(queue_.size()) && static_cast<int>(threads_.size()) < size_) {
    threads_.emplace_back([this] { run(); });
  } else {
    lk.unlock();
    work_.notify_one();
  }
  return true;
}

void WorkerPool::run() {
  std::unique_lock lk(mu_);
  for (;;) {
    ++waiting_;
    work_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
    --waiting_;
    if (stopping_) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lk.unlock();
    task();
    task = nullptr;  // release what the task holds before reporting idle
    lk.lock();
    --running_;
    if (running_ == 0 && queue_.empty()) idle_.notify_all();
  }
}

void WorkerPool::hold() {
  std::lock_guard lk(mu_);
  ++running_;
}

void WorkerPool::release() {
  {
    std::lock_guard lk(mu_);
    if (--running_ != 0 || !queue_.empty()) return;
  }
  idle_.notify_all();
}

bool WorkerPool::waitIdle(const ContextPtr& ctx) {
  auto cb = ctx->onDone([this] {
    {
      std::lock_guard lk(mu_);
      interrupted_ = true;
    }
    idle_.notify_all();
  });
  bool idle;
  {
    std::unique_lock lk(mu_);
    idle_.wait(lk, [&] { return interrupted_ || (running_ == 0 && queue_.empty()); });
    idle = running_ == 0 && queue_.empty();
    interrupted_ = false;
  }
  ctx->removeCallback(cb);
  return idle;
}

void WorkerPool::stop() {
  std::vector<std::thread> threads;
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  work_.notify_all();
  for (auto& t : threads) t.join();
}

}  // namespace vd::mcp
