// The change-session tools against a fake plugin: writes go through the
// node's send path (which journals them), the tools run as the agent calls
// them.
#include <gtest/gtest.h>

#include <regex>

#include "coord/node.hpp"
#include "support/fake_plugin_link.hpp"
#include "workflow/session.hpp"
#include "workflow/session_tools.hpp"

namespace vd::workflow {
namespace {

using vd::testing::FakePluginLink;

class SessionTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both the fake link and the session journal factory go in before any test body runs, so every
    // send in a test is answered by `plugin` and can be journalled.
    node.setLinkForTesting(plugin);
    node.setJournalFactory(sessionJournals());
  }

  // A write the agent made through some tool; the plugin answers `data`.
  void write(const std::string& tool, Json data, std::vector<std::string> ids = {}) {
    // The answer is queued on the fake before `node.send`, so the send finds it waiting; the node
    // ids are those the journal records for the write.
    plugin->answerData(tool, std::move(data));
    ASSERT_TRUE(node.send(ctx, tool, std::move(ids), Json::object()).ok()) << tool;
  }

  // An error result is only flagged with EXPECT, so the test goes on; the first text is parsed as
  // JSON either way.
  Json ok(const mcp::ToolResult& r) {
    EXPECT_FALSE(r.isError) << r.firstText();
    return Json::parse(r.firstText());
  }

  // Sessions are looked up through the node and the context's file id, so this returns the manager
  // for "file-1".
  std::shared_ptr<SessionManager> sessions() { return sessionsOf(node, ctx); }

  std::shared_ptr<FakePluginLink> plugin = std::make_shared<FakePluginLink>();
  coord::Node node{"127.0.0.1", 1, "1.0.0"};
  // Every fixture call runs as file "file-1"; a context with another file id sees a separate
  // session list.
  ContextPtr ctx = Context::withValue(Context::background(), kFileIDKey, "file-1");
};

// A journalled write with no session open starts an automatic session "s1". The read `get_node`
// adds nothing, so it holds one operation. A named begin then gets "s2", and the session ids keep
// counting across automatic and named sessions.
TEST_F(SessionTools, AutomaticSessionThenNamedSession) {
  write("set_fills", {{"ok", true}}, {"1:2"});
  write("get_node", {{"id", "1:2"}}, {"1:2"});  // reads are not journalled
  Json list = ok(listChangeSessions(node, ctx));
  ASSERT_EQ(list["sessions"].size(), 1u);
  EXPECT_EQ(list["sessions"][0]["sessionId"], "s1");
  EXPECT_EQ(list["sessions"][0]["name"], "auto session 1");
  EXPECT_EQ(list["sessions"][0]["auto"], true);
  EXPECT_EQ(list["sessions"][0]["operations"], 1);

  Json begun = ok(beginChangeSession(node, ctx, {{"name", "X"}, {"checkpoint", false}}));
  // With `checkpoint` false the checkpoint comes back as an empty string, and `workflow` defaults
  // to "generic".
  EXPECT_EQ(begun, Json({{"sessionId", "s2"}, {"name", "X"}, {"checkpoint", ""}, {"workflow", "generic"}}));
  list = ok(listChangeSessions(node, ctx));
  ASSERT_EQ(list["sessions"].size(), 2u);
  // The list runs newest first, and beginning "s2" made the automatic "s1" inactive.
  EXPECT_EQ(list["sessions"][0]["sessionId"], "s2");
  EXPECT_EQ(list["sessions"][1]["sessionId"], "s1");
  EXPECT_EQ(list["sessions"][1]["active"], false);
  EXPECT_TRUE(plugin->sentOf("save_version").empty());

  Json unnamed = ok(beginChangeSession(node, ctx, {{"checkpoint", false}}));
  // With no name given, the default name takes the session's number: the third session is "session
  // 3".
  EXPECT_EQ(unnamed["name"], "session 3");
}

TEST_F(SessionTools, SessionsAreKeptPerFile) {
  write("set_fills", Json::object());
  auto other = Context::withValue(Context::background(), kFileIDKey, "file-2");
  Json list = ok(listChangeSessions(node, other));
  // The write made under "file-1" opened a session there only, so "file-2" lists none.
  EXPECT_TRUE(list["sessions"].empty());
}

