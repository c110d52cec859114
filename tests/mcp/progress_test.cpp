#include "mcp/progress.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "mcp_harness.hpp"

namespace vd::mcp {
namespace {

using testing::kPatience;

// What the notifier wrote, for tests to wait on; `hold` makes the next write
// wait until released.
class Output {
 public:
  ProgressNotifier::Send sender() {
    return [this](const std::string& text) {
      std::unique_lock lk(mu_);
      writing_ = true;
      cv_.notify_all();
      cv_.wait(lk, [this] { return !held_; });
      lines_.push_back(text);
      writing_ = false;
      cv_.notify_all();
    };
  }
  void hold() {
    std::lock_guard lk(mu_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lk(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  bool waitWriting() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kPatience, [this] { return writing_; });
  }
  // The n-th line (from 0), decoded, once written; null if it never came.
  Json line(size_t n) {
    std::unique_lock lk(mu_);
    if (!cv_.wait_for(lk, kPatience, [&] { return lines_.size() > n; })) return nullptr;
    auto v = json::parse(lines_[n]);
    return v ? *v : Json();
  }
  std::vector<std::string> lines() {
    std::lock_guard lk(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool held_ = false;
  bool writing_ = false;
};

TEST(ProgressNotification, EchoesTheTokenAsGivenAndLeavesOutAnEmptyMessage) {
  struct Case {
    const char* token;  // JSON text
    double progress;
    std::string message;
    std::string want;
  };
  const Case cases[] = {
      {R"("tok-1")", 10, "working",
       R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":"tok-1","progress":10,"total":100,"message":"working"}})"},
      {"7", 42.5, "",
       R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":7,"progress":42.5,"total":100}})"},
      // Integers beyond a double's precision stay exact.
      {"9007199254740993", 1, "",
       R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":9007199254740993,"progress":1,"total":100}})"},
      {"-3", 100, "d\xC3\xA9j\xC3\xA0 \"fini\"",
       R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":-3,"progress":100,"total":100,"message":"déjà \"fini\""}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    auto token = json::parse(c.token);
    ASSERT_TRUE(token);
    EXPECT_EQ(progressNotification(*token, c.progress, c.message), c.want + "\n");
  }
}

TEST(ProgressNotification, OnlyStringsAndNumbersAreTokens) {
  EXPECT_TRUE(isProgressToken("a"));
  EXPECT_TRUE(isProgressToken(""));
  EXPECT_TRUE(isProgressToken(0));
  EXPECT_TRUE(isProgressToken(-12));
  for (const Json& bad : {Json(nullptr), Json(true), Json::array({1}), Json::object()})
    EXPECT_FALSE(isProgressToken(bad)) << bad.dump();
}

// Each report is waited for before the next, so none is merged away. A
// report that does not advance still goes out, a small step (1/64) past the
// last one, so that a client restarting its time-out on progress keeps
// waiting; nothing goes past 100.
TEST(CallProgress, WritesRisingProgressAndStepsPastRepeats) {
  constexpr double kNone = -1;  // nothing written for this report
  struct Step {
    double report;
    double written;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"rising", {{1, 1}, {2, 2}, {50, 50}, {99, 99}}},
      {"repeats and steps back",
       {{10, 10}, {10, 10.015625}, {5, 10.03125}, {20, 20}, {20, 20.015625}, {19.5, 20.03125}, {21, 21}}},
      {"zero first", {{0, 0}, {0, 0.015625}, {30, 30}}},
      {"out of range is clamped, nothing past 100", {{-5, 0}, {150, 100}, {100, kNone}, {99, kNone}}},
      {"just below 100", {{99.99, 99.99}, {99.99, kNone}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Output out;
    ProgressNotifier notifier(out.sender());
    auto call = notifier.open("t");
    size_t seen = 0;
    double last = 0;
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.report);
      call->report(step.report, "m");
      if (step.written == kNone) continue;
      Json line = out.line(seen);
      ASSERT_FALSE(line.is_null());
      EXPECT_EQ(line["params"]["progress"].get<double>(), step.written);
      ++seen;
      last = step.written;
    }
    EXPECT_EQ(call->reported(), last);
    // A later call's report is written after anything still queued for this
    // one: nothing more was written for the reports that could not advance.
    notifier.open("marker")->report(1, "");
    Json marker = out.line(seen);
    EXPECT_EQ(marker["params"]["progressToken"], "marker");
    EXPECT_EQ(out.lines().size(), seen + 1);
  }
}

TEST(CallProgress, ReportedIsZeroBeforeAnyReport) {
  Output out;
  ProgressNotifier notifier(out.sender());
  EXPECT_EQ(notifier.open(1)->reported(), 0);
}

TEST(CallProgress, ReportsPilingUpAreMergedIntoTheNewest) {
  Output out;
  ProgressNotifier notifier(out.sender());
  auto call = notifier.open("t");
  out.hold();
  call->report(1, "first");
  ASSERT_TRUE(out.waitWriting());
  for (int p = 2; p <= 60; ++p) call->report(p, "step " + std::to_string(p));
  out.release();
  EXPECT_EQ(out.line(0)["params"]["message"], "first");
  Json last = out.line(1);
  EXPECT_EQ(last["params"]["progress"], 60);
  EXPECT_EQ(last["params"]["message"], "step 60");
  notifier.open("marker")->report(1, "");
  EXPECT_EQ(out.line(2)["params"]["progressToken"], "marker");
}

TEST(CallProgress, NothingIsWrittenAfterClose) {
  Output out;
  ProgressNotifier notifier(out.sender());
  auto call = notifier.open("t");
  // One report queued but not yet written, one made after close.
  out.hold();
  notifier.open("first")->report(1, "");
  ASSERT_TRUE(out.waitWriting());
  call->report(10, "queued");
  call->close();
  call->report(20, "late");
  out.release();
  notifier.open("marker")->report(1, "");
  EXPECT_EQ(out.line(1)["params"]["progressToken"], "marker");
  for (const auto& l : out.lines()) EXPECT_EQ(l.find(R"("progressToken":"t")"), std::string::npos) << l;
}

// close() returns only once a notification being written is out, so the
// answer written after it can never be overtaken.
TEST(CallProgress, CloseWaitsForTheNotificationBeingWritten) {
  Output out;
  ProgressNotifier notifier(out.sender());
  auto call = notifier.open("t");
  out.hold();
  call->report(10, "");
  ASSERT_TRUE(out.waitWriting());
  auto closed = std::async(std::launch::async, [&] { call->close(); });
  EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  out.release();
  ASSERT_EQ(closed.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(out.lines().size(), 1u);
}

TEST(CallProgress, ReportsAfterTheNotifierStoppedAreDropped) {
  Output out;
  auto notifier = std::make_unique<ProgressNotifier>(out.sender());
  auto call = notifier->open("t");
  notifier.reset();
  call->report(10, "");  // neither writes nor crashes
  EXPECT_TRUE(out.lines().empty());
}

}  // namespace
}  // namespace vd::mcp
