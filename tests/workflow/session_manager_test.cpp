// The change-session manager on its own: numbering, automatic sessions, the
// product-ui gate, journalling rules, history and rollback claims.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "workflow/journal.hpp"
#include "workflow/session.hpp"

namespace vd::workflow {
namespace {

// Wraps the parsed text as the optional tool result that record takes.
std::optional<Json> data(const char* text) { return Json::parse(text); }

TEST(SessionManager, FirstWriteOpensAnAutomaticSessionAndBeginReplacesIt) {
  SessionManager m;
  // The first write with no session opens s1, named "auto session 1", with the generic workflow.
  m.record("set_fills", {"1:2"}, data("{}"));
  auto s1 = m.active();
  ASSERT_TRUE(s1);
  EXPECT_EQ(s1->id, "s1");
  EXPECT_EQ(s1->name, "auto session 1");
  EXPECT_TRUE(s1->autoOpened);
  EXPECT_EQ(s1->workflow, "generic");

  // An empty workflow is accepted. Beginning ends the automatic session, which keeps its one
  // entry.
  auto s2 = m.beginWithWorkflow("X", "", false, "", "");
  ASSERT_TRUE(s2.ok());
  EXPECT_EQ(s2->id, "s2");
  EXPECT_EQ(s2->name, "X");
  auto ended = m.get("s1");
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->active());
  EXPECT_EQ(ended->entries.size(), 1u);

  // An empty name is replaced with "session " plus the session number.
  auto s3 = m.beginWithWorkflow("", "", false, "generic", "");
  ASSERT_TRUE(s3.ok());
  EXPECT_EQ(s3->name, "session 3");
}

TEST(SessionManager, BeginRefusals) {
  SessionManager m;
  struct {
    const char* workflow;
    const char* planId;
    const char* want;
  } cases[] = {
      {"custom", "", "workflow must be generic or product-ui, got: custom"},
      {"product-ui", "plan", "planId must use colon format e.g. 4029:12345, got: plan"},
  };
  for (const auto& c : cases) {
    auto r = m.beginWithWorkflow("n", "", false, c.workflow, c.planId);
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
  // Neither refused begin left an active session.
  EXPECT_FALSE(m.active()) << "a refused begin leaves the state unchanged";
  // A product-ui planId is stored in colon form.
  auto ok = m.beginWithWorkflow("n", "", false, "product-ui", "12-34");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->planId, "12:34");
}

// An active product-ui session refuses any new begin, and canBegin returns the same message.
TEST(SessionManager, ProductUISessionCannotBeSuperseded) {
  SessionManager m;
  ASSERT_TRUE(m.beginWithWorkflow("ui", "", false, "product-ui", "").ok());
  const char* want =
      "product-ui session s1 is still active; finalize it with end_change_session or explicitly roll "
      "it back";
  auto again = m.beginWithWorkflow("other", "", false, "generic", "");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), want);
  auto gate = m.canBegin();
  ASSERT_FALSE(gate.ok());
  EXPECT_EQ(gate.error().message(), want);
  EXPECT_EQ(m.active()->id, "s1");
  // Writes inside it are journalled into it, not into a new session.
  m.record("create_frame", {}, data(R"({"id":"1:2"})"));
  EXPECT_EQ(m.active()->id, "s1");
  EXPECT_EQ(m.active()->entries.size(), 1u);
}