TEST_F(SessionTools, BeginSavesACheckpoint) {
  struct Case {
    const char* name;
    std::function<void(FakePluginLink&)> script;
    bool saved;
    const char* warning;
  };
  // Each case scripts how the fake answers `save_version`: it succeeds, it fails in the plugin, or
  // it fails in transport. The two failure messages end up in the warning after a fixed prefix.
  const Case cases[] = {
      {"saved", [](FakePluginLink&) {}, true, ""},
      {"plugin_error", [](FakePluginLink& p) { p.answerPluginError("save_version", "no edit access"); }, false,
       "could not save version checkpoint: no edit access"},
      {"transport_error", [](FakePluginLink& p) { p.answerTransportError("save_version", "request timed out"); },
       false, "could not save version checkpoint: request timed out"},
  };
  for (const auto& c : cases) {
    // Each case builds its own link and node, so save requests are counted per case and the
    // session ids start again at "s1".
    auto p = std::make_shared<FakePluginLink>();
    coord::Node n{"127.0.0.1", 1, "1.0.0"};
    n.setLinkForTesting(p);
    n.setJournalFactory(sessionJournals());
    c.script(*p);
    Json r = ok(beginChangeSession(n, ctx, {{"name", "login redesign"}}));
    auto saves = p->sentOf("save_version");
    ASSERT_EQ(saves.size(), 1u) << c.name;
    // The checkpoint request carries no node ids, and its title holds the session name plus a date
    // and time to the minute.
    EXPECT_TRUE(saves[0].nodeIds.empty());
    std::string title = saves[0].params["title"];
    EXPECT_TRUE(std::regex_match(title, std::regex(R"(mcp checkpoint: login redesign \(\d{4}-\d\d-\d\d \d\d:\d\d\))")))
        << title;
    // A failed save doesn't stop the begin. It only leaves the checkpoint empty and adds
    // `warning`, which is read with "" as the default when absent.
    EXPECT_EQ(r["sessionId"], "s1") << c.name << ": the session starts either way";
    EXPECT_EQ(r["checkpoint"], c.saved ? title : "") << c.name;
    EXPECT_EQ(r.value("warning", ""), c.warning) << c.name;
    // The stored session keeps the checkpoint title only when the save succeeded, matching what
    // begin returned.
    EXPECT_EQ(sessionsOf(n, ctx)->active()->checkpoint, c.saved ? title : "") << c.name;
  }
}

TEST(CheckpointTitle, UnnamedSession) {
  std::string t = checkpointTitle("", WallClock::now());
  // An empty session name falls back to "change session" in the title.
  EXPECT_TRUE(std::regex_match(t, std::regex(R"(mcp checkpoint: change session \(\d{4}-\d\d-\d\d \d\d:\d\d\))"))) << t;
}

TEST_F(SessionTools, BeginRefusalsSendNothing) {
  struct {
    Json args;
    const char* want;
  } cases[] = {
      {{{"workflow", "prototype"}}, "workflow must be generic or product-ui"},
      {{{"workflow", "product-ui"}, {"planId", "abc"}}, "planId must use colon format e.g. 4029:12345, got: abc"},
      {{{"planId", "1:2"}}, "planId is only valid with workflow=product-ui"},
      {{{"workflow", "generic"}, {"planId", "1-2"}}, "planId is only valid with workflow=product-ui"},
  };
  for (const auto& c : cases) {
    auto r = beginChangeSession(node, ctx, c.args);
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.firstText(), c.want);
  }
  // Refused begins send no request at all, not even a checkpoint, and open no session.
  EXPECT_TRUE(plugin->sent().empty());
  EXPECT_FALSE(sessions()->active());
}

