// The simulator's answers to the tool catalogue's request types, run against
// the Document directly: what is created can be read back, changes show up
// in later reads, batches resolve references and stop where they fail, and
// unknown IDs give the plugin's errors.
#include <gtest/gtest.h>

#include <set>

#include "coord/node.hpp"
#include "mcp/server.hpp"
#include "sim/ops.hpp"
#include "catalogue/register.hpp"

using namespace vd;
using namespace vd::sim;

namespace {

// Every request in this file carries the same requestId; only the type, node IDs and params differ
// between calls.
bridge::BridgeRequest req(std::string type, std::vector<std::string> ids = {}, Json params = Json::object()) {
  bridge::BridgeRequest r;
  r.type = std::move(type);
  r.requestId = "req-000000-1";
  r.nodeIds = std::move(ids);
  r.params = std::move(params);
  return r;
}

// A fixture with the sample document: page 0:1 "Screens" holds the frame
// 1:2 "Checkout" (390×844) with the rectangle 1:3 "Card" and the text 1:4
// "Title"; page 0:2 is "Components".
class Catalogue : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each TEST_F, so every test gets a fresh registry and a fresh
  // sample document, and changes never carry over between tests.
  OpRegistry ops = defaultOps();
  Document doc = Document::sample("Shop");

  // The answer's data; a failed run is a test failure and gives null.
  Json ok(std::string type, std::vector<std::string> ids = {}, Json params = Json::object()) {
    auto out = ops.run(doc, req(type, std::move(ids), std::move(params)));
    // ADD_FAILURE is non-fatal, so a failed op is reported and the test keeps running with a null
    // answer.
    if (!out) {
      ADD_FAILURE() << type << " failed: " << out.error().message();
      return nullptr;
    }
    return *out;
  }
  // This mirrors ok(). An unexpected success is recorded as a failure and returns an empty string,
  // so an exact comparison with the expected message fails as well.
  std::string fails(std::string type, std::vector<std::string> ids = {}, Json params = Json::object()) {
    auto out = ops.run(doc, req(type, std::move(ids), std::move(params)));
    if (out) {
      ADD_FAILURE() << type << " succeeded: " << json::encode(*out);
      return "";
    }
    return out.error().message();
  }
  // Reads go straight to the document's describe and not through the op registry, so the checks do
  // not depend on the get_node op.
  Json node(const std::string& id) { return doc.describe(id); }
};

std::vector<std::string> catalogueTools() {
  coord::Node n("127.0.0.1", 0, "test");
  mcp::Server server("vellumdock", "test");
  // The twelve registration functions are called in turn with the same server and node, and the
  // server's tool list then holds every name they registered.
  for (auto group : {tools::registerDocumentReadTools, tools::registerStyleReadTools, tools::registerBatchTools,
                     tools::registerCreationTools, tools::registerScreenStateTools, tools::registerArrangementTools,
                     tools::registerModificationTools, tools::registerStyleTools, tools::registerVariableTools,
                     tools::registerComponentTools, tools::registerReactionTools, tools::registerPageTools})
    group(server, n);
  std::vector<std::string> names;
  for (const auto& t : server.tools()) names.push_back(t.name);
  return names;
}

}  // namespace

// Every tool name that the catalogue registers must map to a request type in the default ops.
TEST(SimCatalogue, EveryRelayedToolHasARequestType) {
  auto ops = defaultOps();
  auto names = catalogueTools();
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) EXPECT_TRUE(ops.has(name)) << name;
  // save_version is checked on its own, apart from the names the registered groups produce.
  EXPECT_TRUE(ops.has("save_version"));
}

TEST_F(Catalogue, CreatedNodesReadBack) {
  // An empty wantType marks an answer that is not a node, so it is not read back with get_node. A
  // null check skips the extra property checks.
  struct Case {
    std::string type;
    Json params;
    std::string wantType, wantName;
    std::function<void(const Json& node)> check;
  };
  std::vector<Case> cases = {
      {"create_frame", {{"name", "Row"}, {"parentId", "1:2"}, {"layoutMode", "HORIZONTAL"}, {"itemSpacing", 8.0}},
       "FRAME", "Row", [](const Json& n) {
         EXPECT_EQ(n["layoutMode"], "HORIZONTAL");
         EXPECT_EQ(n["itemSpacing"], 8.0);
         // parentId only decides where the new frame is placed in the tree.
         EXPECT_FALSE(n.contains("parentId"));  // the parent is the tree's, not a property
       }},
      {"create_ellipse", {{"width", 40.0}, {"height", 20.0}, {"fillColor", "#FF0000"}}, "ELLIPSE", "Ellipse",
       [](const Json& n) {
         EXPECT_EQ(n["bounds"]["width"], 40.0);
         // #FF0000 is stored in 0 to 1 channels, so FF becomes 255/255 = 1.0.
         EXPECT_EQ(n["fills"][0]["color"]["r"], 1.0);
       }},
      {"create_text", {{"text", "Pay now"}, {"fontSize", 20.0}}, "TEXT", "Pay now",
       [](const Json& n) { EXPECT_EQ(n["characters"], "Pay now"); }},
      {"import_image", {{"imageData", "iVBORw0KGgo="}, {"name", "Hero"}}, "RECTANGLE", "Hero", [](const Json& n) {
         EXPECT_EQ(n["fills"][0]["type"], "IMAGE");
         // No width is given, so the 200 comes from the import itself.
         EXPECT_EQ(n["bounds"]["width"], 200.0);
       }},
      {"import_svg", {{"svg", "<svg viewBox=\"0 0 24 12\"><path d=\"M0 0\"/></svg>"}, {"width", 48.0}}, "FRAME",
       "SVG", [](const Json& n) {
         // The viewBox is 24 by 12 and the width is 48, which is a scale of 2, so the height is 12
         // × 2 = 24.
         EXPECT_EQ(n["bounds"]["height"], 24.0);  // proportions kept
         ASSERT_EQ(n["children"].size(), 1u);
         EXPECT_EQ(n["children"][0]["type"], "VECTOR");
       }},
      {"import_svg", {{"svg", "<svg></svg>"}, {"asGroup", true}, {"name", "Icon/x"}}, "GROUP", "Icon/x", nullptr},
      {"create_section", {{"name", "Checkout flow"}, {"y", 2000.0}}, "SECTION", "Checkout flow",
       [](const Json& n) { EXPECT_EQ(n["bounds"]["x"], 0.0); }},
      {"create_variable_collection", {{"name", "Tokens"}}, "", "Tokens", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + json::encode(c.params));
    Json made = ok(c.type, {}, c.params);
    ASSERT_TRUE(made.is_object());
    ASSERT_TRUE(made["id"].is_string());
    std::string id = made["id"];
    if (c.wantType.empty()) continue;  // not a node
    Json n = ok("get_node", {id});
    EXPECT_EQ(n["type"], c.wantType);
    EXPECT_EQ(n["name"], c.wantName);
    if (c.check) c.check(n);
  }
  // Two creations never share an ID.
  EXPECT_NE(ok("create_rectangle")["id"], ok("create_rectangle")["id"]);
}

