// create_wireflow validation, name canonicalisation and ID normalisation.
#include <gtest/gtest.h>

#include "validate/workflow_validators.hpp"
#include "validate/wireflow.hpp"

namespace vd::validate {
namespace {

// A screen leading to a decision, which ends the flow.
Json validFlow() {
  // Validation passes on this base document (the "valid" case expects ""), so each case below
  // changes one thing and its expected message checks one rule. Index 0 is the screen, 1 the
  // decision and 2 the end node. Connection 0 leaves the screen, so it carries actionId and
  // sourceActionNodeId. Connection 1 leaves the decision.
  return Json::parse(R"({
    "planId": "10:1", "name": "Checkout",
    "nodes": [
      {"id": "cart", "kind": "screen", "screenFrameId": "20:1", "caption": "from home"},
      {"id": "paid", "kind": "decision", "label": "Paid?", "x": 0, "y": 10, "width": 240},
      {"id": "done", "kind": "end"}
    ],
    "connections": [
      {"from": "cart", "to": "paid", "label": "PAY", "actionId": "pay", "sourceActionNodeId": "20:7"},
      {"from": "paid", "to": "done", "label": "YES", "route": "elbow-h", "showLabel": true}
    ]
  })");
}

// One parameterised case: a JSON Patch applied to validFlow() and the exact message
// validateWireflowParams must return for the patched document.
struct FlowCase {
  // Label printed by PrintTo, so a failing case shows up under this name in the test output.
  const char* name;
  // JSON Patch array text made of op/path/value objects. "[]" leaves the base flow unchanged.
  const char* patch;
  // Empty when the patched flow must validate; otherwise the full expected message, compared
  // character for character.
  const char* want;
};

// Without this overload, gtest would print the struct as raw bytes; printing only the name keeps
// parameter output readable.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class WireflowParams : public testing::TestWithParam<FlowCase> {};

// Some cases break more than one rule on purpose, so the expected text also pins which check runs
// first.
TEST_P(WireflowParams, ReportsTheFirstFailure) {
  // validFlow() builds a fresh document for every case, so no patch leaks into another case.
  Json args = validFlow().patch(Json::parse(GetParam().patch));
  // Messages are compared as whole strings, so changing any wording, punctuation or "got:" suffix
  // breaks these cases.
  EXPECT_EQ(validateWireflowParams(args), GetParam().want);
}

// Top-level rules. " Flow/ " and the number 7 both report "name is required": the first reduces to
// an empty title and the second is not a string. An empty parentId is accepted, but "page" is
// refused. padding may be 0, gutter may not go below 0, and width must be above 0. An object in
// place of the connections array gets the same message as an empty array.
INSTANTIATE_TEST_SUITE_P(
    Frame, WireflowParams,
    testing::Values(
        FlowCase{"valid", "[]", ""},
        FlowCase{"plan_missing", R"([{"op":"remove","path":"/planId"}])", "planId is required"},
        FlowCase{"plan_hyphen", R"([{"op":"replace","path":"/planId","value":"10-1"}])",
                 "planId must use colon format e.g. 4029:12345, got: 10-1"},
        FlowCase{"name_prefix_only", R"([{"op":"replace","path":"/name","value":" Flow/ "}])", "name is required"},
        FlowCase{"name_number", R"([{"op":"replace","path":"/name","value":7}])", "name is required"},
        FlowCase{"parent_format", R"([{"op":"add","path":"/parentId","value":"page"}])",
                 "parentId must use colon format e.g. 4029:12345, got: page"},
        FlowCase{"parent_empty_ok", R"([{"op":"add","path":"/parentId","value":""}])", ""},
        FlowCase{"y_string", R"([{"op":"add","path":"/y","value":"10"}])", "y must be a number"},
        FlowCase{"width_zero", R"([{"op":"add","path":"/width","value":0}])", "width must be a positive number"},
        FlowCase{"gutter_negative", R"([{"op":"add","path":"/gutter","value":-1}])",
                 "gutter must be a non-negative number"},
        FlowCase{"padding_zero_ok", R"([{"op":"add","path":"/padding","value":0}])", ""},
        FlowCase{"screen_scale", R"([{"op":"add","path":"/screenScale","value":1}])",
                 "screenScale is not supported: a wireflow connects the real screens at their own size"},
        FlowCase{"nodes_missing", R"([{"op":"remove","path":"/nodes"}])", "nodes is required"},
        FlowCase{"nodes_empty", R"([{"op":"replace","path":"/nodes","value":[]}])", "nodes must be a non-empty array"},
        FlowCase{"connections_missing", R"([{"op":"remove","path":"/connections"}])", "connections is required"},
        FlowCase{"connections_object", R"([{"op":"replace","path":"/connections","value":{}}])",
                 "connections must be a non-empty array"}));

// Node rules. The id "cart " is trimmed before the duplicate check, so it clashes with node 0 and
// the message shows "cart". A missing kind prints nothing after "got: ". With width 0 on a screen
// node, the positive-number check wins over the completed-screen refusal. blocks is refused even
// when null and even on an end node.
INSTANTIATE_TEST_SUITE_P(
    Nodes, WireflowParams,
    testing::Values(
        FlowCase{"not_object", R"([{"op":"replace","path":"/nodes/2","value":"end"}])", "nodes[2] must be an object"},
        FlowCase{"id_blank", R"([{"op":"replace","path":"/nodes/2/id","value":" "}])", "nodes[2].id is required"},
        FlowCase{"id_trailing_blank_duplicate", R"([{"op":"replace","path":"/nodes/1/id","value":"cart "}])",
                 "nodes[1].id is duplicated: cart"},
        FlowCase{"kind_unknown", R"([{"op":"replace","path":"/nodes/2/kind","value":"stop"}])",
                 "nodes[2].kind must be screen, process, decision, start, or end, got: stop"},
        FlowCase{"kind_missing", R"([{"op":"remove","path":"/nodes/2/kind"}])",
                 "nodes[2].kind must be screen, process, decision, start, or end, got: "},
        FlowCase{"x_string", R"([{"op":"replace","path":"/nodes/1/x","value":"0"}])", "nodes[1].x must be a number"},
        FlowCase{"height_negative", R"([{"op":"add","path":"/nodes/1/height","value":-5}])",
                 "nodes[1].height must be a positive number"},
        FlowCase{"screen_frame_missing", R"([{"op":"remove","path":"/nodes/0/screenFrameId"}])",
                 "nodes[0].screenFrameId is required when kind=screen"},
        FlowCase{"screen_frame_format", R"([{"op":"replace","path":"/nodes/0/screenFrameId","value":"20:1;"}])",
                 "nodes[0].screenFrameId must use colon format e.g. 4029:12345, got: 20:1;"},
        FlowCase{"screen_blocks", R"([{"op":"add","path":"/nodes/0/blocks","value":[]}])",
                 "nodes[0].blocks is not accepted; product-ui wireflows use only plan-registered high-fidelity screens"},
        FlowCase{"screen_theme", R"([{"op":"add","path":"/nodes/0/theme","value":"dark"}])",
                 "nodes[0].theme cannot override a completed screen; edit the source FRAME instead"},
        FlowCase{"screen_width", R"([{"op":"add","path":"/nodes/0/width","value":300}])",
                 "nodes[0].width cannot override a completed screen; edit the source FRAME instead"},
        FlowCase{"screen_width_nonpositive_first", R"([{"op":"add","path":"/nodes/0/width","value":0}])",
                 "nodes[0].width must be a positive number"},
        FlowCase{"screen_scale", R"([{"op":"add","path":"/nodes/0/scale","value":0.5}])",
                 "nodes[0].scale is not supported: a wireflow uses the real screen at its own size"},
        FlowCase{"decision_frame", R"([{"op":"add","path":"/nodes/1/screenFrameId","value":"1:2"}])",
                 "nodes[1].screenFrameId is only valid when kind=screen"},
        FlowCase{"end_blocks", R"([{"op":"add","path":"/nodes/2/blocks","value":null}])",
                 "nodes[2].blocks is not accepted; product-ui wireflows use only plan-registered high-fidelity screens"},
        FlowCase{"end_platform", R"([{"op":"add","path":"/nodes/2/platform","value":"ios"}])",
                 "nodes[2].platform is not valid for kind=end"}));

// Connection rules. The from value " paid " passes because ids are trimmed before lookup. route is
// matched case-sensitively, so "Elbow-h" fails. A label made only of Unicode space characters
// counts as blank. showLabel must be the boolean true. A connection from a decision may still
// carry sourceActionNodeId, but it must then use colon format.
INSTANTIATE_TEST_SUITE_P(
    Connections, WireflowParams,
    testing::Values(
        FlowCase{"not_object", R"([{"op":"replace","path":"/connections/1","value":[]}])",
                 "connections[1] must be an object"},
        FlowCase{"from_missing", R"([{"op":"remove","path":"/connections/1/from"}])", "connections[1].from is required"},
        FlowCase{"to_blank", R"([{"op":"replace","path":"/connections/1/to","value":""}])", "connections[1].to is required"},
        FlowCase{"from_trimmed_ok", R"([{"op":"replace","path":"/connections/1/from","value":" paid "}])", ""},
        FlowCase{"to_unknown", R"([{"op":"replace","path":"/connections/1/to","value":"exit"}])",
                 "connections[1].to references unknown node: exit"},
        FlowCase{"route_case", R"([{"op":"replace","path":"/connections/1/route","value":"Elbow-h"}])",
                 "connections[1].route must be auto, straight, elbow-h, or elbow-v"},
        FlowCase{"label_blank", R"([{"op":"replace","path":"/connections/1/label","value":"  "}])",
                 "connections[1].label is required and must be visible"},
        FlowCase{"label_unicode_blank",
                 R"([{"op":"replace","path":"/connections/1/label","value":"\u00a0\u3000"}])",
                 "connections[1].label is required and must be visible"},
        FlowCase{"caption_blank", R"([{"op":"add","path":"/connections/1/caption","value":""}])",
                 "connections[1].caption must be a non-empty string"},
        FlowCase{"show_label_string", R"([{"op":"replace","path":"/connections/1/showLabel","value":"yes"}])",
                 "connections[1].showLabel must be true or false"},
        FlowCase{"show_label_false", R"([{"op":"replace","path":"/connections/1/showLabel","value":false}])",
                 "connections[1].showLabel cannot be false; every wireflow connection label is visible"},
        FlowCase{"screen_needs_action", R"([{"op":"remove","path":"/connections/0/actionId"}])",
                 "connections[0].actionId is required when the source node kind=screen"},
        FlowCase{"screen_needs_source_node", R"([{"op":"remove","path":"/connections/0/sourceActionNodeId"}])",
                 "connections[0].sourceActionNodeId is required when the source node kind=screen"},
        FlowCase{"source_node_format", R"([{"op":"add","path":"/connections/1/sourceActionNodeId","value":"20-7"}])",
                 "connections[1].sourceActionNodeId must use colon format e.g. 4029:12345, got: 20-7"}));

// Worked cases: "Create order" gains the "Flow/" prefix. "  Flow/  Create order  " is trimmed at
// both ends and after the prefix. "Flow/Flow/X" keeps both prefixes, because only a missing prefix
// is added. The prefix match is case-sensitive, so "flow/X" becomes "Flow/flow/X". "" becomes
// "Flow/".
TEST(CanonicalWireflowName, AddsOnePrefix) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"Create order", "Flow/Create order"},
      {"Flow/Create order", "Flow/Create order"},
      {"  Flow/  Create order  ", "Flow/Create order"},
      {"Flow/Flow/X", "Flow/Flow/X"},
      {"flow/X", "Flow/flow/X"},
      {"", "Flow/"},
      {"Flow/", "Flow/"},
  };
  // Streaming c.in after the expectation makes a failure name its input.
  for (const auto& c : cases) EXPECT_EQ(canonicalWireflowName(c.in), c.want) << c.in;
}

// Only three fields are rewritten from hyphen to colon form: planId, each node's string
// screenFrameId and each connection's sourceActionNodeId. parentId, node id and from keep "3-4"
// and "1-2". The numeric screenFrameId 5 and the non-object node "x" pass through untouched,
// without an error.
TEST(NormalizeWireflowIDs, RewritesPlanFramesAndSourceNodes) {
  Json args = Json::parse(R"({
    "planId": "10-1", "parentId": "3-4",
    "nodes": [{"id": "1-2", "screenFrameId": "20-1"}, {"screenFrameId": 5}, "x"],
    "connections": [{"from": "1-2", "sourceActionNodeId": "20-7"}]
  })");
  // Works in place on args; no result is checked.
  normalizeWireflowIDs(args);
  // The whole document is compared, so rewriting any other field would also fail this test.
  EXPECT_EQ(args, Json::parse(R"({
    "planId": "10:1", "parentId": "3-4",
    "nodes": [{"id": "1-2", "screenFrameId": "20:1"}, {"screenFrameId": 5}, "x"],
    "connections": [{"from": "1-2", "sourceActionNodeId": "20:7"}]
  })"));
}

}  // namespace
}  // namespace vd::validate
