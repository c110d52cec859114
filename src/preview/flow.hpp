#pragma once
// The screen-flow description an agent passes to show_preview: screens,
// sheets and states as nodes, transitions as edges. parseFlow validates it
// into one message for the agent.
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::preview {

// At most this many nodes in one flow (also printed in the tool's schema).
inline constexpr size_t kMaxFlowNodes = 40;

struct FlowNode {
  std::string id;      // local key used by edges
  std::string label;   // box title
  std::string nodeId;  // design node shown as a screenshot, or ""
  std::string kind;    // screen, overlay, state or external
  std::string note;
  std::string badge;
};

struct FlowEdge {
  std::string from;
  std::string to;
  std::string label;
  bool inferred = false;
};

struct PreviewFlow {
  std::vector<FlowNode> nodes;  // order matters: DFS roots, layer order, file numbers
  std::vector<FlowEdge> edges;
};

// One legend row: a node kind and its legend text.
struct FlowKey {
  std::string kind;
  std::string label;
};

// The node kinds in legend order.
const std::vector<FlowKey>& flowKinds();
// The kinds alone, in the same order: the tool schema's enumeration.
std::vector<std::string> flowKindNames();

// Validates the decoded `flow` argument: defaults filled in, node IDs
// normalised. The error's message is shown to the agent as it is.
Result<PreviewFlow> parseFlow(const Json& raw);

// True for null and for an object whose nodes and edges are each absent,
// null or an empty array: the caller treats it as no flow at all.
bool isEmptyFlow(const Json& raw);

// Record forms, keys in field order, optional fields left out when empty.
OrderedJson toJson(const FlowNode& n);
OrderedJson toJson(const FlowEdge& e);

}  // namespace vd::preview
