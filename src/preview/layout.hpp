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

struct flowLayout {
  double Width = 0;
  double Height = 0;
  bool TopDown = true;
  std::vector<flowBox> Nodes;   // in the flow's node order
  std::vector<flowLine> Edges;  // in the flow's edge order
  std::vector<flowKey> Kinds;   // legend rows of the kinds in use
  bool Solid = false;           // some edge is not inferred
  bool Dashed = false;          // some edge is inferred
};

// `flow` must have passed parseFlow.
flowLayout layoutFlow(const previewFlow& flow, const flowImages& images);

// The label an edge shows: trimmed, hidden when it repeats the target's
// label (ignoring case), cut to 20 characters and "…" beyond 21.
std::string flowShownLabel(const flowEdge& e, const flowNode& target);
double flowPillWidth(const std::string& shownLabel);

}  // namespace vd::preview