TEST_F(SessionTools, ProductUIGateAndFinalAudit) {
  // A dash-separated plan id is taken and returned in colon form: "12-34" becomes "12:34".
  Json begun = ok(beginChangeSession(node, ctx, {{"workflow", "product-ui"}, {"planId", "12-34"}, {"checkpoint", false}}));
  EXPECT_EQ(begun["planId"], "12:34");
  EXPECT_EQ(begun["workflow"], "product-ui");

  // While a product-ui session is active, any new begin is refused, and the active session stays
  // "s1".
  auto refused = beginChangeSession(node, ctx, {{"name", "other"}});
  EXPECT_TRUE(refused.isError);
  EXPECT_EQ(refused.firstText(),
            "product-ui session s1 is still active; finalize it with end_change_session or explicitly roll it back");
  EXPECT_TRUE(plugin->sentOf("save_version").empty()) << "no checkpoint for a refused begin";
  EXPECT_EQ(sessions()->active()->id, "s1");

  // The end runs a `finalize_design_plan` audit. A plugin error or a transport error keeps the
  // session active, and the reason follows a fixed prefix.
  plugin->answerPluginError("finalize_design_plan", "screen orders is not verified");
  auto failed = endChangeSession(node, ctx);
  EXPECT_TRUE(failed.isError);
  EXPECT_EQ(failed.firstText(),
            "product-ui final validation failed; session remains active: screen orders is not verified");
  EXPECT_TRUE(sessions()->active());

  plugin->answerTransportError("finalize_design_plan", "plugin not connected");
  EXPECT_EQ(endChangeSession(node, ctx).firstText(),
            "product-ui final validation failed; session remains active: plugin not connected");

  plugin->answerData("finalize_design_plan", {{"finalized", true}});
  // Only the third audit passes. It is journalled into the session, so it counts as one operation,
  // which is also the one modification.
  Json summary = ok(endChangeSession(node, ctx));
  EXPECT_EQ(summary["sessionId"], "s1");
  EXPECT_EQ(summary["active"], false);
  EXPECT_EQ(summary["operations"], 1) << "the passing audit is journalled";
  EXPECT_EQ(summary["modified"], 1);
  auto audits = plugin->sentOf("finalize_design_plan");
  // Every audit attempt is sent, three in all. Each carries the normalized plan id and no node
  // ids.
  ASSERT_EQ(audits.size(), 3u);
  EXPECT_EQ(audits.back().params, Json({{"planId", "12:34"}}));
  EXPECT_TRUE(audits.back().nodeIds.empty());

  // After the session ends, a further end finds nothing active.
  auto none = endChangeSession(node, ctx);
  EXPECT_TRUE(none.isError);
  EXPECT_EQ(none.firstText(), "no active change session");
}

TEST_F(SessionTools, ProductUIAuditWithoutPlanSendsNoPlanId) {
  ok(beginChangeSession(node, ctx, {{"workflow", "product-ui"}, {"checkpoint", false}}));
  ok(endChangeSession(node, ctx));
  auto audits = plugin->sentOf("finalize_design_plan");
  ASSERT_EQ(audits.size(), 1u);
  // With no plan id, the audit is sent with empty params and no `planId` key.
  EXPECT_EQ(audits[0].params, Json::object());
}

TEST_F(SessionTools, GenericEndReturnsSummaryWithoutAudit) {
  ok(beginChangeSession(node, ctx, {{"name", "n"}, {"checkpoint", false}}));
  write("create_frame", {{"id", "1:2"}});
  Json summary = ok(endChangeSession(node, ctx));
  EXPECT_EQ(summary["created"], 1);
  EXPECT_TRUE(summary.contains("endedAt"));
  // A generic end returns its summary directly; `created` counts the one frame and no audit is
  // sent.
  EXPECT_TRUE(plugin->sentOf("finalize_design_plan").empty());
}