TEST_F(Catalogue, SectionsKeepOutOfEachOther) {
  // A is placed at x 0 with width 500. B is given no position, so it is placed after A.
  Json a = ok("create_section", {}, {{"name", "A"}, {"width", 500.0}});
  Json b = ok("create_section", {}, {{"name", "B"}});
  EXPECT_EQ(node(b["id"])["x"], 620.0);  // after A with a 120 gutter
  // C at x 100 would overlap A, which spans 0 to 500 in the same row.
  std::string err = fails("create_section", {}, {{"name", "C"}, {"x", 100.0}});
  EXPECT_NE(err.find("lands inside section \"A\""), std::string::npos) << err;
  // 1940 is B's x of 620 plus its width plus the 120 gutter, which puts B's default width at 1200.
  EXPECT_NE(err.find("next free x in this row is 1940"), std::string::npos) << err;
  // Another row is free.
  Json c = ok("create_section", {}, {{"name", "C"}, {"x", 100.0}, {"y", 5000.0}});
  EXPECT_EQ(node(c["id"])["x"], 100.0);
}

TEST_F(Catalogue, ChangesShowInLaterReads) {
  // A second text and an auto-layout frame to move things into.
  std::string text2 = ok("create_text", {}, {{"text", "Total"}, {"parentId", "1:2"}})["id"];
  std::string row = ok("create_frame", {}, {{"name", "Row"}, {"x", 10.0}, {"y", 20.0}})["id"];
  struct Case {
    std::string type;
    std::vector<std::string> ids;
    Json params;
    std::string nodeId;
    std::function<void(const Json& node)> check;
  };
  // The cases run in order on one document, and each builds on the ones before. For example,
  // find_replace_text expects the "Review order" that set_text wrote.
  std::vector<Case> cases = {
      {"set_text", {"1:4"}, {{"text", "Review order"}}, "1:4", [](const Json& n) {
         EXPECT_EQ(n["characters"], "Review order");
         // "Review order" has 12 characters, and 12 × 24 × 0.6 = 172.8.
         EXPECT_DOUBLE_EQ(n["width"].get<double>(), 0.6 * 24 * 12);  // the box hugs the new text
       }},
      {"set_text_properties", {"1:4"}, {{"fontFamily", "Roboto"}, {"width", 300.0}}, "1:4", [](const Json& n) {
         EXPECT_EQ(n["fontName"]["family"], "Roboto");
         EXPECT_EQ(n["textAutoResize"], "HEIGHT");  // a width fixes the width; the height follows the text
       }},
      {"set_text_properties", {"1:4"}, {{"height", 40.0}}, "1:4", [](const Json& n) {
         EXPECT_EQ(n["textAutoResize"], "NONE");  // a height fixes the box
       }},
      {"set_fills", {"1:3", "1:4"}, {{"color", "#00FF00"}}, "1:4", [](const Json& n) {
         EXPECT_EQ(n["fills"][0]["color"]["g"], 1.0);  // every target, not just the first
       }},
      {"set_strokes", {"1:3"}, {{"color", "#000000"}, {"strokeWeight", 2.0}}, "1:3",
       [](const Json& n) { EXPECT_EQ(n["strokeWeight"], 2.0); }},
      {"move_nodes", {"1:3"}, {{"x", 50.0}, {"y", 60.0}}, "1:3", [](const Json& n) {
         EXPECT_EQ(n["bounds"]["x"], 50.0);  // the frame sits at 0,0: page and parent agree
       }},
      {"move_nodes", {row}, {{"x", 5.0}, {"space", "parent"}}, row, [](const Json& n) {
         EXPECT_EQ(n["x"], 5.0);
         EXPECT_EQ(n["y"], 20.0);  // y untouched
       }},
      {"resize_nodes", {"1:3", "1:2"}, {{"width", 120.0}}, "1:3", [](const Json& n) {
         EXPECT_EQ(n["bounds"]["width"], 120.0);
         EXPECT_EQ(n["bounds"]["height"], 200.0);
       }},
      {"rename_node", {"1:3"}, {{"name", "Cards/Summary"}}, "1:3", [](const Json& n) { EXPECT_EQ(n["name"], "Cards/Summary"); }},
      {"set_opacity", {"1:3"}, {{"opacity", 0.5}}, "1:3", [](const Json& n) { EXPECT_EQ(n["opacity"], 0.5); }},
      {"set_corner_radius", {"1:3"}, {{"topLeftRadius", 4.0}}, "1:3", [](const Json& n) {
         EXPECT_EQ(n["topLeftRadius"], 4.0);
         // 12 is the card's uniform radius from the sample, and it stays on the other corners.
         EXPECT_EQ(n["cornerRadius"], 12);  // the others stay
       }},
      {"set_auto_layout", {"1:2"}, {{"nodeId", "1:2"}, {"layoutMode", "VERTICAL"}, {"paddingTop", 16.0}}, "1:2",
       [](const Json& n) {
         EXPECT_EQ(n["layoutMode"], "VERTICAL");
         EXPECT_EQ(n["paddingTop"], 16.0);
         EXPECT_FALSE(n.contains("nodeId"));
       }},
      {"set_layout_sizing", {"1:3"}, {{"horizontal", "FILL"}}, "1:3",
       [](const Json& n) { EXPECT_EQ(n["layoutSizingHorizontal"], "FILL"); }},
      {"set_visible", {"1:3"}, {{"visible", false}}, "1:3", [](const Json& n) { EXPECT_EQ(n["visible"], false); }},
      {"lock_nodes", {"1:3"}, {}, "1:3", [](const Json& n) { EXPECT_EQ(n["locked"], true); }},
      {"unlock_nodes", {"1:3"}, {}, "1:3", [](const Json& n) { EXPECT_EQ(n["locked"], false); }},
      {"rotate_nodes", {"1:3"}, {{"rotation", 45.0}}, "1:3", [](const Json& n) { EXPECT_EQ(n["rotation"], 45.0); }},
      {"rotate_nodes", {"1:3"}, {{"rotation", 270.0}}, "1:3", [](const Json& n) { EXPECT_EQ(n["rotation"], -90.0); }},
      {"rotate_nodes", {"1:3"}, {{"rotation", -540.0}}, "1:3", [](const Json& n) { EXPECT_EQ(n["rotation"], 180.0); }},
      {"set_blend_mode", {"1:3"}, {{"blendMode", "MULTIPLY"}}, "1:3", [](const Json& n) { EXPECT_EQ(n["blendMode"], "MULTIPLY"); }},
      {"set_constraints", {"1:3"}, {{"vertical", "STRETCH"}}, "1:3", [](const Json& n) {
         EXPECT_EQ(n["constraints"]["vertical"], "STRETCH");
         // Setting only the vertical constraint leaves the horizontal one at MIN.
         EXPECT_EQ(n["constraints"]["horizontal"], "MIN");
       }},
      {"reorder_nodes", {"1:3"}, {{"order", "bringToFront"}}, "1:2", [&](const Json& n) {
         EXPECT_EQ(n["children"].back()["id"], "1:3");
       }},
      {"reorder_nodes", {"1:3"}, {{"order", "sendToBack"}}, "1:2", [](const Json& n) {
         EXPECT_EQ(n["children"].front()["id"], "1:3");
       }},
      {"batch_rename_nodes", {"1:4", text2}, {{"prefix", "Label/"}}, text2,
       [](const Json& n) { EXPECT_EQ(n["name"], "Label/Total"); }},
      {"batch_rename_nodes", {"1:4"}, {{"find", "^label/(\\w+)"}, {"replace", "T-$1"}, {"useRegex", true}, {"regexFlags", "i"}},
       "1:4", [](const Json& n) { EXPECT_EQ(n["name"], "T-Title"); }},
      {"find_replace_text", {"1:2"}, {{"find", "order"}, {"replace", "basket"}}, "1:4",
       [](const Json& n) { EXPECT_EQ(n["characters"], "Review basket"); }},
      {"find_replace_text", {"1:4", text2}, {{"find", "T"}, {"replace", "t"}}, text2,
       [](const Json& n) { EXPECT_EQ(n["characters"], "total"); }},  // every root as sent
      {"set_effects", {"1:3"}, {{"effects", Json::array({{{"type", "DROP_SHADOW"}, {"color", "#000000"}, {"opacity", 0.5}}})}},
       "1:3", [](const Json& n) {
         EXPECT_EQ(n["effects"][0]["offset"]["y"], 4);
         EXPECT_EQ(n["effects"][0]["color"]["a"], 0.5);
       }},
      {"reparent_nodes", {text2}, {{"parentId", row}}, row, [&](const Json& n) {
         ASSERT_EQ(n["children"].size(), 1u);
         // The text keeps its place on the canvas: it was at 0,0 of the
         // frame at 0,0; the new parent sits at 5,20.
         EXPECT_EQ(n["children"][0]["x"], -5.0);
         EXPECT_EQ(n["children"][0]["y"], -20.0);
       }},
  };
  // Every case in this table has a check, so c.check is called without a null test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + json::encode(c.params));
    ok(c.type, c.ids, c.params);
    c.check(node(c.nodeId));
  }
}