TEST(SessionManager, RecordKindsAndFiltering) {
  struct Case {
    const char* tool;
    const char* result;
    // Each pair is an entry's kind and createdId, in recording order.
    std::vector<std::pair<ChangeKind, std::string>> want;  // empty: not journalled
  };
  // Only a non-empty id turns create_frame into a Node creation; without one it is a Modify with
  // no createdId. create_component stays a Modify even with an id. create_wireflow needs an id to
  // record two Node entries. Read and housekeeping tools are not journalled and open no session.
  const Case cases[] = {
      {"create_frame", R"({"id":"1:2"})", {{ChangeKind::Node, "1:2"}}},
      {"create_frame", R"({"name":"no id"})", {{ChangeKind::Modify, ""}}},
      {"create_frame", R"({"id":""})", {{ChangeKind::Modify, ""}}},
      {"create_component", R"({"id":"1:2"})", {{ChangeKind::Modify, ""}}},
      {"add_page", R"({"id":"0:5"})", {{ChangeKind::Page, "0:5"}}},
      {"create_variable", R"({"id":"VariableID:1"})", {{ChangeKind::Variable, "VariableID:1"}}},
      {"create_variable_collection", R"({"id":"C:1"})", {{ChangeKind::Collection, "C:1"}}},
      {"create_wireflow", R"({"id":"9:1","backdropId":"9:2"})",
       {{ChangeKind::Node, "9:1"}, {ChangeKind::Node, "9:2"}}},
      {"create_wireflow", R"({"backdropId":"9:2"})", {{ChangeKind::Modify, ""}}},
      {"set_fills", R"({"id":"1:2"})", {{ChangeKind::Modify, ""}}},
      {"get_node", R"({"id":"1:2"})", {}},
      {"apply_ops", R"({"created":["1:2"]})", {}},
      {"save_version", R"({})", {}},
      {"create_screen_state", R"({"id":"1:2"})", {}},
      {"arrange_frames", R"({})", {}},
      {"get_design_plan", R"({})", {}},
  };
  for (const auto& c : cases) {
    // A fresh manager per case, so active() reflects only this one record.
    SessionManager m;
    // The passed nodeIds are copied onto every entry, including both wireflow entries.
    m.record(c.tool, {"7:7"}, data(c.result));
    auto active = m.active();
    if (c.want.empty()) {
      EXPECT_FALSE(active) << c.tool << " must not be journalled";
      continue;
    }
    ASSERT_TRUE(active) << c.tool;
    ASSERT_EQ(active->entries.size(), c.want.size()) << c.tool << " " << c.result;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(active->entries[i].kind, c.want[i].first) << c.tool << " " << c.result;
      EXPECT_EQ(active->entries[i].createdId, c.want[i].second) << c.tool << " " << c.result;
      EXPECT_EQ(active->entries[i].tool, c.tool);
      EXPECT_EQ(active->entries[i].nodeIds, std::vector<std::string>{"7:7"});
    }
  }
}

// The first plan result sets the product-ui plan. A non-empty planId field wins over id, and "5-6"
// is stored as 5:6. A result with only an empty planId sets nothing, so the second result's 7:8
// applies. A generic session never records a plan.
TEST(SessionManager, DesignPlanFixesTheProductUIPlanOnce) {
  struct {
    const char* workflow;
    const char* first;
    const char* second;
    const char* want;
  } cases[] = {
      {"product-ui", R"({"id":"5-6"})", R"({"id":"7:8"})", "5:6"},
      {"product-ui", R"({"id":"5:6","planId":"9:9"})", R"({"id":"7:8"})", "9:9"},
      {"product-ui", R"({"planId":""})", R"({"id":"7:8"})", "7:8"},
      {"generic", R"({"id":"5:6"})", R"({})", ""},
  };
  for (const auto& c : cases) {
    SessionManager m;
    ASSERT_TRUE(m.beginWithWorkflow("plan", "", false, c.workflow, "").ok());
    m.record("create_design_plan", {}, data(c.first));
    m.record("create_design_plan", {}, data(c.second));
    EXPECT_EQ(m.active()->planId, c.want) << c.first;
  }
}

// Suppression counts nested calls. After two ons and one off, recording is still suppressed. An
// extra off still leaves recording enabled.
TEST(SessionManager, SuppressionNests) {
  SessionManager m;
  m.setSuppress(true);
  m.setSuppress(true);
  m.record("create_frame", {}, data(R"({"id":"1:2"})"));
  m.setSuppress(false);
  m.record("create_frame", {}, data(R"({"id":"1:3"})"));
  EXPECT_FALSE(m.active()) << "one of two rollbacks still runs";
  m.setSuppress(false);
  m.setSuppress(false);  // unbalanced off is harmless
  m.record("create_frame", {}, data(R"({"id":"1:4"})"));
  ASSERT_TRUE(m.active());
  EXPECT_EQ(m.active()->entries.size(), 1u);
}

TEST(SessionManager, HistoryKeepsTwentyAndListsNewestFirst) {
  SessionManager m;
  // Creates s1 through s21, ending each one.
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(m.beginWithWorkflow("", "", false, "generic", "").ok());
    m.end();
  }
  ASSERT_TRUE(m.beginWithWorkflow("open", "", false, "generic", "").ok());
  auto list = m.list();
  // The open s22 plus the twenty newest ended sessions; s1 has been dropped from history.
  ASSERT_EQ(list.size(), 21u);
  EXPECT_EQ(list.front()["sessionId"], "s22");
  EXPECT_EQ(list.front()["active"], true);
  EXPECT_EQ(list[1]["sessionId"], "s21");
  EXPECT_EQ(list.back()["sessionId"], "s2");
  EXPECT_FALSE(m.get("s1"));
  // A session dropped from history cannot be rolled back either.
  auto r = m.claimRollback("s1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "session not found: s1");
}

