// The design-plan and wireflow tool handlers against a fake plugin: what they
// refuse, what reaches the plugin, and how they meet the change session.
#include <gtest/gtest.h>

#include "coord/node.hpp"
#include "support/fake_plugin_link.hpp"
#include "workflow/design_plan_tools.hpp"
#include "workflow/session.hpp"
#include "workflow/session_tools.hpp"
#include "workflow/wireflow_tools.hpp"

namespace vd::workflow {
namespace {

using vd::testing::FakePluginLink;

// Fixture that calls the handler functions directly, without an MCP server, against the fake
// plugin and session journals.
class WorkflowTools : public ::testing::Test {
 protected:
  void SetUp() override {
    node.setLinkForTesting(plugin);
    node.setJournalFactory(sessionJournals());
  }

  mcp::ToolResult plan(const std::string& tool, const char* args) {
    return designPlanHandler(node, tool, ctx, Json::parse(args));
  }

  std::shared_ptr<FakePluginLink> plugin = std::make_shared<FakePluginLink>();
  coord::Node node{"127.0.0.1", 1, "1.0.0"};
  ContextPtr ctx = Context::withValue(Context::background(), kFileIDKey, "file-1");
};

// The padded name and hyphenated IDs let tests see the canonical name and colon IDs reach the
// plugin. planId is passed through as given so callers can test matching.
Json minimalFlow(const char* planId) {
  Json flow = Json::parse(R"({
    "name": "  Flow/ Checkout ",
    "nodes": [{"id": "cart", "kind": "screen", "screenFrameId": "20-1"}, {"id": "done", "kind": "end"}],
    "connections": [{"from": "cart", "to": "done", "label": "PAY", "actionId": "pay", "sourceActionNodeId": "20-7"}]
  })");
  flow["planId"] = planId;
  return flow;
}

TEST_F(WorkflowTools, PlanCallsAreNormalisedBeforeTheyReachThePlugin) {
  plugin->answerData("update_design_plan", {{"updated", true}});
  // Hyphenated IDs appear both at the top level and inside a nested stateFrames map.
  auto r = plan("update_design_plan", R"({"planId":"1-2","screens":[{"id":"a","stateFrames":{"hover":"12-34"}}]})");
  ASSERT_FALSE(r.isError) << r.firstText();
  EXPECT_EQ(r.firstText(), R"({"updated":true})");
  auto sent = plugin->sentOf("update_design_plan");
  ASSERT_EQ(sent.size(), 1u);
  // Both the planId and the nested frame ID are sent in colon form.
  EXPECT_EQ(sent[0].params, Json::parse(R"({"planId":"1:2","screens":[{"id":"a","stateFrames":{"hover":"12:34"}}]})"));
  EXPECT_TRUE(sent[0].nodeIds.empty());

  ASSERT_FALSE(plan("get_design_plan", R"({"summary":true})").isError);
  // get_design_plan arguments reach the plugin as given.
  EXPECT_EQ(plugin->sentOf("get_design_plan")[0].params, Json({{"summary", true}}));
}

// Each call breaks one argument rule and is refused before anything is sent.
TEST_F(WorkflowTools, PlanRefusalsSendNothing) {
  struct {
    const char* tool;
    const char* args;
    const char* want;
  } cases[] = {
      {"approve_design_waiver", R"({"planId":"1:2","screenId":"s","category":"colors","reason":"r","approvedByUser":false})",
       "approvedByUser must be true and may only be asserted after explicit user approval"},
      {"update_design_plan", R"({"planId":"plan-x"})", "planId must be the Section node ID in colon format, got: plan-x"},
      {"create_design_plan", R"({"name":"Shop"})", "sources must be an object"},
      {"get_design_plan", R"({"summary":"yes"})", "summary must be a boolean"},
  };
  for (const auto& c : cases) {
    auto r = plan(c.tool, c.args);
    EXPECT_TRUE(r.isError) << c.tool;
    EXPECT_EQ(r.firstText(), c.want);
  }
  EXPECT_TRUE(plugin->sent().empty());
}

TEST_F(WorkflowTools, PluginRefusalBecomesAnErrorResult) {
  // The plugin's error text becomes the result text unchanged.
  plugin->answerPluginError("finalize_design_plan", "2 screens are not verified");
  auto r = plan("finalize_design_plan", "{}");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(r.firstText(), "2 screens are not verified");
  // No session was opened, because a failed call is not recorded.
  EXPECT_FALSE(sessionsOf(node, ctx)->active()) << "a refused call is not journalled";
}

TEST_F(WorkflowTools, FirstDesignPlanFixesTheSessionPlanAndGatesWireflows) {
  // A product-ui session with no plan yet, so it does not yet constrain wireflows.
  auto begun = beginChangeSession(node, ctx, {{"workflow", "product-ui"}, {"checkpoint", false}});
  ASSERT_FALSE(begun.isError) << begun.firstText();

  // Any well-formed plan is accepted until the session has one.
  plugin->answerData("create_wireflow", {{"id", "40:1"}, {"backdropId", "40:2"}});
  // Accepted even though 10:2 differs from the plan created next. This call also journals 40:1 and
  // 40:2.
  ASSERT_FALSE(createWireflow(node, ctx, minimalFlow("10:2")).isError);

  // The fake answers "10-1"; the session stores it as 10:1.
  plugin->answerData("create_design_plan", {{"id", "10-1"}});
  // A structurally complete plan (its validation is covered elsewhere).
  Json planArgs = Json::parse(R"({
    "name": "Shop",
    "sources": {"repository": ["r"], "existingFigma": ["f"], "requirements": ["q"]},
    "navigationInventory": [{"id": "home", "label": "Home", "route": "/"}],
    "expectedCoverage": [{"id": "home", "name": "Home", "route": "/",
                          "requiredActions": [{"id": "quit", "label": "Quit", "outcome": "terminal"}]}],
    "screens": [{"id": "home", "name": "Home", "route": "/", "status": "planned", "stateFrames": {},
                 "actions": [{"id": "quit", "label": "Quit", "outcome": "terminal"}]}]
  })");
  auto created = designPlanHandler(node, "create_design_plan", ctx, planArgs);
  ASSERT_FALSE(created.isError) << created.firstText();
  // A second plan with a different ID is journalled as a creation but leaves the session plan
  // unchanged.
  plugin->answerData("create_design_plan", {{"id", "11:1"}});
  ASSERT_FALSE(designPlanHandler(node, "create_design_plan", ctx, planArgs).isError);
  EXPECT_EQ(sessionsOf(node, ctx)->active()->planId, "10:1") << "the second plan does not change it";