TEST_F(Catalogue, CloneCopiesTheSubtreeWithNewIds) {
  size_t before = doc.size();
  Json copy = ok("clone_node", {"1:2"}, {{"x", 500.0}});
  std::string id = copy["id"];
  EXPECT_NE(id, "1:2");
  // The document grows by three nodes, the frame and its two children, so the whole subtree was
  // copied.
  EXPECT_EQ(doc.size(), before + 3);
  Json n = node(id);
  EXPECT_EQ(n["x"], 500.0);
  ASSERT_EQ(n["children"].size(), 2u);
  // The second child is the copy of the sample's text 1:4, which reads "Checkout" on a fresh
  // fixture.
  EXPECT_EQ(n["children"][1]["characters"], "Checkout");
  EXPECT_NE(n["children"][1]["id"], "1:4");
  // Changing the copy leaves the source alone.
  ok("set_text", {n["children"][1]["id"]}, {{"text", "Copy"}});
  EXPECT_EQ(node("1:4")["characters"], "Checkout");
}

TEST_F(Catalogue, PluginErrors) {
  // A rectangle inside a HORIZONTAL auto-layout frame is set up for the per-node move failure at
  // the end of this test.
  std::string autoFrame = ok("create_frame", {}, {{"layoutMode", "HORIZONTAL"}})["id"];
  std::string child = ok("create_rectangle", {}, {{"parentId", autoFrame}})["id"];
  struct Case {
    std::string type;
    std::vector<std::string> ids;
    Json params;
    std::string want;  // the whole message, or a part of it after "~"
  };
  std::vector<Case> cases = {
      {"set_text", {"1:99"}, {{"text", "x"}}, "Node not found: 1:99"},
      {"set_text", {"1:3"}, {{"text", "x"}}, "Node 1:3 is a RECTANGLE, not a TEXT node"},
      {"move_nodes", {"1:3", "1:99"}, {{"x", 1.0}}, "Node not found: 1:99"},
      {"resize_nodes", {"1:98"}, {{"width", 1.0}}, "Node not found: 1:98"},
      {"resize_nodes", {"1:3"}, {}, "width or height is required"},
      {"clone_node", {"1:99"}, {}, "Node not found: 1:99"},
      {"reparent_nodes", {"1:3"}, {{"parentId", "1:99"}}, "Node not found: 1:99"},
      {"reparent_nodes", {"1:2"}, {{"parentId", "1:3"}}, "Node 1:3 is a RECTANGLE and cannot hold children"},
      {"reparent_nodes", {"1:2"}, {{"parentId", "1:2"}}, "Cannot move node 1:2 into itself"},
      {"set_layout_sizing", {"1:3"}, {{"horizontal", "FILL"}}, "FILL requires an auto-layout parent: node 1:3"},
      {"set_blend_mode", {"1:3"}, {{"blendMode", "GLOW"}}, "~blendMode must be one of NORMAL"},
      {"reorder_nodes", {"1:3"}, {{"order", ""}}, "order is required"},
      {"set_opacity", {"1:3"}, {{"opacity", 2.0}}, "opacity must be between 0 and 1"},
      {"get_reactions", {"5:5"}, {}, "Node not found: 5:5"},
      {"search_nodes", {}, {{"query", "x"}, {"nodeId", "1:99"}}, "Node not found: 1:99"},
      {"scan_nodes_by_types", {}, {{"nodeId", "1:2"}, {"types", nullptr}}, "types must be a non-empty array of node types"},
      {"get_design_context", {"1:2", "1:99"}, {}, "Node not found: 1:99"},
      {"get_design_context", {"1:2"}, {{"diffAgainst", "1:77"}}, "Node not found: 1:77"},
      {"create_component", {"1:3"}, {}, "Node 1:3 is a RECTANGLE, not a FRAME"},
      {"create_instance", {}, {{"componentId", "1:2"}}, "Node 1:2 is a FRAME, not a COMPONENT or COMPONENT_SET"},
      {"create_frame", {}, {{"parentId", "1:99"}}, "Node not found: 1:99"},
      {"import_svg", {}, {{"svg", "<div/>"}}, "~Invalid SVG"},
      {"import_image", {}, {{"imageData", "not base64!"}}, "imageData is not valid base64"},
      {"apply_style_to_node", {"1:3"}, {{"styleId", "S:404"}}, "Style not found: S:404"},
      {"set_effects", {"1:3"}, {{"effects", Json::array({{{"type", "GLOW"}}})}}, "~effects[0].type must be"},
      {"set_effects", {"1:3"}, {{"effects", Json::array({{{"type", "LAYER_BLUR"}, {"radius", -1.0}}})}},
       "effects[0].radius must be at least 0"},
      {"set_fills", {"1:3"}, {{"color", "#000000"}, {"mode", "over"}}, "mode must be replace or append, got: over"},
      {"set_fills", {"1:3"}, {{"color", "#000000"}, {"opacity", 1.5}}, "opacity must be between 0 and 1"},
      {"set_strokes", {"1:3"}, {{"color", "#000000"}, {"strokeWeight", -1.0}}, "strokeWeight must be zero or more"},
      {"set_corner_radius", {"1:4"}, {{"cornerRadius", 4.0}}, "Node 1:4 (TEXT) has no corner radius"},
      {"set_constraints", {"1:3"}, {}, "~horizontal or vertical is required"},
      {"set_auto_layout", {"1:2"}, {{"nodeId", "1:2"}}, "~Give at least one auto-layout setting"},
      {"set_auto_layout", {"1:2"}, {{"nodeId", "1:2"}, {"layoutMode", "VERTICAL"}, {"layoutWrap", "WRAP"}},
       "layoutWrap WRAP needs layoutMode HORIZONTAL (node 1:2 is VERTICAL)"},
      {"set_auto_layout", {"1:2"}, {{"nodeId", "1:2"}, {"layoutMode", "HORIZONTAL"}, {"counterAxisSpacing", 4.0}},
       "~counterAxisSpacing applies only when layoutWrap is WRAP"},
      {"set_auto_layout", {"1:2"}, {{"nodeId", "1:2"}, {"primaryAxisAlignItems", "START"}}, "~got: START"},
      {"create_variable", {}, {{"name", "x"}, {"collectionId", "VariableCollectionId:9:9"}, {"type", "FLOAT"}},
       "Variable collection not found: VariableCollectionId:9:9"},
      {"delete_variable", {}, {}, "variableId or collectionId is required"},
      {"delete_variable", {}, {{"variableId", "VariableID:1:1"}, {"collectionId", "VariableCollectionId:1:2"}},
       "Provide exactly one of variableId or collectionId, not both"},
      {"delete_variable", {}, {{"variableId", "VariableID:1:1"}}, "Variable not found: VariableID:1:1"},
      {"navigate_to_page", {}, {{"pageName", "Nowhere"}}, "Page not found: Nowhere"},
      {"group_nodes", {"1:3"}, {}, "group_nodes needs at least 2 nodes"},
      {"group_nodes", {"1:3", "1:2"}, {}, "All nodes must share the same parent"},
      {"ungroup_nodes", {"1:3"}, {}, "Node 1:3 is a RECTANGLE, not a GROUP"},
      {"set_reactions", {"1:3"}, {{"reactions", Json::array({{{"trigger", {{"type", "ON_CLICK"}}}, {"actions", Json::array({{{"type", "NODE"}, {"destinationId", "1:99"}}})}}})}},
       "Node not found: 1:99"},
      {"set_reactions", {"1:3"}, {{"reactions", Json::array({{{"trigger", {{"type", "ON_CLICK"}}}, {"actions", Json::array()}}})}},
       "reactions[0].actions must be a non-empty array"},
      {"remove_reactions", {"1:3"}, {{"indices", Json::array({0.0})}}, "Reaction index 0.0 out of range (node has 0 reactions)"},
      {"arrange_frames", {}, {{"mode", "diagonal"}}, "mode must be detect, grid, row, or column (got diagonal)"},
      {"arrange_frames", {"1:2", "1:3"}, {}, "~Only siblings can be arranged"},
      {"create_screen_state", {}, {{"hostFrameId", "1:2"}, {"stateNodeId", "1:3"}}, "scrim is required (true or false)"},
      {"create_screen_state", {}, {{"hostFrameId", "1:3"}, {"stateNodeId", "1:2"}, {"scrim", false}}, "hostFrameId 1:3 is a RECTANGLE, not a FRAME"},
      {"apply_ops", {}, {{"parentId", "1:99"}, {"ops", Json::array({{{"op", "create_frame"}}})}}, "Node not found: 1:99"},
      {"apply_ops", {}, {{"parentId", "1:2"}, {"ops", Json::array()}}, "ops is required and must not be empty"},
  };
  // A want that starts with "~" is matched as a substring after the "~" is dropped; any other want
  // must equal the whole message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + json::encode(c.params));
    std::string got = fails(c.type, c.ids, c.params);
    if (c.want.starts_with("~")) EXPECT_NE(got.find(c.want.substr(1)), std::string::npos) << got;
    else EXPECT_EQ(got, c.want);
  }
  // Moving inside an auto-layout parent fails for that node only.
  Json moved = ok("move_nodes", {child, "1:3"}, {{"x", 1.0}});
  EXPECT_EQ(moved["moved"], 1);
  EXPECT_NE(moved["results"][0]["error"].get<std::string>().find("auto-layout"), std::string::npos);
}

