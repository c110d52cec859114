// The node's send path and its one link to the plugins: what a call returns,
// what reaches the link, that a waiting call holds no lock, and that Lead and
// Follow swap the link (the leader's bridge, the follower's /rpc).
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "coord/leader.hpp"
#include "coord/node.hpp"
#include "support/raw_http.hpp"
#include "support/fake_plugin_link.hpp"
#include "telemetry/recorder.hpp"
#include "util/log.hpp"

namespace vd::coord {
namespace {

using namespace std::chrono_literals;
using vd::testing::FakePluginLink;
using vd::testing::SentRequest;

class NodeSend : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = setLogSink(logs);
    node.setLinkForTesting(link);
  }
  void TearDown() override { setLogSink(previous); }

  std::shared_ptr<CaptureSink> logs = std::make_shared<CaptureSink>();
  std::shared_ptr<LogSink> previous;
  std::shared_ptr<FakePluginLink> link = std::make_shared<FakePluginLink>();
  Node node{"127.0.0.1", 1, "1.9.0"};
  ContextPtr ctx = Context::background();
};

TEST_F(NodeSend, ReturnsThePluginsDataOrAnErrorOfItsKind) {
  struct Case {
    const char* name;
    std::function<void(FakePluginLink&)> script;
    std::optional<Json> wantData;
    std::string wantError;
    bool wantPlugin;
  } cases[] = {
      {"data", [](FakePluginLink& p) { p.answerData("get_node", {{"id", "1:2"}}); }, Json{{"id", "1:2"}}, "", false},
      {"no data", [](FakePluginLink& p) { p.answerData("get_node", nullptr); }, Json(nullptr), "", false},
      {"the plugin's failure", [](FakePluginLink& p) { p.answerPluginError("get_node", "Node not found: 1:2"); },
       std::nullopt, "Node not found: 1:2", true},
      {"a failure on the way", [](FakePluginLink& p) { p.answerTransportError("get_node", "request timed out"); },
       std::nullopt, "request timed out", false},
  };
  for (const auto& c : cases) {
    c.script(*link);
    auto r = node.send(ctx, "get_node", {"1:2"}, Json::object());
    // The same answer as text: the data's encoding, or the same error.
    auto text = node.sendText(ctx, "get_node", {"1:2"}, Json::object());
    if (c.wantData) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      EXPECT_EQ(*r, *c.wantData) << c.name;
      ASSERT_TRUE(text.ok()) << c.name << ": " << text.error().message();
      EXPECT_EQ(*text, json::encode(*c.wantData)) << c.name;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.wantError) << c.name;
    EXPECT_EQ(r.error().is(ErrorKind::Plugin), c.wantPlugin) << c.name;
    ASSERT_FALSE(text.ok()) << c.name;
    EXPECT_EQ(text.error().message(), c.wantError) << c.name;
    EXPECT_EQ(text.error().is(ErrorKind::Plugin), c.wantPlugin) << c.name;
  }
}

// A journal that records only the tools it names.
class NamedToolsJournal : public ChangeJournal {
 public:
  explicit NamedToolsJournal(std::string tool) : tool_(std::move(tool)) {}
  void record(const std::string& tool, const std::vector<std::string>&, const std::optional<Json>& data) override {
    std::lock_guard lk(mu_);
    seen.emplace_back(tool, data);
  }
  bool records(const std::string& tool) const override { return tool == tool_; }
  std::mutex mu_;
  std::vector<std::pair<std::string, std::optional<Json>>> seen;

 private:
  std::string tool_;
};

TEST_F(NodeSend, AnswersPassedOnAsTextReachTheJournalOnlyWhenItRecordsThem) {
  auto journal = std::make_shared<NamedToolsJournal>("set_fills");
  node.setJournalFactory([journal] { return journal; });
  link->answerData("get_node", {{"id", "1:2"}});
  link->answerData("set_fills", {{"id", "3:4"}});
  ASSERT_TRUE(node.sendText(ctx, "get_node", {"1:2"}, Json::object()).ok());
  ASSERT_TRUE(node.sendText(ctx, "set_fills", {"3:4"}, Json::object()).ok());
  ASSERT_TRUE(node.send(ctx, "get_node", {"1:2"}, Json::object()).ok());
  std::lock_guard lk(journal->mu_);
  ASSERT_EQ(journal->seen.size(), 2u);
  EXPECT_EQ(journal->seen[0].first, "set_fills");
  EXPECT_EQ(journal->seen[0].second, (Json{{"id", "3:4"}}));
  // A decoded answer goes to the journal, which decides for itself.
  EXPECT_EQ(journal->seen[1].first, "get_node");
}

