/*
 * Tests the flow parser and the empty-flow check. parseFlow either returns a PreviewFlow with its
 * defaults filled in or fails with exactly one message, and each table case pairs an input with
 * that message or result. isEmptyFlow is tested apart from parsing: it decides only whether a flow
 * value is absent or empty, whatever the parser would say about it.
 */
#include "preview/flow.hpp"

#include <gtest/gtest.h>

namespace vd::preview {
namespace {

// Unwraps the parsed value with no error branch, so every literal in this file must be well-formed
// JSON.
Json parse(const char* text) { return *json::parse(text); }

// Ids n0, n1, … are distinct and all labels are the same, so only the node count can make
// parseFlow refuse; 40 nodes pass and 41 is the first count refused.
Json nodesOf(int count) {
  Json nodes = Json::array();
  for (int i = 0; i < count; ++i) nodes.push_back({{"id", "n" + std::to_string(i)}, {"label", "Screen"}});
  return nodes;
}

TEST(ParseFlow, RefusesWithOneMessage) {
  struct Case {
    const char* name;
    Json flow;
    std::string message;
  } cases[] = {
      {"no nodes", parse(R"({"nodes":[],"edges":[{"from":"a","to":"b"}]})"), "flow needs at least one node"},
      {"41 nodes", Json{{"nodes", nodesOf(41)}},
       "flow has 41 nodes, more than one preview holds (40); split it into several previews"},
      {"blank id", parse(R"({"nodes":[{"id":"a","label":"A"},{"id":"   ","label":"B"},{"id":"c","label":"C","kind":"bogus"}]})"),
       "flow node 1 needs an id and a label"},
      {"empty label", parse(R"({"nodes":[{"id":"a","label":""}]})"), "flow node 0 needs an id and a label"},
      {"unicode blank label", parse(R"({"nodes":[{"id":"a","label":"\u00a0\u3000"}]})"),
       "flow node 0 needs an id and a label"},
      {"duplicate id quoted with escapes",
       parse(R"({"nodes":[{"id":"a\u200b","label":"A"},{"id":"a\u200b","label":"B"}]})"),
       "flow node id \"a\\u200b\" is used twice"},
      {"duplicate id", parse(R"({"nodes":[{"id":"a","label":"A"},{"id":"a","label":"B"}]})"),
       "flow node id \"a\" is used twice"},
      {"capital kind", parse(R"({"nodes":[{"id":"a","label":"A","kind":"Screen"}]})"),
       "flow node \"a\": kind must be screen, overlay, state, or external, got \"Screen\""},
      {"bad nodeId", parse(R"({"nodes":[{"id":"a","label":"A","nodeId":"12x34"}]})"),
       "invalid nodeId: 12x34 \u2014 must use colon format e.g. 4029:12345"},
      {"unknown edge end", parse(R"({"nodes":[{"id":"a","label":"A"},{"id":"a ","label":"B"}],"edges":[{"from":"a","to":"a  "}]})"),
       "flow edge 0 (a \u2192 a  ) names a node that is not in flow.nodes"},
      {"string flow", Json("nodes"), "flow: expected object, got string"},
      {"number label", parse(R"({"nodes":[{"id":"a","label":5}]})"), "flow: nodes[0].label: expected string, got number"},
      {"edges not a list", parse(R"({"nodes":[{"id":"a","label":"A"}],"edges":{}})"),
       "flow: edges: expected array, got object"},
  };
  // ASSERT ends the test at the first case that wrongly succeeds, so error() is only ever read
  // from a failed result.
  for (const auto& c : cases) {
    auto r = parseFlow(c.flow);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

// The dash in nodeId "12-34" becomes a colon, a missing kind becomes "screen", and unknown keys
// such as extra are dropped. Encoding keeps only id, label, nodeId and kind for a node, and only
// from and to for an edge without a label or an inferred flag.
TEST(ParseFlow, AcceptsAndFillsDefaults) {
  auto r = parseFlow(parse(R"({"nodes":[
      {"id":"a","label":"A","nodeId":"12-34","extra":1},
      {"id":"a ","label":"B","kind":"overlay","note":"n","badge":"NEW"}],
    "edges":[{"from":"a","to":"a "},{"from":"a ","to":"a ","inferred":true,"label":"again"}]})"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->nodes.size(), 2u);
  EXPECT_EQ(r->nodes[0].kind, "screen");
  EXPECT_EQ(r->nodes[0].nodeId, "12:34");
  EXPECT_EQ(r->nodes[1].kind, "overlay");
  EXPECT_EQ(r->nodes[1].id, "a ");  // ids are stored untrimmed
  ASSERT_EQ(r->edges.size(), 2u);
  EXPECT_TRUE(r->edges[1].inferred);
  EXPECT_EQ(json::encode(toJson(r->nodes[0])), R"({"id":"a","label":"A","nodeId":"12:34","kind":"screen"})");
  EXPECT_EQ(json::encode(toJson(r->edges[0])), R"({"from":"a","to":"a "})");
}

// The 40-node limit is inclusive.
TEST(ParseFlow, FortyNodesFit) {
  auto r = parseFlow(Json{{"nodes", nodesOf(40)}});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->nodes.size(), 40u);
}

// Only null, an empty object, or null or empty lists count as empty. A nodeless flow that still
// has edges, a string and an array all report not empty.
TEST(IsEmptyFlow, OnlyAbsentNullOrEmptyLists) {
  struct Case {
    const char* flow;
    bool empty;
  } cases[] = {
      {"null", true},
      {"{}", true},
      {R"({"nodes":null,"edges":[]})", true},
      {R"({"nodes":[],"edges":[{"from":"a","to":"b"}]})", false},
      {R"({"nodes":[{"id":"a","label":"A"}]})", false},
      {R"("text")", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isEmptyFlow(parse(c.flow)), c.empty) << c.flow;
}

}  // namespace
}  // namespace vd::preview