TEST_F(Catalogue, BatchResolvesReferencesAndReportsCreated) {
  // The wire form of the server: {op, as, nodeIds, params}.
  Json ops = Json::array({
      {{"op", "create_frame"}, {"as", "card"}, {"params", {{"parentId", "1:2"}, {"name", "Card"}, {"layoutMode", "VERTICAL"}}}},
      {{"op", "create_text"}, {"as", "title"}, {"params", {{"parentId", "@card"}, {"text", "Order"}}}},
      {{"op", "set_fills"}, {"nodeIds", {"@card"}}, {"params", {{"color", "#FFFFFF"}}}},
      {{"op", "create_text"}, {"params", {{"parentId", "@card"}, {"text", "2 items"}}}},
      {{"op", "set_reactions"}, {"nodeIds", {"@title"}},
       {"params", {{"reactions", Json::array({{{"trigger", {{"type", "ON_CLICK"}}},
                                              {"actions", Json::array({{{"type", "NODE"}, {"destinationId", "@card"}, {"navigation", "NAVIGATE"}}})}}})}}}},
  });
  // Each op here names its own parentId. References such as @card resolve to IDs made earlier in
  // the same batch, including inside nodeIds and inside nested reaction actions.
  Json out = ok("apply_ops", {}, {{"parentId", "1:2"}, {"ops", ops}});
  // created has one entry per op, in op order, with null for each op that creates no node.
  ASSERT_EQ(out["created"].size(), 5u);
  EXPECT_EQ(out["ok"], true);
  std::string card = out["created"][0], title = out["created"][1];
  EXPECT_TRUE(out["created"][2].is_null());  // set_fills creates nothing
  EXPECT_TRUE(out["created"][3].is_string());
  EXPECT_TRUE(out["created"][4].is_null());
  Json c = node(card);
  EXPECT_EQ(c["fills"][0]["color"]["g"], 1.0);
  ASSERT_EQ(c["children"].size(), 2u);
  // The first child of the card is the text created as title, so the parent reference resolved to
  // the new card.
  EXPECT_EQ(c["children"][0]["id"], title);
  EXPECT_EQ(node(title)["reactions"][0]["actions"][0]["destinationId"], card);
  // names maps each "as" label to the ID that it resolved to.
  EXPECT_EQ(out["names"]["card"], card);
}

