#pragma once
// notifications/progress for tool calls that carry _meta.progressToken.
//
// Each such call gets a CallProgress sink, carried by its context. Reports
// may come from any thread (a plugin's arrive on an I/O thread), so the sink
// only records the newest one; one notifier thread per serve session writes
// them through the session's output. MCP wants progress to increase: a
// report that does not advance past the last one accepted for the call goes
// out a small step past it (it still says the work goes on, which is what
// keeps a client's time-out from running out), and none goes past 100.
// Reports that pile up are merged into the newest, and once the call is
// closed (answered or cancelled) nothing more is written for it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "util/json.hpp"
#include "util/progress.hpp"

namespace vd::mcp {

// A usable progress token: a string or a number.
bool isProgressToken(const Json& token);

// {"jsonrpc":"2.0","method":"notifications/progress","params":{progressToken,
// progress, total: 100, message?}} and a newline; the token as given, the
// message left out when empty.
std::string progressNotification(const Json& token, double progress, std::string_view message);

class CallProgress;

class ProgressNotifier {
 public:
  // `send` writes one whole message to the client.
  using Send = std::function<void(const std::string&)>;
  explicit ProgressNotifier(Send send);
  // Stops the thread; reports made later are dropped.
  ~ProgressNotifier();
  ProgressNotifier(const ProgressNotifier&) = delete;
  ProgressNotifier& operator=(const ProgressNotifier&) = delete;

  // The sink of one call; the thread starts with the first report.
  std::shared_ptr<CallProgress> open(Json token);
  void stop();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

class CallProgress : public ProgressSink, public std::enable_shared_from_this<CallProgress> {
 public:
  CallProgress(std::weak_ptr<ProgressNotifier::Core> core, Json token);

  void report(double percent, std::string_view message) override;
  double reported() const override;
  // After this returns nothing more is written for the call: a notification
  // being written at that moment is finished first, so it never follows the
  // answer the caller writes next.
  void close();

  // The notifier thread: writes the newest report unless closed.
  void flush(const ProgressNotifier::Send& send);

 private:
  struct Pending {
    double percent;
    std::string message;
  };

  const std::weak_ptr<ProgressNotifier::Core> core_;
  const Json token_;
  mutable std::mutex mu_;
  std::condition_variable writeEnded_;
  bool closed_ = false;
  bool queued_ = false;   // waiting in the notifier's queue
  bool writing_ = false;  // the notifier is writing one of its reports
  double accepted_ = 0;   // the highest report taken (valid once `any_`)
  bool any_ = false;
  std::optional<Pending> pending_;
};

}  // namespace vd::mcp
