// Elections between in-process nodes on free local ports: who leads, who
// follows, stepping down, takeover, and ports held by other programs.
#include <gtest/gtest.h>

#include <thread>

#include "coord/election.hpp"
#include "coord/node.hpp"
#include "support/raw_http.hpp"
#include "support/eventually.hpp"
#include "support/static_http_server.hpp"
#include "util/log.hpp"

namespace vd::coord {
namespace {

// Each test gets three free local ports, a sink that captures every log line, and lists of the
// nodes and elections it started, so TearDown can end them all whatever the test did.
class Elections : public ::testing::Test {
 protected:
  void SetUp() override {
    // setLogSink hands back the sink it replaces; keeping it in prev lets TearDown put it back, so
    // later tests do not write into this test's capture.
    prev = setLogSink(logs);
    for (int i = 0; i < 3; ++i) ports.push_back(vd::testing::freePort());
  }
  void TearDown() override {
    // Elections are cancelled before any node is stopped, so no periodic check is still acting on
    // a node that TearDown has already stopped.
    for (auto& e : elections) e->cancel();
    elections.clear();
    for (auto& n : nodes) n->stop();
    setLogSink(prev);
  }

  // A node and its election over `candidates`, started (role decided).
  std::shared_ptr<Node> start(std::vector<int> candidates, ElectionTimings t = {std::chrono::hours(1), {}}) {
    // The node starts out on the first candidate port; the election may leave it there or move it,
    // as the port() checks in the tests show.
    auto node = std::make_shared<Node>("127.0.0.1", candidates[0], "1.9.0");
    auto e = newElection("127.0.0.1", candidates, node, t);
    // start returns true even when no role could be decided: in the undecided test the role stays
    // Unknown after this passes.
    EXPECT_TRUE(e->start(Context::background()));
    nodes.push_back(node);
    elections.push_back(e);
    return node;
  }

  std::shared_ptr<CaptureSink> logs = std::make_shared<CaptureSink>();
  std::shared_ptr<LogSink> prev;
  std::vector<int> ports;
  std::vector<std::shared_ptr<Node>> nodes;
  std::vector<std::shared_ptr<Election>> elections;
};

// All three use the same candidates in the same order: the first binds ports[0] and leads, and the
// later two find it answering there and follow that port.
TEST_F(Elections, FirstLeadsTheOthersFollow) {
  auto a = start(ports);
  auto b = start(ports);
  auto c = start(ports);
  EXPECT_EQ(a->role(), Role::Leader);
  EXPECT_EQ(a->port(), ports[0]);
  for (auto& n : {b, c}) {
    EXPECT_EQ(n->role(), Role::Follower);
    EXPECT_EQ(n->port(), ports[0]);
  }
  EXPECT_TRUE(logs->contains("[node] became FOLLOWER of port " + std::to_string(ports[0])));
}

TEST_F(Elections, SkipsAPortHeldByAnotherProgram) {
  // Because /ping gets a 404 rather than a leader's answer, this port counts as held by another
  // program and the election moves on to ports[1].
  vd::testing::StaticHttpServer foreign;  // answers 404 to /ping
  std::vector<int> candidates = {foreign.port(), ports[1], ports[2]};
  auto a = start(candidates);
  EXPECT_EQ(a->role(), Role::Leader);
  EXPECT_EQ(a->port(), ports[1]);
}

// With the only candidate held by a non-leader, the role stays Unknown while port() still reports
// that candidate.
TEST_F(Elections, StaysUndecidedWhenEveryPortIsHeldByOthers) {
  vd::testing::StaticHttpServer foreign;
  auto a = start({foreign.port()});
  EXPECT_EQ(a->role(), Role::Unknown);
  EXPECT_EQ(a->port(), foreign.port());
  std::string retry = "[election] ports [" + std::to_string(foreign.port()) +
                      "] taken but no leader responding — will retry";
  EXPECT_TRUE(logs->contains(retry));
  // Every later check tries and logs again.
  logs->clear();
  // A hand-driven tick stands in for the periodic check and must retry and log the same line
  // again.
  elections.back()->tick(Context::background());
  EXPECT_EQ(a->role(), Role::Unknown);
  EXPECT_TRUE(logs->contains(retry));
}

TEST_F(Elections, TheHigherOfTwoLeadersStepsDown) {
  // Each starts alone on its own single port, so both lead; the extra election below gives the
  // higher one sight of both ports.
  auto low = start({ports[0]});
  auto high = start({ports[1]});
  ASSERT_EQ(low->role(), Role::Leader);
  ASSERT_EQ(high->role(), Role::Leader);
  // The higher leader's election knows both ports.
  auto e = newElection("127.0.0.1", {ports[0], ports[1]}, high, {std::chrono::hours(1), {}});
  e->tick(Context::background());
  EXPECT_EQ(high->role(), Role::Follower);
  EXPECT_EQ(high->port(), ports[0]);
  EXPECT_TRUE(logs->contains("[election] leader on lower port " + std::to_string(ports[0]) + ", stepping down"));
  // The lower leader has no lower port to look at and stays.
  auto eLow = newElection("127.0.0.1", {ports[0], ports[1]}, low, {std::chrono::hours(1), {}});
  // The lower leader's check only looks at ports below its own, and there are none, so it keeps
  // leading.
  eLow->tick(Context::background());
  EXPECT_EQ(low->role(), Role::Leader);
}

TEST_F(Elections, AFollowerTakesOverFromAVanishedLeader) {
  auto a = start(ports);
  auto b = start(ports);
  ASSERT_EQ(b->role(), Role::Follower);
  // With a stopped, the follower's next check gets no answer on ports[0] and binds that same port
  // itself.
  a->stop();
  logs->clear();
  elections[1]->tick(Context::background());
  EXPECT_EQ(b->role(), Role::Leader);
  EXPECT_EQ(b->port(), ports[0]);
  EXPECT_TRUE(logs->contains("[election] leader not responding, attempting takeover..."));
}

TEST_F(Elections, AHealthyLeaderIsLeftAlone) {
  auto a = start(ports);
  auto b = start(ports);
  logs->clear();
  // A tick against a leader that answers changes nothing and writes no follow or takeover lines.
  elections[1]->tick(Context::background());
  EXPECT_EQ(b->role(), Role::Follower);
  EXPECT_FALSE(logs->contains("takeover"));
  // Following the port already followed logs nothing.
  EXPECT_FALSE(logs->contains("became FOLLOWER"));
}

TEST_F(Elections, ThePeriodicCheckTakesOverAndStopsWhenCancelled) {
  // A 50 ms interval makes the periodic check run on its own, so b takes over without any
  // hand-driven tick.
  ElectionTimings quick{std::chrono::milliseconds(50), std::chrono::milliseconds(20)};
  auto a = start(ports, quick);
  auto b = start(ports, quick);
  ASSERT_EQ(b->role(), Role::Follower);
  // a's election is cancelled before its node stops, so only b's periodic check reacts to the
  // empty port.
  elections[0]->cancel();
  a->stop();
  vd::testing::eventually([&] { return b->role() == Role::Leader; });
  EXPECT_EQ(b->role(), Role::Leader);
  // Cancelled: the check ends at once, even with a long interval.
  start({ports[2]}, {std::chrono::hours(1), {}});
  // Resetting and popping the test's own pointer to the election must end its one-hour wait at
  // once; ten seconds only marks the wait as interrupted rather than run out.
  auto startStop = SteadyClock::now();
  elections.back().reset();
  elections.pop_back();
  EXPECT_LT(SteadyClock::now() - startStop, std::chrono::seconds(10));
}

}  // namespace
}  // namespace vd::coord