TEST_F(Catalogue, BatchStopsAtTheFirstFailureUnlessToldToGoOn) {
  // Op 1 fails because a frame is not text, op 2 depends on the frame from op 0, and op 3 refers
  // to a name that was never declared.
  auto batch = [](bool goOn) {
    Json ops = Json::array({
        {{"op", "create_frame"}, {"as", "a"}, {"params", {{"parentId", "1:2"}}}},
        {{"op", "set_text"}, {"nodeIds", {"@a"}}, {"params", {{"text", "x"}}}},  // a frame is not text
        {{"op", "create_rectangle"}, {"params", {{"parentId", "@a"}}}},
        {{"op", "create_text"}, {"params", {{"parentId", "@nobody"}, {"text", "x"}}}},
    });
    Json p = {{"parentId", "1:2"}, {"ops", ops}};
    if (goOn) p["continueOnError"] = true;
    return p;
  };
  size_t before = doc.size();
  // Without continueOnError the failed batch is still returned as a normal answer, with ok false
  // instead of an op error.
  Json stopped = ok("apply_ops", {}, batch(false));
  EXPECT_EQ(stopped["ok"], false);
  EXPECT_EQ(stopped["failedIndex"], 1);
  ASSERT_EQ(stopped["created"].size(), 2u);  // the ops that ran, the failing one included
  EXPECT_TRUE(stopped["created"][0].is_string());
  EXPECT_TRUE(stopped["created"][1].is_null());
  EXPECT_EQ(stopped["error"], "ops[1] (set_text) failed: Node " + stopped["created"][0].get<std::string>() +
                                  " is a FRAME, not a TEXT node");
  // Only the frame from op 0 remains, and it is not rolled back.
  EXPECT_EQ(doc.size(), before + 1);  // nothing after the failure ran

  // With continueOnError the rectangle is created inside @a, and op 3 fails on its reference.
  // errors lists ops 1 and 3, and applied counts ops 0 and 2.
  Json onward = ok("apply_ops", {}, batch(true));
  ASSERT_EQ(onward["created"].size(), 4u);
  EXPECT_TRUE(onward["created"][2].is_string());
  EXPECT_TRUE(onward["created"][3].is_null());
  ASSERT_EQ(onward["errors"].size(), 2u);
  EXPECT_EQ(onward["errors"][1]["index"], 3);
  EXPECT_NE(onward["errors"][1]["error"].get<std::string>().find("Unknown reference @nobody"), std::string::npos);
  EXPECT_EQ(onward["applied"], 2);

  // A nested apply_ops is reported per op in errors, while the outer call still succeeds.
  Json nested = ok("apply_ops", {}, {{"parentId", "1:2"}, {"ops", Json::array({{{"op", "apply_ops"}}})}});
  EXPECT_EQ(nested["errors"][0]["error"], "apply_ops cannot contain apply_ops");
}

TEST_F(Catalogue, DesignContext) {
  // Depth, detail and the preview's form.
  Json ctx = ok("get_design_context", {"1:2"}, {{"depth", 1.0}, {"detail", "minimal"}});
  ASSERT_EQ(ctx["context"].size(), 1u);
  Json root = ctx["context"][0];
  EXPECT_EQ(root["id"], "1:2");
  EXPECT_EQ(root["children"].size(), 2u);
  EXPECT_FALSE(root["children"][0].contains("cornerRadius"));  // minimal
  // With the default detail the card's radius of 12 is included.
  Json compact = ok("get_design_context", {"1:2"})["context"][0];
  EXPECT_EQ(compact["children"][0]["cornerRadius"], 12);
  // At depth 0 with preview the root has bounds but no children.
  Json preview = ok("get_design_context", {"1:2"}, {{"depth", 0}, {"preview", true}, {"detail", "minimal"}})["context"][0];
  EXPECT_EQ(preview["bounds"]["width"], 390);
  EXPECT_FALSE(preview.contains("children"));
  // Without node IDs: the current page.
  EXPECT_EQ(ok("get_design_context")["context"][0]["id"], doc.currentPage());
  // A repeated ID is one root.
  EXPECT_EQ(ok("get_design_context", {"1:3", "1:3"})["context"].size(), 1u);

  // A state of the screen against its base: one text changed, one layer added.
  std::string state = ok("clone_node", {"1:2"}, {{"x", 600.0}})["id"];
  std::string stateText = node(state)["children"][1]["id"];
  ok("set_text", {stateText}, {{"text", "Paid"}});
  ok("create_rectangle", {}, {{"parentId", state}, {"name", "Toast"}});
  Json diff = ok("get_design_context", {state}, {{"diffAgainst", "1:2"}})["context"][0];
  EXPECT_EQ(diff["diffBase"], "1:2");
  std::map<std::string, Json> byType;
  // The changes are indexed by their type, which assumes at most one change of each type, as the
  // size check enforces.
  for (const auto& ch : diff["changes"]) byType[ch["type"]] = ch;
  ASSERT_EQ(diff["changes"].size(), 2u) << json::encode(diff);
  EXPECT_EQ(byType["changed"]["fields"]["characters"], "Paid");
  EXPECT_EQ(byType["added"]["node"]["name"], "Toast");
  // An unrelated screen is read whole, still naming its base.
  std::string other = ok("create_frame", {}, {{"name", "Other"}})["id"];
  ok("create_text", {}, {{"parentId", other}, {"text", "Elsewhere"}});
  // A frame that is not derived from 1:2 is marked unrelated and returned in full.
  Json unrelated = ok("get_design_context", {other}, {{"diffAgainst", "1:2"}})["context"][0];
  EXPECT_EQ(unrelated["diff"], "unrelated");
  EXPECT_EQ(unrelated["diffBase"], "1:2");
  EXPECT_EQ(unrelated["children"].size(), 1u);
}