TEST(SessionManager, ClaimRollbackEndsMarksAndRefusesTwice) {
  SessionManager m;
  // An empty ID asks for the default target; with no sessions there is none.
  auto none = m.claimRollback("");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no change session to roll back");

  ASSERT_TRUE(m.beginWithWorkflow("a", "", false, "generic", "").ok());
  m.end();
  ASSERT_TRUE(m.beginWithWorkflow("b", "", false, "product-ui", "1:2").ok());
  // The default chose the active product-ui session s2. Claiming it ends the session, so canBegin
  // succeeds again.
  auto b = m.claimRollback("");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->id, "s2");
  EXPECT_TRUE(b->endedAt.has_value());
  EXPECT_FALSE(m.active()) << "rolling back the product-ui session ends it without audit";
  EXPECT_TRUE(m.canBegin().ok());

  auto again = m.claimRollback("s2");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "session s2 was already rolled back");
  // The default now skips the rolled-back session.
  auto a = m.claimRollback("");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->id, "s1");
  auto exhausted = m.claimRollback("");
  ASSERT_FALSE(exhausted.ok());
  EXPECT_EQ(exhausted.error().message(), "no change session to roll back");
}

TEST(SessionManager, ConcurrentRollbacksClaimOnce) {
  SessionManager m;
  ASSERT_TRUE(m.beginWithWorkflow("a", "", false, "generic", "").ok());
  std::atomic<int> claimed{0};
  std::vector<std::thread> threads;
  // Eight threads race to claim s1; exactly one may succeed.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (m.claimRollback("s1").ok()) ++claimed;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(claimed.load(), 1);
}

TEST(SessionManager, EndIfActiveOnlyEndsThatSession) {
  SessionManager m;
  ASSERT_TRUE(m.beginWithWorkflow("a", "", false, "generic", "").ok());
  // A non-matching ID leaves the active session running.
  EXPECT_FALSE(m.endIfActive("s9"));
  EXPECT_TRUE(m.active());
  EXPECT_TRUE(m.endIfActive("s1"));
  EXPECT_FALSE(m.active());
}

TEST(SessionManager, WireflowPlanMustMatchProductUISession) {
  SessionManager m;
  // With no session any plan passes, but the colon format is still checked.
  EXPECT_TRUE(m.validateWireflowPlan("10:2").ok()) << "no session: any plan";
  auto bad = m.validateWireflowPlan("plan");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "planId must use colon format e.g. 4029:12345, got: plan");

  ASSERT_TRUE(m.beginWithWorkflow("g", "", false, "generic", "").ok());
  EXPECT_TRUE(m.validateWireflowPlan("10:2").ok());
  // Beginning the product-ui session ends the generic one; with no plan yet it allows any planId.
  ASSERT_TRUE(m.beginWithWorkflow("ui", "", false, "product-ui", "").ok());
  EXPECT_TRUE(m.validateWireflowPlan("10:2").ok()) << "a session without a plan constrains nothing";
  // Recording a design plan sets 10:1. After that, "10-1" matches after normalisation and 10:2 is
  // refused.
  m.record("create_design_plan", {}, data(R"({"id":"10:1"})"));
  EXPECT_TRUE(m.validateWireflowPlan("10-1").ok());
  auto wrong = m.validateWireflowPlan("10:2");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(),
            "create_wireflow planId 10:2 does not match active product-ui session planId 10:1");
}

TEST(SessionSummary, FieldsAndTimestamps) {
  SessionManager m;
  ASSERT_TRUE(m.beginWithWorkflow("ui", "cp", false, "product-ui", "1:2").ok());
  m.record("create_frame", {}, data(R"({"id":"3:4"})"));
  m.record("set_fills", {"3:4"}, data("{}"));
  Json active = m.active()->summary();
  EXPECT_FALSE(active.contains("endedAt"));
  // Two operations: the create_frame counts as created and the set_fills as modified.
  EXPECT_EQ(active["operations"], 2);
  EXPECT_EQ(active["created"], 1);
  EXPECT_EQ(active["modified"], 1);
  EXPECT_EQ(active["planId"], "1:2");
  EXPECT_EQ(active["checkpoint"], "cp");
  EXPECT_EQ(active["auto"], false);
  EXPECT_EQ(active["rolledBack"], false);
  EXPECT_EQ(active["workflow"], "product-ui");

  Json ended = m.end()->summary();
  EXPECT_EQ(ended["active"], false);
  // RFC 3339 timestamps, with optional fractional seconds and either Z or a numeric offset.
  std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))");
  EXPECT_TRUE(std::regex_match(ended["startedAt"].get<std::string>(), rfc3339)) << ended["startedAt"];
  EXPECT_TRUE(std::regex_match(ended["endedAt"].get<std::string>(), rfc3339)) << ended["endedAt"];

  SessionManager plain;
  plain.record("set_fills", {}, data("{}"));
  Json s = plain.active()->summary();
  // An automatic session leaves out planId and checkpoint entirely rather than including empty
  // values.
  EXPECT_FALSE(s.contains("planId"));
  EXPECT_FALSE(s.contains("checkpoint"));
}

}  // namespace
}  // namespace vd::workflow
