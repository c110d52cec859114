// The simulator's document and request types, without sockets.
#include <gtest/gtest.h>

#include "sim/ops.hpp"

using namespace vd;
using namespace vd::sim;

namespace {

// Every request built here shares one fixed requestId, so cases differ only in type, node IDs and
// params; IDs default to none and params to an empty JSON object.
bridge::BridgeRequest req(std::string type, std::vector<std::string> ids = {}, Json params = Json::object()) {
  bridge::BridgeRequest r;
  r.type = std::move(type);
  r.requestId = "req-000000-1";
  r.nodeIds = std::move(ids);
  r.params = std::move(params);
  return r;
}

}  // namespace

// The cases run in order against one shared document, so a refused request must leave it unchanged
// for the cases after it, as the get_node check after the mixed delete_nodes shows.
TEST(SimOps, ReadingAndErrorsLikeThePlugin) {
  auto ops = defaultOps();
  auto doc = Document::sample("Shop");
  struct Case {
    bridge::BridgeRequest r;
    std::string wantError;
    // Left null for error cases and only called when wantError is empty, so every success case
    // must supply one.
    std::function<void(const Json&)> check;
  };
  std::vector<Case> cases = {
      {req("get_pages"), "", [](const Json& d) {
         EXPECT_EQ(d["pages"].size(), 2u);
         EXPECT_EQ(d["pages"][0]["name"], "Screens");
       }},
      {req("get_metadata"), "", [](const Json& d) { EXPECT_EQ(d["fileName"], "Shop"); }},
      {req("get_document"), "", [](const Json& d) {
         EXPECT_EQ(d["type"], "PAGE");
         EXPECT_EQ(d["children"][0]["children"].size(), 2u);
       }},
      {req("get_node", {"1:2"}), "", [](const Json& d) {
         EXPECT_EQ(d["type"], "FRAME");
         EXPECT_EQ(d["bounds"]["width"], 390);
       }},
      {req("get_nodes_info", {"1:3", "1:4"}), "", [](const Json& d) { EXPECT_EQ(d.size(), 2u); }},
      {req("get_node", {"1:99"}), "Node not found: 1:99", nullptr},
      {req("get_nodes_info", {"1:3", "7:7"}), "Node not found: 7:7", nullptr},
      {req("set_fills", {"1:3"}, Json{{"color", "nope"}}), "Invalid color: nope", nullptr},
      {req("delete_nodes", {"0:1"}), "Node 0:1 is a PAGE; delete pages with delete_page", nullptr},
      // Refused before anything goes: the frame named first is still there afterwards.
      {req("delete_nodes", {"1:2", "0:1"}), "Node 0:1 is a PAGE; delete pages with delete_page", nullptr},
      {req("get_node", {"1:2"}), "", [](const Json& d) { EXPECT_EQ(d["name"], "Checkout"); }},
      {req("batch_rename_nodes", {"1:2"}, Json{{"find", "Check"}}),
       "replace is required when find is provided (use \"\" to delete the match)", nullptr},
      {req("fly_to_moon"), "Unknown command: fly_to_moon", nullptr},
  };
  for (const auto& c : cases) {
    // Tags any failure inside this iteration with the request type, because the loop body is
    // otherwise identical for every case.
    SCOPED_TRACE(c.r.type);
    // The result converts to false when the request was refused, and then error().message() holds
    // the exact text compared below.
    auto out = ops.run(doc, c.r);
    if (!c.wantError.empty()) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().message(), c.wantError);
      continue;
    }
    // Streams the error text into the failure so an unexpected refusal shows why.
    ASSERT_TRUE(out) << out.error().message();
    c.check(*out);
  }
}

// Each later request uses IDs returned by earlier ones, so the steps depend on their order.
TEST(SimOps, WritesChangeTheDocument) {
  auto ops = defaultOps();
  auto doc = Document::sample();
  // With no parentId the frame goes under the current page; fillColor "#FF0000" becomes a fill
  // whose red channel is 1.0, checked below.
  auto frame = ops.run(doc, req("create_frame", {}, Json{{"name", "Card"}, {"width", 200.0}, {"fillColor", "#FF0000"}}));
  ASSERT_TRUE(frame);
  std::string frameId = (*frame)["id"];
  EXPECT_EQ((*frame)["parentId"], doc.currentPage());

  auto text = ops.run(doc, req("create_text", {}, Json{{"text", "Hi"}, {"parentId", frameId}}));
  ASSERT_TRUE(text);
  std::string textId = (*text)["id"];
  auto rect = ops.run(doc, req("create_rectangle", {}, Json{{"parentId", frameId}}));
  ASSERT_TRUE(rect);
  // A parent ID that names no node makes creation fail, as does create_text with no params at all.
  EXPECT_FALSE(ops.run(doc, req("create_rectangle", {}, Json{{"parentId", "9:9"}})));
  EXPECT_FALSE(ops.run(doc, req("create_text", {}, Json::object())));

  auto node = ops.run(doc, req("get_node", {frameId}));
  ASSERT_TRUE(node);
  EXPECT_EQ((*node)["children"].size(), 2u);
  EXPECT_EQ((*node)["fills"][0]["color"]["r"], 1.0);
  EXPECT_EQ((*node)["bounds"]["width"], 200.0);

  // In append mode the green fill is added beside the fill the text already had, giving two.
  auto fills = ops.run(doc, req("set_fills", {textId}, Json{{"color", "#00FF00"}, {"mode", "append"}}));
  ASSERT_TRUE(fills);
  EXPECT_EQ((*fills)["fills"].size(), 2u);
  // The node is named through params.nodeId instead of nodeIds, and without append mode the single
  // blue fill replaces both earlier ones.
  fills = ops.run(doc, req("set_fills", {}, Json{{"nodeId", textId}, {"color", "#0000FF"}, {"opacity", 0.5}}));
  ASSERT_TRUE(fills);
  ASSERT_EQ((*fills)["fills"].size(), 1u);
  EXPECT_EQ((*fills)["fills"][0]["opacity"], 0.5);

  size_t before = doc.size();
  auto del = ops.run(doc, req("delete_nodes", {frameId}));
  ASSERT_TRUE(del);
  // Deleting a frame also removes what it holds, so the count drops by three.
  EXPECT_EQ(doc.size(), before - 3);  // the frame and its two children
  auto gone = ops.run(doc, req("get_node", {textId}));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Node not found: " + textId);
}

TEST(SimOps, RegistryAcceptsNewTypes) {
  OpRegistry ops = defaultOps();
  // A handler registered with add is reached by its type name exactly like a built-in one.
  ops.add("count_pages", [](Document& d, const bridge::BridgeRequest&) -> Result<Json> {
    return Json(d.pages().size());
  });
  auto doc = Document::sample();
  auto r = ops.run(doc, req("count_pages"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 2);
  // An exception thrown by a handler comes back as an error result, its message prefixed with
  // "Internal error: ", instead of escaping run.
  ops.add("explode", [](Document&, const bridge::BridgeRequest&) -> Result<Json> { throw std::runtime_error("kaboom"); });
  auto boom = ops.run(doc, req("explode"));
  ASSERT_FALSE(boom);
  EXPECT_EQ(boom.error().message(), "Internal error: kaboom");
}