TEST_F(Catalogue, SearchesAndScans) {
  for (int i = 0; i < 3; ++i) ok("create_text", {}, {{"parentId", "1:2"}, {"text", "Line " + std::to_string(i)}});
  struct Case {
    std::string type;
    Json params;
    size_t count, total;
    bool truncated;
  };
  // count is the number of nodes returned, and total is the number found. truncated is present
  // only when the limit cut the list, as when 3 were found and limit 2 returned 2.
  std::vector<Case> cases = {
      {"search_nodes", {{"query", "LINE"}}, 3, 3, false},
      {"search_nodes", {{"query", "line"}, {"limit", 2.0}}, 2, 3, true},
      {"search_nodes", {{"query", "c"}, {"types", {"FRAME"}}}, 1, 1, false},
      {"search_nodes", {{"query", "Title"}, {"nodeId", "1:3"}}, 0, 0, false},
      {"scan_text_nodes", {{"nodeId", "1:2"}}, 4, 4, false},
      {"scan_text_nodes", {{"nodeId", "1:2"}, {"limit", 1.0}}, 1, 4, true},
      {"scan_nodes_by_types", {{"nodeId", "0:1"}, {"types", {"RECTANGLE", "FRAME"}}}, 2, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + json::encode(c.params));
    Json out = ok(c.type, {}, c.params);
    EXPECT_EQ(out["nodes"].size(), c.count);
    EXPECT_EQ(out["total"], c.total);
    EXPECT_EQ(out.contains("truncated"), c.truncated);
  }
  Json fonts = ok("get_fonts");
  EXPECT_EQ(fonts["fonts"][0]["family"], "Inter");
  // At this point there are four text nodes, the title and the three lines, which matches the
  // count.
  EXPECT_EQ(fonts["fonts"][0]["count"], 4);
}

TEST_F(Catalogue, StylesAndVariables) {
  std::string paint = ok("create_paint_style", {}, {{"name", "Brand/Primary"}, {"color", "#FF5733"}})["id"];
  std::string text = ok("create_text_style", {}, {{"name", "Heading/H1"}, {"fontSize", 32.0}})["id"];
  ok("create_effect_style", {}, {{"name", "Shadow/Soft"}});
  ok("create_grid_style", {}, {{"name", "Grid/12"}, {"pattern", "COLUMNS"}});
  Json styles = ok("get_styles");
  EXPECT_EQ(styles["paint"][0]["name"], "Brand/Primary");
  EXPECT_EQ(styles["text"][0]["fontSize"], 32.0);
  EXPECT_EQ(styles["effect"].size(), 1u);
  EXPECT_EQ(styles["grid"][0]["layoutGrids"][0]["count"], 12);

  // With target stroke the paint style is recorded as the stroke style and not as the fill.
  ok("apply_style_to_node", {"1:3"}, {{"styleId", paint}, {"target", "stroke"}});
  EXPECT_EQ(node("1:3")["strokeStyleId"], paint);
  // Applying a text style copies its size of 32 onto the text.
  ok("apply_style_to_node", {"1:4"}, {{"styleId", text}});
  EXPECT_EQ(node("1:4")["fontSize"], 32.0);
  // A text style on a rectangle is refused, with a message naming both types.
  EXPECT_EQ(fails("apply_style_to_node", {"1:3"}, {{"styleId", text}}), "Text styles apply to TEXT nodes; node 1:3 is a RECTANGLE");
  ok("update_paint_style", {}, {{"styleId", paint}, {"color", "#00FF00"}});
  EXPECT_EQ(ok("get_styles")["paint"][0]["color"], "#00FF00");
  // update_paint_style refuses a text style ID.
  EXPECT_NE(fails("update_paint_style", {}, {{"styleId", text}, {"name", "x"}}).find("only paint styles"), std::string::npos);

  Json col = ok("create_variable_collection", {}, {{"name", "Theme"}, {"initialModeName", "Light"}});
  // The collection starts with the one mode named by initialModeName.
  std::string cid = col["id"], light = col["modes"][0]["modeId"];
  std::string dark = ok("add_variable_mode", {}, {{"collectionId", cid}, {"modeName", "Dark"}})["modeId"];
  std::string bg = ok("create_variable", {}, {{"name", "color/bg"}, {"collectionId", cid}, {"type", "COLOR"}, {"value", "#FFFFFF"}})["id"];
  // The FLOAT value "16" is accepted as a string that holds a number, while "wide" is refused
  // below.
  std::string gap = ok("create_variable", {}, {{"name", "space/md"}, {"collectionId", cid}, {"type", "FLOAT"}, {"value", "16"}})["id"];
  ok("set_variable_value", {}, {{"variableId", bg}, {"modeId", dark}, {"value", "#000000"}});
  // Variable names must be unique within a collection.
  EXPECT_NE(fails("create_variable", {}, {{"name", "color/bg"}, {"collectionId", cid}, {"type", "COLOR"}}).find("already exists"), std::string::npos);
  EXPECT_NE(fails("set_variable_value", {}, {{"variableId", gap}, {"modeId", light}, {"value", "wide"}}).find("FLOAT value must be a number"), std::string::npos);

  Json defs = ok("get_variable_defs");
  ASSERT_EQ(defs["variables"].size(), 2u);
  EXPECT_EQ(defs["collections"][0]["modes"].size(), 2u);
  for (const auto& v : defs["variables"])
    if (v["id"] == bg) {
      // valuesByMode is keyed by mode ID, and the Dark value #000000 has a red channel of 0.
      EXPECT_EQ(v["valuesByMode"][dark]["r"], 0.0);
    }

  // Binding copies the variable's value of 16 into the radius and records the binding under
  // boundVariables.
  ok("bind_variable_to_node", {"1:3"}, {{"variableId", gap}, {"field", "cornerRadius"}});
  EXPECT_EQ(node("1:3")["cornerRadius"], 16.0);
  EXPECT_EQ(node("1:3")["boundVariables"]["cornerRadius"]["id"], gap);
  // A COLOR variable cannot be bound to a numeric field such as opacity.
  EXPECT_EQ(fails("bind_variable_to_node", {"1:3"}, {{"variableId", bg}, {"field", "opacity"}}),
            "field opacity cannot be bound to a COLOR variable");

  // The variable color/bg becomes --color-bg. The Dark mode's values go in a .dark block, and the
  // paint style Brand/Primary shows its updated colour.
  std::string css = ok("export_tokens", {}, {{"format", "css"}})["content"];
  EXPECT_NE(css.find("--color-bg: #FFFFFF;"), std::string::npos) << css;
  EXPECT_NE(css.find(".dark {\n  --color-bg: #000000;"), std::string::npos) << css;
  EXPECT_NE(css.find("--brand-primary: #00FF00;"), std::string::npos) << css;
  std::string shadcn = ok("export_tokens", {}, {{"format", "shadcn"}})["content"];
  // For shadcn, #FFFFFF is written as bare HSL components, "0 0% 100%".
  EXPECT_NE(shadcn.find("--color-bg: 0 0% 100%;"), std::string::npos) << shadcn;
  // With no format the answer is a token tree keyed by collection name, then variable name, then
  // mode name.
  EXPECT_EQ(ok("export_tokens")["tokens"]["variables"]["Theme"]["space/md"]["Light"], 16.0);

  ok("delete_style", {}, {{"styleId", paint}});
  EXPECT_EQ(ok("get_styles")["paint"].size(), 0u);
  // Deleting the collection also removes the variables in it.
  ok("delete_variable", {}, {{"collectionId", cid}});
  EXPECT_EQ(ok("get_variable_defs")["variables"].size(), 0u);
}

