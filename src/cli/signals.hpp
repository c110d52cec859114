#pragma once
// A context that ends on an interrupt (SIGINT) or a termination request
// (SIGTERM). The handlers only write a byte to a pipe; a watcher thread turns
// it into a cancellation, so no work ever runs inside a signal handler.
#include <atomic>
#include <thread>

#include "util/context.hpp"

namespace vd::cli {

class SignalContext {
 public:
  // Installs the handlers; only one SignalContext may exist at a time.
  explicit SignalContext(const ContextPtr& parent);
  // Restores the previous handlers and stops the watcher thread.
  ~SignalContext();
  SignalContext(const SignalContext&) = delete;
  SignalContext& operator=(const SignalContext&) = delete;

  const ContextPtr& ctx() const { return ctx_; }
  void cancel() { cancel_(); }
  // The signal that ended the context, 0 when none did.
  int signal() const { return signal_.load(); }

 private:
  void watch();

  ContextPtr ctx_;
  CancelFn cancel_;
  std::atomic<int> signal_{0};
  int pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace vd::cli
