#include "mcp/progress.hpp"

#include <algorithm>
#include <cmath>

namespace vd::mcp {

bool isProgressToken(const Json& token) { return token.is_string() || token.is_number(); }

std::string progressNotification(const Json& token, double progress, std::string_view message) {
  std::string out = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)";
  out += json::encode(token);
  out += R"(,"progress":)";
  json::appendNumber(out, progress);
  out += R"(,"total":100)";
  if (!message.empty()) {
    out += R"(,"message":)";
    json::appendString(out, message);
  }
  out += "}}\n";
  return out;
}

struct ProgressNotifier::Core {
  explicit Core(Send s) : send(std::move(s)) {}
  const Send send;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::shared_ptr<CallProgress>> queue;
  bool stopping = false;
  std::thread thread;

  // False once stopping: the report is dropped.
  bool enqueue(std::shared_ptr<CallProgress> call) {
    {
      std::lock_guard lk(mu);
      if (stopping) return false;
      queue.push_back(std::move(call));
      if (!thread.joinable()) thread = std::thread([this] { loop(); });
    }
    cv.notify_one();
    return true;
  }

  void loop() {
    std::unique_lock lk(mu);
    for (;;) {
      cv.wait(lk, [this] { return stopping || !queue.empty(); });
      if (stopping) return;
      auto call = std::move(queue.front());
      queue.pop_front();
      lk.unlock();
      call->flush(send);
      call.reset();
      lk.lock();
    }
  }

  void stop() {
    std::thread t;
    {
      std::lock_guard lk(mu);
      stopping = true;
      queue.clear();
      t = std::move(thread);
    }
    cv.notify_all();
    if (t.joinable()) t.join();
  }
};

ProgressNotifier::ProgressNotifier(Send send) : core_(std::make_shared<Core>(std::move(send))) {}

ProgressNotifier::~ProgressNotifier() { stop(); }

void ProgressNotifier::stop() { core_->stop(); }

std::shared_ptr<CallProgress> ProgressNotifier::open(Json token) {
  return std::make_shared<CallProgress>(core_, std::move(token));
}

CallProgress::CallProgress(std::weak_ptr<ProgressNotifier::Core> core, Json token)
    : core_(std::move(core)), token_(std::move(token)) {}

namespace {

// How far a report that does not advance moves the call's progress: a power
// of two, so the values written stay exact, and small, so the plugin's next
// real step still goes out as it gave it.
constexpr double kStillWorkingStep = 1.0 / 64;

}  // namespace

void CallProgress::report(double percent, std::string_view message) {
  if (std::isnan(percent)) return;
  percent = std::clamp(percent, 0.0, 100.0);
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    // A repeated or lower report still says the work goes on. MCP wants
    // progress to increase, and clients restart their time-out only on a
    // notification, so it goes out a small step past the last one; a
    // heartbeat that repeats its percentage for minutes keeps the call alive.
    if (any_ && percent <= accepted_) percent = accepted_ + kStillWorkingStep;
    if (percent > 100) return;
    any_ = true;
    accepted_ = percent;
    pending_ = Pending{percent, std::string(message)};
    if (queued_) return;  // the queued flush writes this one
    queued_ = true;
  }
  auto core = core_.lock();
  if (core && core->enqueue(shared_from_this())) return;
  std::lock_guard lk(mu_);
  queued_ = false;
  pending_.reset();
}

double CallProgress::reported() const {
  std::lock_guard lk(mu_);
  return any_ ? accepted_ : 0;
}

void CallProgress::close() {
  std::unique_lock lk(mu_);
  closed_ = true;
  pending_.reset();
  writeEnded_.wait(lk, [this] { return !writing_; });
}

void CallProgress::flush(const ProgressNotifier::Send& send) {
  std::optional<Pending> next;
  {
    std::lock_guard lk(mu_);
    queued_ = false;
    if (closed_ || !pending_) return;
    next = std::move(pending_);
    pending_.reset();
    writing_ = true;
  }
  send(progressNotification(token_, next->percent, next->message));
  {
    std::lock_guard lk(mu_);
    writing_ = false;
  }
  writeEnded_.notify_all();
}

}  // namespace vd::mcp
