// The workflow tools as the agent sees them: registered on an MCP server in
// their order, with well-formed schemas, and callable through the server.
#include <gtest/gtest.h>

#include <functional>

#include "coord/node.hpp"
#include "mcp/server.hpp"
#include "support/fake_plugin_link.hpp"
#include "workflow/register.hpp"
#include "workflow/session.hpp"

namespace vd::workflow {
namespace {

using vd::testing::FakePluginLink;

// Fixture with the three tool groups registered on one node whose plugin link is the fake. A call
// therefore runs from the server through the handler and node to the fake, and sentOf shows what
// reached the plugin.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    node.setLinkForTesting(plugin);
    // Supplies the session journals that list_change_sessions and rollback_changes read in
    // CallsThroughTheServer.
    node.setJournalFactory(sessionJournals());
    // These three calls set the listing order that GroupsInOrder checks.
    registerWireflowTools(server, node);
    registerDesignPlanTools(server, node);
    registerSessionTools(server, node);
  }

  mcp::ToolResult call(const std::string& name, Json args) {
    mcp::ToolRequest req;
    req.name = name;
    req.arguments = std::move(args);
    // Every call uses the same ctx, which carries "file-1" under kFileIDKey, so one test's calls
    // share the same change sessions.
    return server.callTool(ctx, req);
  }

  std::shared_ptr<FakePluginLink> plugin = std::make_shared<FakePluginLink>();
  coord::Node node{"127.0.0.1", 1, "1.0.0"};
  mcp::Server server{"vellumdock", "1.0.0"};
  ContextPtr ctx = Context::withValue(Context::background(), kFileIDKey, "file-1");
};

TEST_F(Catalogue, GroupsInOrder) {
  std::vector<std::string> names;
  for (const auto& t : server.tools()) names.push_back(t.name);
  // Three wireflow tools, then six design-plan tools, then four session tools, in their
  // registration order.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "create_wireflow", "create_connector", "create_shape_with_text",
                       "create_design_plan", "update_design_plan", "get_design_plan", "run_design_audit",
                       "approve_design_waiver", "finalize_design_plan",
                       "begin_change_session", "end_change_session", "list_change_sessions", "rollback_changes"}));
}

// Every object schema, at any depth, has properties, and every required
// name is one of them; every property has a type or a combinator.
void checkSchema(const OrderedJson& s, const std::string& where) {
  // ASSERT_* inside a void helper returns only from this recursion level; the test continues and
  // is marked failed.
  ASSERT_TRUE(s.is_object()) << where;
  // An anyOf wrapper needs no type of its own; each alternative is checked as a full schema
  // instead.
  if (s.contains("anyOf")) {
    for (const auto& alt : s["anyOf"]) checkSchema(alt, where + ".anyOf");
    return;
  }
  ASSERT_TRUE(s.contains("type")) << where;
  if (s["type"] == "object") {
    // An object schema without properties is checked against an empty set, so any required name on
    // it fails.
    const auto& props = s.contains("properties") ? s["properties"] : OrderedJson::object();
    if (s.contains("required"))
      for (const auto& r : s["required"])
        EXPECT_TRUE(props.contains(r.get<std::string>())) << where << " requires undeclared " << r;
    for (const auto& [name, p] : props.items()) checkSchema(p, where + "." + name);
    // Only an object-valued additionalProperties is a schema; a boolean such as false is skipped.
    if (s.contains("additionalProperties") && s["additionalProperties"].is_object())
      checkSchema(s["additionalProperties"], where + ".*");
  }
  if (s["type"] == "array") {
    ASSERT_TRUE(s.contains("items")) << where;
    checkSchema(s["items"], where + "[]");
  }
}

TEST_F(Catalogue, SchemasAreWellFormed) {
  for (const auto& t : server.tools()) {
    EXPECT_EQ(t.inputSchema["type"], "object") << t.name;
    EXPECT_FALSE(t.description.empty()) << t.name;
    checkSchema(t.inputSchema, t.name);
  }
}

// sourceNodeId is allowed on screen actions but not on expectedCoverage requiredActions, which
// also reject extra properties. update_design_plan needs only planId and accepts screens as bare
// objects.
TEST_F(Catalogue, DesignPlanSchemaKeepsEvidenceOnScreensOnly) {
  auto create = server.findTool("create_design_plan");
  ASSERT_TRUE(create);
  const auto& props = create->inputSchema["properties"];
  EXPECT_EQ(create->inputSchema["required"],
            OrderedJson({"name", "sources", "navigationInventory", "expectedCoverage", "screens"}));
  const auto& screen = props["screens"]["items"];
  EXPECT_EQ(screen["required"], OrderedJson({"id", "name", "status", "actions", "stateFrames"}));
  EXPECT_TRUE(screen["properties"]["actions"]["items"]["properties"].contains("sourceNodeId"));
  const auto& required = props["expectedCoverage"]["items"]["properties"]["requiredActions"]["items"];
  EXPECT_FALSE(required["properties"].contains("sourceNodeId"));
  EXPECT_EQ(required["additionalProperties"], false);
  EXPECT_EQ(props["sources"]["required"], OrderedJson({"repository", "existingFigma", "requirements"}));

  auto update = server.findTool("update_design_plan");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->inputSchema["required"], OrderedJson({"planId"}));
  EXPECT_EQ(update->inputSchema["properties"]["screens"]["items"], OrderedJson({{"type", "object"}}));
}

TEST_F(Catalogue, CallsThroughTheServer) {
  auto begun = call("begin_change_session", {{"name", "flow"}});
  ASSERT_FALSE(begun.isError) << begun.firstText();
  // Beginning a session asks the plugin to save a version exactly once.
  EXPECT_EQ(plugin->sentOf("save_version").size(), 1u);

  // The fake's reply gives the flow node 40:1 and its backdrop 40:2; both become journalled
  // creations.
  plugin->answerData("create_wireflow", {{"id", "40:1"}, {"backdropId", "40:2"}});
  auto flow = call("create_wireflow", Json::parse(R"({
    "planId": "10:1", "name": "Checkout",
    "nodes": [{"id": "a", "kind": "start"}, {"id": "b", "kind": "end"}],
    "connections": [{"from": "a", "to": "b", "label": "GO"}]})"));
  ASSERT_FALSE(flow.isError) << flow.firstText();
  // The name "Checkout" is sent with the "Flow/" prefix added.
  EXPECT_EQ(plugin->sentOf("create_wireflow")[0].params["name"], "Flow/Checkout");

  // A string in place of an array is refused by the handler, not by the plugin.
  auto refused = call("get_design_plan", {{"screenIds", "a"}});
  EXPECT_TRUE(refused.isError);
  EXPECT_EQ(refused.firstText(), "screenIds must be an array");

  auto list = call("list_change_sessions", Json::object());
  ASSERT_FALSE(list.isError);
  // Two creations: the flow and its backdrop, both from the one create_wireflow call.
  EXPECT_EQ(Json::parse(list.firstText())["sessions"][0]["created"], 2);

  auto rolled = call("rollback_changes", Json::object());
  ASSERT_FALSE(rolled.isError) << rolled.firstText();
  EXPECT_EQ(Json::parse(rolled.firstText())["deletedCreations"], 2);
  // Rollback deletes the backdrop 40:2 before the flow 40:1, the reverse of the order they were
  // recorded in.
  EXPECT_EQ(plugin->sentOf("delete_nodes")[0].nodeIds, (std::vector<std::string>{"40:2", "40:1"}));
}

}  // namespace
}  // namespace vd::workflow
