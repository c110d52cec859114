#include "util/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vd {
namespace {
using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenNotParents) {
  auto [parent, cancelParent] = Context::withCancel(Context::background());
  auto [child, cancelChild] = Context::withCancel(parent);
  auto grandchild = Context::withValue(child, kFileIDKey, "f1");
  cancelChild();
  EXPECT_TRUE(child->done());
  EXPECT_TRUE(grandchild->done());
  EXPECT_FALSE(parent->done());
  ASSERT_TRUE(grandchild->err().has_value());
  EXPECT_EQ(grandchild->err()->message(), "context canceled");
  EXPECT_TRUE(grandchild->err()->is(ErrorKind::Canceled));
  cancelParent();
  EXPECT_TRUE(parent->done());
}

// The deadline is real time on the timer thread, and this thread may be held
// up for longer than any short deadline: the test asks only what holds however
// the threads are scheduled.
TEST(Context, DeadlineEndsContextAndWakesWaiters) {
  auto [distant, cancelDistant] = Context::withTimeout(Context::background(), 1h);
  EXPECT_FALSE(distant->done());
  EXPECT_FALSE(distant->err().has_value());

  auto [ctx, cancel] = Context::withTimeout(Context::background(), 20ms);
  ASSERT_TRUE(ctx->deadline().has_value());
  // Never seen ended before its deadline (the instant is read after the look).
  bool ended = ctx->done();
  EXPECT_TRUE(!ended || SteadyClock::now() >= *ctx->deadline());
  std::atomic<bool> otherWoke{false};
  std::thread other([&, c = ctx] { otherWoke = c->waitFor(10s); });  // hang detector only
  EXPECT_TRUE(ctx->waitFor(10s));                                      // hang detector only
  other.join();
  EXPECT_TRUE(otherWoke);
  EXPECT_GE(SteadyClock::now(), *ctx->deadline());
  ASSERT_TRUE(ctx->err().has_value());
  EXPECT_TRUE(ctx->err()->is(ErrorKind::DeadlineExceeded));
  EXPECT_EQ(ctx->err()->message(), "context deadline exceeded");
}

TEST(Context, ChildDeadlineNeverLaterThanParent) {
  auto [parent, c1] = Context::withTimeout(Context::background(), 1h);
  auto [child, c2] = Context::withTimeout(parent, 2h);
  EXPECT_EQ(child->deadline(), parent->deadline());
}

TEST(Context, ValuesInheritedAndShadowed) {
  auto a = Context::withValue(Context::background(), "k", "1");
  auto b = Context::withValue(a, "k", "2");
  auto [c, cancel] = Context::withCancel(b);
  EXPECT_EQ(a->value("k"), "1");
  EXPECT_EQ(c->value("k"), "2");
  EXPECT_EQ(c->value("missing"), "");
}

TEST(Context, CallbacksRunOnceAndCanBeRemoved) {
  auto [ctx, cancel] = Context::withCancel(Context::background());
  std::atomic<int> ran{0}, removed{0};
  ctx->onDone([&] { ++ran; });
  auto id = ctx->onDone([&] { ++removed; });
  ctx->removeCallback(id);
  cancel();
  cancel();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(removed.load(), 0);
  // Registered after the end: runs at once.
  ctx->onDone([&] { ++ran; });
  EXPECT_EQ(ran.load(), 2);
}

TEST(Context, DroppedChildrenDoNotAccumulateOnParent) {
  auto [parent, cancel] = Context::withCancel(Context::background());
  std::weak_ptr<Context> weak;
  {
    auto [child, c] = Context::withCancel(parent);
    weak = child;
  }
  EXPECT_TRUE(weak.expired());
  cancel();  // must not touch the destroyed child
  EXPECT_TRUE(parent->done());
}

TEST(ProgressContext, ReportsReachTheNearestSinkWhileTheContextLives) {
  struct Recorder : ProgressSink {
    std::vector<double> got;
    void report(double p, std::string_view) override { got.push_back(p); }
    double reported() const override { return got.empty() ? 0 : got.back(); }
  };
  auto sink = std::make_shared<Recorder>();
  auto [call, cancel] = Context::withCancel(Context::background());
  auto withSink = Context::withProgress(call, sink);
  auto child = Context::withValue(withSink, kFileIDKey, "f");
  reportProgress(*Context::background(), 1, "");  // no sink: nothing
  reportProgress(*call, 2, "");                    // above the sink: nothing
  reportProgress(*child, 3, "");
  EXPECT_EQ(child->progressSink(), sink);
  cancel();
  reportProgress(*child, 4, "");  // ended: nothing
  EXPECT_EQ(sink->got, std::vector<double>{3});
}

}  // namespace
}  // namespace vd