  auto mismatch = createWireflow(node, ctx, minimalFlow("10:2"));
  EXPECT_TRUE(mismatch.isError);
  EXPECT_EQ(mismatch.firstText(), "create_wireflow planId 10:2 does not match active product-ui session planId 10:1");

  // "10-1" is normalised to 10:1 and so matches the session plan.
  auto accepted = createWireflow(node, ctx, minimalFlow("10-1"));
  ASSERT_FALSE(accepted.isError) << accepted.firstText();
  auto flows = plugin->sentOf("create_wireflow");
  // Two sends: the first and third wireflow calls. The mismatched call sent nothing.
  ASSERT_EQ(flows.size(), 2u);
  const Json& sent = flows.back().params;
  EXPECT_EQ(sent["name"], "Flow/Checkout");
  EXPECT_EQ(sent["planId"], "10:1");
  EXPECT_EQ(sent["nodes"][0]["screenFrameId"], "20:1");
  EXPECT_EQ(sent["connections"][0]["sourceActionNodeId"], "20:7");

  // Plans and flows are creations the rollback deletes, backdrops first.
  plugin->clear();
  auto rolled = rollbackChanges(node, ctx, Json::object());
  ASSERT_FALSE(rolled.isError) << rolled.firstText();
  auto deletes = plugin->sentOf("delete_nodes");
  ASSERT_EQ(deletes.size(), 1u);
  // Recorded creations were 40:1, 40:2, 10:1, 11:1, 40:1 and 40:2. The fake answered both
  // wireflows with the same IDs. Reversing that list gives the expected delete order.
  EXPECT_EQ(deletes[0].nodeIds, (std::vector<std::string>{"40:2", "40:1", "11:1", "10:1", "40:2", "40:1"}));
}