TEST_F(Catalogue, ComponentsVariantsAndInstances) {
  // The second page is "Components", as the pageName check below confirms.
  std::string page = doc.pages()[1];
  std::string a = ok("create_frame", {}, {{"parentId", page}, {"name", "State=Default"}, {"width", 120.0}})["id"];
  ok("create_text", {}, {{"parentId", a}, {"text", "Buy"}});
  std::string b = ok("create_frame", {}, {{"parentId", page}, {"name", "State=Hover"}})["id"];
  ok("create_component", {a});
  ok("create_component", {b});
  std::string set = ok("combine_as_variants", {a, b}, {{"name", "Button"}})["id"];
  Json comps = ok("get_local_components")["components"];
  // Only the set is listed, and its variants appear inside it.
  ASSERT_EQ(comps.size(), 1u);  // the set; its variants are listed inside it
  EXPECT_EQ(comps[0]["type"], "COMPONENT_SET");
  EXPECT_EQ(comps[0]["variantGroupProperties"]["State"]["values"], Json({"Default", "Hover"}));
  EXPECT_EQ(comps[0]["pageName"], "Components");

  Json inst = ok("create_instance", {}, {{"componentId", set}, {"parentId", "1:2"}, {"variantProperties", {{"State", "Default"}}}});
  std::string id = inst["id"];
  // State=Default on the set resolves to the variant a.
  EXPECT_EQ(inst["mainComponentId"], a);
  EXPECT_EQ(inst["name"], "Button");  // an instance of a variant is named after its set
  // A variant given with variantProperties stands for its set.
  Json sibling = ok("create_instance", {}, {{"componentId", b}, {"parentId", "1:2"}, {"variantProperties", {{"State", "Default"}}}});
  // b is a variant of the set, so State=Default picks its sibling a.
  EXPECT_EQ(sibling["mainComponentId"], a);
  ok("delete_nodes", {sibling["id"].get<std::string>()});
  // The instance carries a copy of a's "Buy" text, and deleting the other instance leaves it
  // untouched.
  EXPECT_EQ(node(id)["children"][0]["characters"], "Buy");
  EXPECT_EQ(fails("create_instance", {}, {{"componentId", set}, {"variantProperties", {{"State", "Pressed"}}}}),
            "No variant of Button matches State=Pressed");
  // Switching the variant to Hover changes the main component to b.
  ok("set_instance_properties", {id}, {{"variantProperties", {{"State", "Hover"}}}});
  EXPECT_EQ(node(id)["mainComponentId"], b);
  EXPECT_EQ(node(id).contains("children"), false);  // the Hover variant is empty
  ok("swap_component", {id}, {{"componentId", a}});
  EXPECT_EQ(node(id)["mainComponentId"], a);
  // Dedupe: the instance refers to a definition collected once.
  Json ctx = ok("get_design_context", {"1:2"}, {{"dedupeComponents", true}});
  // With dedupeComponents, the definition of a is collected once under componentDefs.
  EXPECT_TRUE(ctx["componentDefs"].contains(a));
  ok("detach_instance", {id});
  // Detaching turns the instance into a plain FRAME with no main component.
  EXPECT_EQ(node(id)["type"], "FRAME");
  EXPECT_FALSE(node(id).contains("mainComponentId"));

  // Groups: children move in and out with their canvas positions.
  std::string g = ok("group_nodes", {"1:3", "1:4"}, {{"name", "Block"}})["id"];
  EXPECT_EQ(node(g)["bounds"]["x"], 16);
  EXPECT_EQ(node("1:3")["x"], 0.0);
  ok("ungroup_nodes", {g});
  EXPECT_EQ(node("1:3")["x"], 16.0);
  // After ungrouping, 1:3 has its canvas x of 16 again, the tree parent is 1:2 once more, and the
  // group node is gone.
  EXPECT_FALSE(node("1:3").contains("parentId"));
  EXPECT_TRUE(doc.find(g) == nullptr);
  EXPECT_EQ(doc.find("1:3")->parentId, "1:2");
}

TEST_F(Catalogue, PagesAndTheCanonicalDocument) {
  // Index 0 puts the new page first.
  Json added = ok("add_page", {}, {{"name", "Scratch"}, {"index", 0.0}});
  EXPECT_EQ(doc.pages()[0], added["id"]);
  ok("rename_page", {}, {{"pageName", "Scratch"}, {"newName", "Notes"}});
  ok("navigate_to_page", {}, {{"pageName", "Notes"}});
  EXPECT_EQ(doc.currentPage(), added["id"]);

  // Turns the document into the three canonical pages. The frame 1:2 survives, and the current
  // page becomes the third one.
  Json setup = ok("setup_design_document");
  std::vector<std::string> names;
  for (const auto& p : setup["pages"]) names.push_back(p["name"]);
  // "Screens" keeps its frame; the empty surplus page is removed; the page
  // with content stays with a warning.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"Theme, design tokens", "Shared components", "Screens, Frames and UIs"}));
  EXPECT_EQ(doc.currentPage(), setup["pages"][2]["id"]);
  EXPECT_TRUE(doc.find("1:2") != nullptr);
  EXPECT_EQ(names.size(), 3u) << json::encode(setup);
  // Idempotent.
  EXPECT_EQ(ok("setup_design_document")["pages"], setup["pages"]);

  // Once the canonical pages exist, no further page can be added, and the canonical ones cannot be
  // deleted or renamed.
  EXPECT_NE(fails("add_page", {}, {{"name", "Fourth"}}).find("three canonical pages"), std::string::npos);
  EXPECT_EQ(fails("delete_page", {}, {{"pageName", "Shared components"}}), "Cannot delete the canonical page \"Shared components\"");
  EXPECT_EQ(fails("rename_page", {}, {{"pageName", "Shared components"}, {"newName", "x"}}),
            "Cannot rename the canonical page \"Shared components\"");

  // A separate document with a single page shows that the last page cannot be deleted.
  Document one("Solo");
  one.addPage("Only");
  auto last = ops.run(one, req("delete_page", {}, {{"pageName", "Only"}}));
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().message(), "Cannot delete the only page of the document");

  Json v = ok("save_version", {}, {{"title", "mcp checkpoint: x"}});
  EXPECT_EQ(v["title"], "mcp checkpoint: x");
  // Each save gets its own ID.
  EXPECT_NE(ok("save_version", {}, {{"title", "y"}})["id"], v["id"]);
}