TEST_F(SessionTools, RollbackDeletesNodesAtOnceThenOthersNewestFirst) {
  ok(beginChangeSession(node, ctx, {{"name", "build"}, {"checkpoint", false}}));
  write("create_frame", {{"id", "1:1"}});
  write("create_frame", {{"id", "1:2"}});
  write("add_page", {{"id", "0:5"}});
  write("create_variable_collection", {{"id", "VariableCollectionId:1"}});
  write("create_variable", {{"id", "VariableID:7"}});
  write("create_wireflow", {{"id", "9:1"}, {"backdropId", "9:2"}});
  // Clearing the fake's log leaves only the rollback's own requests to check.
  plugin->clear();

  Json r = ok(rollbackChanges(node, ctx, Json::object()));
  // The count of 7 deleted creations includes the wireflow's backdrop as a separate creation.
  EXPECT_EQ(r, Json({{"sessionId", "s1"}, {"name", "build"}, {"deletedCreations", 7}, {"modificationsSkipped", 0}}));

  auto sent = plugin->sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].type, "delete_nodes");
  // All node creations go in one `delete_nodes` request, newest first: "9:2" (the backdrop) comes
  // before "9:1", and the frames follow in reverse order.
  EXPECT_EQ(sent[0].nodeIds, (std::vector<std::string>{"9:2", "9:1", "1:2", "1:1"}));
  EXPECT_EQ(sent[0].params, Json::object());
  // Other creations are deleted one request each, also newest first: the variable, then the
  // collection, then the page, each named by its own param key.
  EXPECT_EQ(sent[1].type, "delete_variable");
  EXPECT_EQ(sent[1].params, Json({{"variableId", "VariableID:7"}}));
  EXPECT_EQ(sent[2].type, "delete_variable");
  EXPECT_EQ(sent[2].params, Json({{"collectionId", "VariableCollectionId:1"}}));
  EXPECT_EQ(sent[3].type, "delete_page");
  EXPECT_EQ(sent[3].params, Json({{"pageId", "0:5"}}));

  // The rollback's own deletions opened no session and left the journal as it was.
  EXPECT_FALSE(sessions()->active());
  // The rollback's deletions went through the plugin without touching the journal: the session
  // keeps its entries and is only marked rolled back.
  EXPECT_EQ(sessions()->get("s1")->entries.size(), 7u);
  EXPECT_TRUE(sessions()->get("s1")->rolledBack);

  // A session can be rolled back once; naming it again is refused.
  auto again = rollbackChanges(node, ctx, {{"sessionId", "s1"}});
  EXPECT_TRUE(again.isError);
  EXPECT_EQ(again.firstText(), "session s1 was already rolled back");
}

TEST_F(SessionTools, RollbackNoteNamesTheCheckpoint) {
  struct Case {
    bool checkpoint;
    const char* note;
  };
  // The note differs depending on whether the session saved a checkpoint; "%s" stands for the
  // checkpoint title and is filled in below.
  for (const auto& c : {Case{true, "modifications to pre-existing nodes were not reverted — restore the version "
                                   "checkpoint \"%s\" from Figma's version history for a full rollback"},
                        Case{false, "modifications to pre-existing nodes were not reverted — this session has no "
                                    "version checkpoint; use Figma's version history or Cmd/Ctrl+Z"}}) {
    auto p = std::make_shared<FakePluginLink>();
    coord::Node n{"127.0.0.1", 1, "1.0.0"};
    n.setLinkForTesting(p);
    n.setJournalFactory(sessionJournals());
    Json begun = ok(beginChangeSession(n, ctx, {{"name", "edit"}, {"checkpoint", c.checkpoint}}));
    p->answerData("set_fills", Json::object());
    // A `create_frame` whose answer has no `id` gives nothing to delete, so it is counted with
    // `set_fills` among the skipped modifications.
    p->answerData("create_frame", {{"name", "no id"}});
    std::vector<std::string> ids = {"1:2"};
    Json params = Json::object();
    // Both requests are sent straight through the node with node id "1:2" and empty params.
    ASSERT_TRUE(n.send(ctx, "set_fills", ids, params).ok());
    ASSERT_TRUE(n.send(ctx, "create_frame", ids, params).ok());

    Json r = ok(rollbackChanges(n, ctx, Json::object()));
    EXPECT_EQ(r["deletedCreations"], 0);
    EXPECT_EQ(r["modificationsSkipped"], 2);
    std::string want = c.note;
    if (auto pos = want.find("%s"); pos != std::string::npos) want.replace(pos, 2, begun["checkpoint"].get<std::string>());
    EXPECT_EQ(r["note"], want);
    EXPECT_TRUE(p->sentOf("delete_nodes").empty()) << "nothing created, nothing deleted";
  }
}