TEST_F(NodeSend, TheLinkGetsNormalisedCopies) {
  const std::vector<std::string> ids = {"12-34", "5:6"};
  const Json params = {{"nodeId", "7-8"}, {"parentId", "9-10"}, {"name", "1-2"}};
  ASSERT_TRUE(node.send(ctx, "set_fills", ids, params).ok());

  auto sent = link->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].fileId, "file-1");  // the only connected file
  EXPECT_EQ(sent[0].type, "set_fills");
  EXPECT_EQ(sent[0].nodeIds, (std::vector<std::string>{"12:34", "5:6"}));
  EXPECT_EQ(sent[0].params, (Json{{"nodeId", "7:8"}, {"parentId", "9:10"}, {"name", "1-2"}}));
  EXPECT_TRUE(logs->contains("[node] tool=set_fills role=UNKNOWN file=file-1 nodeIDs=[12:34 5:6]"));

  // A caller that compares the answer with its request normalises it alike.
  std::vector<std::string> mine = ids;
  Json theirs = params;
  normalizeTargets(mine, theirs);
  EXPECT_EQ(mine, sent[0].nodeIds);
  EXPECT_EQ(theirs, sent[0].params);
}

TEST_F(NodeSend, NothingIsSentWhenNoFileResolves) {
  link->setFiles(std::vector<bridge::FileInfo>{});
  auto r = node.send(ctx, "get_node", {"1:2"}, Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "plugin not connected");
  EXPECT_TRUE(link->sent().empty());
}

TEST_F(NodeSend, ACallWaitingOnItsLinkHoldsNoLock) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> releasedInTime{false};
  link->answer("get_pages", [&](const SentRequest&) -> Result<Json> {
    // Hang detector: without the release the call ends after a while anyway,
    // and the test fails below.
    releasedInTime = released.wait_for(30s) == std::future_status::ready;
    return Json{{"from", "first"}};
  });
  auto waiting = std::async(std::launch::async, [&] { return node.send(ctx, "get_pages", {}, Json::object()); });
  auto deadline = SteadyClock::now() + 30s;  // hang detector
  while (link->sent().empty() && SteadyClock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(link->sent().size(), 1u);

  // Swapping the link and selecting a file take the node's write lock.
  auto next = std::make_shared<FakePluginLink>();
  next->answerData("get_pages", {{"from", "next"}});
  node.setLinkForTesting(next);
  node.select("file-1");
  release.set_value();

  auto first = waiting.get();
  EXPECT_TRUE(releasedInTime);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(*first, (Json{{"from", "first"}}));
  auto second = node.send(ctx, "get_pages", {}, Json::object());
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(*second, (Json{{"from", "next"}}));
}

TEST_F(NodeSend, FilesAndTelemetryGoThroughTheLink) {
  link->setFiles(Error("list files: leader returned 500"));
  auto files = node.files(ctx);
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.error().message(), "list files: leader returned 500");
  node.flushTelemetry(ctx);
  EXPECT_EQ(link->telemetryFlushes(), 1);
}

// Two in-process nodes on a free local port: the leader's calls go to its
// bridge, the follower's to the leader's /rpc. Without a plugin both end in
// the bridge's "plugin not connected"; only the follower's arrives as the
// leader's answer.
TEST(NodeRoles, LeadAndFollowSwapTheLink) {
  auto logs = std::make_shared<CaptureSink>();
  auto previous = setLogSink(logs);
  auto toFile = Context::withValue(Context::background(), kFileIDKey, "f1");
  int port = vd::testing::freePort();

  Node leader("127.0.0.1", port, "1.9.0");
  auto fake = std::make_shared<FakePluginLink>();
  leader.setLinkForTesting(fake);
  ASSERT_TRUE(leader.lead(port));
  auto own = leader.send(toFile, "get_pages", {}, Json::object());
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error().message(), "plugin not connected");
  EXPECT_FALSE(own.error().is(ErrorKind::Plugin));
  EXPECT_TRUE(fake->sent().empty()) << "Lead replaces the link";
  auto files = leader.files(Context::background());
  ASSERT_TRUE(files.ok()) << files.error().message();
  EXPECT_TRUE(files->empty());

  Node follower("127.0.0.1", port, "1.9.0");
  follower.follow(port);
  auto relayed = follower.send(toFile, "get_pages", {}, Json::object());
  ASSERT_FALSE(relayed.ok());
  EXPECT_EQ(relayed.error().message(), "plugin not connected");
  EXPECT_TRUE(relayed.error().is(ErrorKind::Plugin));
  EXPECT_TRUE(logs->contains("[node] tool=get_pages role=FOLLOWER file=f1 nodeIDs=[]"));
  EXPECT_TRUE(logs->contains("[leader] rpc get_pages bridge error: plugin not connected"));

  // A fake in between, then back to the role's own link.
  follower.setLinkForTesting(fake);
  EXPECT_TRUE(follower.send(toFile, "get_pages", {}, Json::object()).ok());
  EXPECT_EQ(fake->sent().size(), 1u);
  follower.setLinkForTesting(nullptr);
  auto again = follower.send(toFile, "get_pages", {}, Json::object());
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().is(ErrorKind::Plugin));
  EXPECT_EQ(fake->sent().size(), 1u);

  // Stepping down: the former leader now forwards to a port nobody serves.
  int nobody = vd::testing::freePort();
  leader.follow(nobody);
  auto stepped = leader.send(toFile, "get_pages", {}, Json::object());
  ASSERT_FALSE(stepped.ok());
  EXPECT_EQ(stepped.error().message().rfind("rpc call: Post \"http://127.0.0.1:" + std::to_string(nobody), 0), 0u)
      << stepped.error().message();
  follower.stop();
  leader.stop();
  setLogSink(previous);
}

}  // namespace
}  // namespace vd::coord