TEST_F(Catalogue, DeletingAPageTakesItsContent) {
  std::string page = ok("add_page", {}, {{"name", "Temp"}})["id"];
  // After navigating to the new page, the parameterless frame below is created there, so deleting
  // the page should take it along.
  ok("navigate_to_page", {}, {{"pageId", page}});
  std::string f = ok("create_frame")["id"];
  size_t before = doc.size();
  ok("delete_page", {}, {{"pageId", page}});
  // The count drops by two, the page and its frame, so pages count in the document's size as well.
  EXPECT_EQ(doc.size(), before - 2);
  EXPECT_TRUE(doc.find(f) == nullptr);
  // The current page moves off the deleted page.
  EXPECT_NE(doc.currentPage(), page);
}

TEST_F(Catalogue, Reactions) {
  Json r1 = {{"trigger", {{"type", "ON_CLICK"}}}, {"actions", Json::array({{{"type", "NODE"}, {"destinationId", "1:2"}, {"navigation", "NAVIGATE"}}})}};
  // r2 uses the singular action key, which is turned into an actions list when it is stored.
  Json r2 = {{"trigger", {{"type", "ON_HOVER"}}}, {"action", {{"type", "URL"}, {"url", "https://example.com"}}}};
  ok("set_reactions", {"1:3"}, {{"reactions", Json::array({r1})}});
  // append keeps r1 and adds r2 after it.
  ok("set_reactions", {"1:3"}, {{"reactions", Json::array({r2})}, {"mode", "append"}});
  Json got = ok("get_reactions", {"1:3"});
  ASSERT_EQ(got["reactions"].size(), 2u);
  EXPECT_EQ(got["reactions"][1]["actions"][0]["url"], "https://example.com");  // the singular form becomes a list
  Json ctx = ok("get_design_context", {"1:3"}, {{"includeReactions", true}, {"detail", "minimal"}})["context"][0];
  EXPECT_EQ(ctx["reactions"][0]["actions"][0]["destinationId"], "1:2");
  // Removing index 0 leaves only the hover reaction, and removing without indices clears the rest.
  ok("remove_reactions", {"1:3"}, {{"indices", Json::array({0.0})}});
  EXPECT_EQ(ok("get_reactions", {"1:3"})["reactions"][0]["trigger"]["type"], "ON_HOVER");
  ok("remove_reactions", {"1:3"});
  EXPECT_EQ(ok("get_reactions", {"1:3"})["reactions"].size(), 0u);
}

TEST_F(Catalogue, ArrangeFramesRemovesOverlaps) {
  // Three frames at x 0, 10 and 20, each 400 wide, overlap one another.
  for (int i = 0; i < 3; ++i) ok("create_frame", {}, {{"name", "F" + std::to_string(i)}, {"x", 10.0 * i}, {"width", 400.0}});
  // detect only reports the overlaps, so repeating it gives the same list.
  Json detect = ok("arrange_frames", {}, {{"mode", "detect"}});
  EXPECT_GT(detect["overlapCount"].get<int>(), 0);
  EXPECT_EQ(detect["moved"].size(), 0u);
  EXPECT_EQ(ok("arrange_frames", {}, {{"mode", "detect"}})["overlaps"], detect["overlaps"]);  // nothing moved

  // Sorted by name, the order is Checkout, F0, F1, F2. With two columns the entry at index 2, F1,
  // starts the second row at the same x as the first entry.
  Json grid = ok("arrange_frames", {}, {{"gutter", 100.0}, {"columns", 2.0}, {"sortBy", "name"}});
  EXPECT_EQ(grid["moved"].size(), 4u);  // Checkout and the three frames
  EXPECT_EQ(ok("arrange_frames", {}, {{"mode", "detect"}})["overlapCount"], 0);
  // Two columns: the third frame by name (F1) starts the second row.
  EXPECT_EQ(grid["moved"][2]["name"], "F1");
  EXPECT_EQ(grid["moved"][2]["to"]["x"], grid["moved"][0]["to"]["x"]);

  std::string section = ok("create_section", {}, {{"y", 3000.0}})["id"];
  ok("create_frame", {}, {{"parentId", section}, {"width", 50.0}, {"height", 50.0}});
  ok("create_frame", {}, {{"parentId", section}, {"width", 50.0}, {"height", 50.0}});
  // The row has a 10 gutter on each side and between the frames: 10 + 50 + 10 + 50 + 10 = 130
  // wide, and 10 + 50 + 10 = 70 high.
  Json fit = ok("arrange_frames", {}, {{"parentId", section}, {"mode", "row"}, {"gutter", 10.0}, {"fitParent", true}});
  EXPECT_EQ(fit["parentSize"]["width"], 10 + 50 + 10 + 50 + 10);
  EXPECT_EQ(node(section)["height"], 70.0);
}

TEST_F(Catalogue, ScreenStateComposesTheStateInACopyOfTheHost) {
  // The dialog spans x 2000 to 2300, and the new screen has to avoid it.
  std::string dialog = ok("create_frame", {}, {{"name", "Dialog"}, {"x", 2000.0}, {"width", 300.0}, {"height", 200.0}})["id"];
  // The host 1:2 is copied, and the state is placed into the copy, on top of a scrim.
  Json out = ok("create_screen_state", {}, {{"hostFrameId", "1:2"}, {"stateNodeId", dialog}, {"scrim", true}});
  std::string screen = out["id"];
  Json s = node(screen);
  EXPECT_EQ(s["name"], "Checkout · Dialog");
  // The copy goes at least the host's width plus a 120 gutter to the right.
  EXPECT_GE(s["x"].get<double>(), 390 + 120.0);
  // Clear of the dialog frame lying to the right.
  EXPECT_TRUE(s["x"].get<double>() >= 2300 || s["x"].get<double>() + 390 <= 2000) << s["x"];
  ASSERT_EQ(s["children"].size(), 4u);  // the host's two layers, the scrim, the state
  EXPECT_EQ(s["children"][2]["name"], "Scrim");
  EXPECT_EQ(s["children"][3]["x"], 45.0);  // centred: (390-300)/2
  // Centred vertically: (844 − 200) / 2 = 322.
  EXPECT_EQ(s["children"][3]["y"], 322.0);
  EXPECT_EQ(node("1:2")["children"].size(), 2u);  // the host is untouched

  // With no scrim, the copy holds the host's two layers and the state. The 500 vertical offset
  // pushes the state below the screen, so its y is clamped.
  Json toast = ok("create_screen_state", {}, {{"hostFrameId", "1:2"}, {"stateNodeId", dialog}, {"scrim", false},
                                             {"placement", "bottom"}, {"inset", 16.0}, {"offsetY", 500.0}});
  Json t = node(toast["id"]);
  ASSERT_EQ(t["children"].size(), 3u);
  EXPECT_EQ(t["children"][2]["y"], 644.0);  // clamped inside the screen: 844-200
}
