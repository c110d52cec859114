#pragma once
// A call context: cancellation, an optional deadline, derived children and a
// few string values (the call's file ID). Cancelling a context cancels all
// its children; a child's deadline is never later than its parent's.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/progress.hpp"
#include "util/result.hpp"
#include "util/timer.hpp"

namespace vd {

class Context;
using ContextPtr = std::shared_ptr<Context>;
using CancelFn = std::function<void()>;

// Key under which the routing layer stores the call's target file.
inline constexpr const char* kFileIDKey = "fileId";

class Context : public std::enable_shared_from_this<Context> {
 public:
  using CallbackId = uint64_t;

  // A context that is never cancelled and has no deadline.
  static ContextPtr background();

  static std::pair<ContextPtr, CancelFn> withCancel(const ContextPtr& parent);
  static std::pair<ContextPtr, CancelFn> withDeadline(const ContextPtr& parent,
                                                     SteadyClock::time_point deadline);
  static std::pair<ContextPtr, CancelFn> withTimeout(const ContextPtr& parent,
                                                    SteadyClock::duration timeout) {
    return withDeadline(parent, SteadyClock::now() + timeout);
  }
  static ContextPtr withValue(const ContextPtr& parent, std::string key, std::string value);
  // A child whose progress reports go to `sink` (see util/progress.hpp).
  static ContextPtr withProgress(const ContextPtr& parent, ProgressSinkPtr sink);

  bool done() const;
  // Canceled ("context canceled") or DeadlineExceeded ("context deadline
  // exceeded") once done; nullopt before.
  std::optional<Error> err() const;
  std::optional<SteadyClock::time_point> deadline() const { return deadline_; }
  // The value stored under key by this context or an ancestor; "" if none.
  std::string value(const std::string& key) const;
  // The progress sink given to this context or an ancestor; nullptr if none.
  ProgressSinkPtr progressSink() const;

  // Runs fn once when the context ends (at once, on this thread, if it has
  // already ended). fn must not block.
  CallbackId onDone(std::function<void()> fn);
  // After this returns the callback will not start (it may be running).
  void removeCallback(CallbackId id);

  // Blocks until the context ends or `timeout` passes; true when it ended.
  bool waitFor(SteadyClock::duration timeout) const;
  void wait() const;

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  struct Token {};  // keeps the constructor private to the factories
  explicit Context(Token) {}

 private:
  void cancel(Error why);
  static ContextPtr makeChild(const ContextPtr& parent);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool done_ = false;
  std::optional<Error> err_;
  std::map<CallbackId, std::function<void()>> callbacks_;
  CallbackId nextCb_ = 0;
  std::optional<SteadyClock::time_point> deadline_;
  std::map<std::string, std::string> values_;
  ProgressSinkPtr progress_;
  ContextPtr parent_;
  CallbackId parentCb_ = 0;
  std::optional<TimerQueue::Id> timer_;
};

inline Error canceledError() { return Error("context canceled", ErrorKind::Canceled); }
inline Error deadlineError() { return Error("context deadline exceeded", ErrorKind::DeadlineExceeded); }

}  // namespace vd