TEST_F(SessionTools, RollbackReportsFailedDeletionsAndStillCompletes) {
  ok(beginChangeSession(node, ctx, {{"checkpoint", false}}));
  write("create_rectangle", {{"id", "1:1"}});
  write("add_page", {{"id", "0:5"}});
  write("add_page", {{"id", "0:6"}});
  // The `delete_nodes` failure means the rectangle is not counted. Pages are deleted newest first,
  // so "0:6" fails and "0:5" succeeds, leaving a count of 1.
  plugin->answerPluginError("delete_nodes", "node 1:1 is locked");
  // This answer is chosen per request, so only the delete of page "0:6" fails.
  plugin->answer("delete_page", [](const vd::testing::SentRequest& r) -> Result<Json> {
    if (r.params["pageId"] == "0:6") return Error("request timed out");
    return FakePluginLink::data(Json::object());
  });

  Json r = ok(rollbackChanges(node, ctx, {{"sessionId", "s1"}}));
  EXPECT_EQ(r["deletedCreations"], 1);
  // Errors are collected in send order. A page error names its page id, while the `delete_nodes`
  // error names only the request type.
  EXPECT_EQ(r["errors"], Json({"delete_nodes: node 1:1 is locked", "delete_page 0:6: request timed out"}));
  // With no modifications skipped, no `note` is added; the failed deletions still mark the session
  // rolled back.
  EXPECT_FALSE(r.contains("note"));
  EXPECT_TRUE(sessions()->get("s1")->rolledBack);
}

TEST_F(SessionTools, RollbackChoosesTheSession) {
  // The empty-list and unknown-id refusals come back as distinct messages.
  auto none = rollbackChanges(node, ctx, Json::object());
  EXPECT_EQ(none.firstText(), "no change session to roll back");
  auto missing = rollbackChanges(node, ctx, {{"sessionId", "s7"}});
  EXPECT_EQ(missing.firstText(), "session not found: s7");

  ok(beginChangeSession(node, ctx, {{"name", "one"}, {"checkpoint", false}}));
  write("create_frame", {{"id", "1:1"}});
  ok(beginChangeSession(node, ctx, {{"name", "two"}, {"checkpoint", false}}));
  write("create_frame", {{"id", "2:1"}});
  ok(endChangeSession(node, ctx));

  // With no `sessionId`, the newest session that isn't rolled back is chosen. An empty `sessionId`
  // acts the same, so the second call skips "s2" and picks "s1".
  EXPECT_EQ(ok(rollbackChanges(node, ctx, Json::object()))["sessionId"], "s2");
  EXPECT_EQ(ok(rollbackChanges(node, ctx, {{"sessionId", ""}}))["sessionId"], "s1")
      << "the default skips the rolled-back session";
  auto deletes = plugin->sentOf("delete_nodes");
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[0].nodeIds, std::vector<std::string>{"2:1"});
  EXPECT_EQ(deletes[1].nodeIds, std::vector<std::string>{"1:1"});
}

TEST_F(SessionTools, RollbackOfActiveProductUISessionEndsIt) {
  ok(beginChangeSession(node, ctx, {{"workflow", "product-ui"}, {"checkpoint", false}}));
  write("create_design_plan", {{"id", "5:1"}});
  Json r = ok(rollbackChanges(node, ctx, Json::object()));
  EXPECT_EQ(r["deletedCreations"], 1);
  // Rolling back an active product-ui session ends it without sending the final audit.
  EXPECT_TRUE(plugin->sentOf("finalize_design_plan").empty()) << "rollback ends without an audit";
  EXPECT_FALSE(sessions()->active());
  // Once that session is gone, a new begin is no longer refused.
  ok(beginChangeSession(node, ctx, {{"checkpoint", false}}));  // the gate is open again
}

TEST_F(SessionTools, HistoryOfTwenty) {
  // 21 sessions are begun and ended, one more than the history keeps.
  for (int i = 0; i < 21; ++i) {
    ok(beginChangeSession(node, ctx, {{"checkpoint", false}}));
    ok(endChangeSession(node, ctx));
  }
  Json list = ok(listChangeSessions(node, ctx));
  ASSERT_EQ(list["sessions"].size(), 20u);
  EXPECT_EQ(list["sessions"][0]["sessionId"], "s21");
  EXPECT_EQ(list["sessions"][19]["sessionId"], "s2");
  // The oldest session, "s1", was dropped from the history, so it can no longer be rolled back.
  EXPECT_EQ(rollbackChanges(node, ctx, {{"sessionId", "s1"}}).firstText(), "session not found: s1");
}

}  // namespace
}  // namespace vd::workflow
