#pragma once
// The layered layout of a flow: cycles broken by depth-first search, layers
// by longest path, one downward and one upward barycentre pass, and the
// orientation that makes the longer dimension run across the page. Pure and
// deterministic: the same flow and images always give the same drawing.
#include <vector>

#include "preview/box.hpp"
#include "preview/flow.hpp"
#include "preview/routing.hpp"

namespace vd::preview {

struct FlowLayout {
  double width = 0;
  double height = 0;
  bool topDown = true;
  std::vector<FlowBox> nodes;   // in the flow's node order
  std::vector<FlowLine> edges;  // in the flow's edge order
  std::vector<FlowKey> kinds;   // legend rows of the kinds in use
  bool solid = false;           // some edge is not inferred
  bool dashed = false;          // some edge is inferred
};

// `flow` must have passed parseFlow.
FlowLayout layoutFlow(const PreviewFlow& flow, const FlowImages& images);

// The label an edge shows: trimmed, hidden when it repeats the target's
// label (ignoring case), cut to 20 characters and "…" beyond 21.
std::string flowShownLabel(const FlowEdge& e, const FlowNode& target);
double flowPillWidth(const std::string& shownLabel);

}  // namespace vd::preview
