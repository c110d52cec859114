/*
 * Contexts form a tree held by shared_ptr. Each child keeps its parent alive and registers an
 * onDone callback on it, so the parent's end cancels the child with the parent's error; the
 * child's destructor removes that callback. Ending happens once: cancel sets done_ and err_ under
 * mu_, wakes waiters, drops any deadline timer and runs the swapped-out callbacks. Values and
 * progress sinks are found by walking the parent chain.
 */
#include "util/context.hpp"

namespace vd {

ContextPtr Context::background() {
  static ContextPtr bg = std::make_shared<Context>(Token{});
  return bg;
}

ContextPtr Context::makeChild(const ContextPtr& parent) {
  auto child = std::make_shared<Context>(Token{});
  child->parent_ = parent;
  child->deadline_ = parent->deadline_;
  std::weak_ptr<Context> weak = child;
  // The child is captured weakly, so the parent's callback does not keep it alive. If the parent
  // has already ended, onDone runs this immediately and the child is returned already cancelled,
  // with parentCb_ set to 0.
  child->parentCb_ = parent->onDone([weak, parent_raw = parent.get()] {
    if (auto c = weak.lock()) {
      auto e = parent_raw->err();
      c->cancel(e ? *e : canceledError());
    }
  });
  return child;
}

std::pair<ContextPtr, CancelFn> Context::withCancel(const ContextPtr& parent) {
  auto child = makeChild(parent);
  std::weak_ptr<Context> weak = child;
  return {child, [weak] {
            if (auto c = weak.lock()) c->cancel(canceledError());
          }};
}

std::pair<ContextPtr, CancelFn> Context::withDeadline(const ContextPtr& parent,
                                                     SteadyClock::time_point deadline) {
  auto child = makeChild(parent);
  // A deadline later than the inherited one keeps the inherited one and schedules no timer: with a
  // parent due in 5s and a request for 10s, the child ends at 5s through its parent.
  if (!child->deadline_ || deadline < *child->deadline_) {
    child->deadline_ = deadline;
    std::weak_ptr<Context> weak = child;
    auto id = TimerQueue::global().schedule(deadline, [weak] {
      if (auto c = weak.lock()) c->cancel(deadlineError());
    });
    std::lock_guard lk(child->mu_);
    // The child may have been cancelled between scheduling and this store; cancel() has then
    // already read an empty timer_, so the timer is cancelled here instead.
    if (!child->done_) child->timer_ = id;
    else TimerQueue::global().cancel(id);
  }
  std::weak_ptr<Context> weak = child;
  return {child, [weak] {
            if (auto c = weak.lock()) c->cancel(canceledError());
          }};
}

ContextPtr Context::withValue(const ContextPtr& parent, std::string key, std::string value) {
  auto child = makeChild(parent);
  child->values_[std::move(key)] = std::move(value);
  return child;
}

ContextPtr Context::withProgress(const ContextPtr& parent, ProgressSinkPtr sink) {
  auto child = makeChild(parent);
  child->progress_ = std::move(sink);
  return child;
}

Context::~Context() {
  if (timer_) TimerQueue::global().cancel(*timer_);
  if (parent_) parent_->removeCallback(parentCb_);
}

void Context::cancel(Error why) {
  std::map<CallbackId, std::function<void()>> cbs;
  std::optional<TimerQueue::Id> timer;
  {
    std::lock_guard lk(mu_);
    if (done_) return;
    done_ = true;
    err_ = std::move(why);
    // Callbacks are swapped out and run after the lock is released, so a callback can call back
    // into this context without deadlock; the done_ check above makes a second cancel a no-op, and
    // the first error wins.
    cbs.swap(callbacks_);
    timer = timer_;
    timer_.reset();
  }
  cv_.notify_all();
  if (timer) TimerQueue::global().cancel(*timer);
  for (auto& [id, fn] : cbs) fn();
}

bool Context::done() const {
  std::lock_guard lk(mu_);
  return done_;
}

std::optional<Error> Context::err() const {
  std::lock_guard lk(mu_);
  return err_;
}

std::string Context::value(const std::string& key) const {
  // The nearest context wins, so a child's value shadows the same key set on an ancestor.
  for (const Context* c = this; c; c = c->parent_.get()) {
    auto it = c->values_.find(key);
    if (it != c->values_.end()) return it->second;
  }
  return {};
}

ProgressSinkPtr Context::progressSink() const {
  for (const Context* c = this; c; c = c->parent_.get())
    if (c->progress_) return c->progress_;
  return nullptr;
}

void reportProgress(const Context& ctx, double percent, std::string_view message) {
  if (ctx.done()) return;
  if (auto sink = ctx.progressSink()) sink->report(percent, message);
}

Context::CallbackId Context::onDone(std::function<void()> fn) {
  {
    std::lock_guard lk(mu_);
    if (!done_) {
      auto id = ++nextCb_;
      callbacks_.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  // Ids start at 1 (pre-increment from 0), so 0 marks a callback that already ran, and
  // removeCallback ignores it.
  return 0;
}

void Context::removeCallback(CallbackId id) {
  if (id == 0) return;
  std::lock_guard lk(mu_);
  callbacks_.erase(id);
}

bool Context::waitFor(SteadyClock::duration timeout) const {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [this] { return done_; });
}

void Context::wait() const {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [this] { return done_; });
}

}  // namespace vd