TEST_F(WorkflowTools, WireflowRefusalsSendNothing) {
  // "Flow/" alone has an empty title once the prefix is removed.
  Json noName = minimalFlow("10:1");
  noName["name"] = "Flow/";
  Json scaled = minimalFlow("10:1");
  scaled["nodes"][0]["scale"] = 2;
  struct {
    Json args;
    const char* want;
  } cases[] = {
      {noName, "name is required"},
      {scaled, "nodes[0].scale is not supported: a wireflow uses the real screen at its own size"},
      {Json::array(), "planId is required"},
  };
  // Only the text is compared here, and the shared check below confirms nothing was sent.
  for (const auto& c : cases) EXPECT_EQ(createWireflow(node, ctx, c.args).firstText(), c.want);
  EXPECT_TRUE(plugin->sent().empty());
}

TEST_F(WorkflowTools, ConnectorAndShapeChecks) {
  struct Case {
    const char* tool;
    const char* args;
    // Empty means the call must succeed and be sent unchanged.
    const char* want;  // "" when sent
  };
  // An empty fromNodeId counts as absent, so it pairs badly with toNodeId. A string "0" for x
  // counts as a missing x. An empty route and an empty shape-tool argument object are both sent.
  const Case cases[] = {
      {"create_connector", R"({"fromNodeId":"1:2"})",
       "fromNodeId and toNodeId must be given together — pass both, or pass x, y, x2, y2 instead"},
      {"create_connector", R"({"toNodeId":"1:2","fromNodeId":""})",
       "fromNodeId and toNodeId must be given together — pass both, or pass x, y, x2, y2 instead"},
      {"create_connector", R"({"x":0,"y":0,"x2":10})",
       "give either fromNodeId + toNodeId, or all four of x, y, x2, y2 (page coordinates) — missing y2"},
      {"create_connector", R"({"x":"0","y":0,"x2":10,"y2":1})",
       "give either fromNodeId + toNodeId, or all four of x, y, x2, y2 (page coordinates) — missing x"},
      {"create_connector", R"({"fromNodeId":"1:2","toNodeId":"1:3","route":"Elbow-h"})",
       "route must be auto, straight, elbow-h, or elbow-v (got Elbow-h)"},
      {"create_connector", R"({"fromNodeId":"1:2","toNodeId":"1:3","route":"elbow-h","label":"YES"})", ""},
      {"create_connector", R"({"x":0,"y":0,"x2":10,"y2":5,"route":""})", ""},
      {"create_shape_with_text", R"({"shape":"triangle"})",
       "shape must be DIAMOND, ELLIPSE, ROUNDED_RECTANGLE, or SQUARE (got triangle)"},
      {"create_shape_with_text", R"({"shape":"diamond","text":"Paid?"})", ""},
      {"create_shape_with_text", R"({})", ""},
  };
  for (const auto& c : cases) {
    // Cleared per case so each case sees only its own sends.
    plugin->clear();
    Json args = Json::parse(c.args);
    auto r = std::string(c.tool) == "create_connector" ? createConnector(node, ctx, args)
                                                        : createShapeWithText(node, ctx, args);
    // A non-empty expected message marks a refusal case.
    if (*c.want) {
      EXPECT_TRUE(r.isError) << c.args;
      EXPECT_EQ(r.firstText(), c.want);
      EXPECT_TRUE(plugin->sent().empty()) << c.args;
    } else {
      EXPECT_FALSE(r.isError) << c.args << ": " << r.firstText();
      auto sent = plugin->sentOf(c.tool);
      ASSERT_EQ(sent.size(), 1u) << c.args;
      // The sent params must equal the parsed arguments exactly, so these handlers do not rewrite
      // anything they send.
      EXPECT_EQ(sent[0].params, args) << "forwarded unchanged";
    }
  }
  // Successful connector and shape calls still left no active session.
  EXPECT_FALSE(sessionsOf(node, ctx)->active()) << "connectors and shapes are not journalled";
}

}  // namespace
}  // namespace vd::workflow
