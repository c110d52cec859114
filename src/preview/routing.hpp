#pragma once
// Edge routing of the flow drawing: adjacent-layer edges as a stub and an
// S-curve, back and skip edges as orthogonal polylines along lanes outside
// the boxes, and a label pill placed where it covers nothing else.
#include <memory>
#include <string>
#include <vector>

#include "preview/box.hpp"
#include "preview/geometry.hpp"

namespace vd::preview {

struct FlowLine {
  std::string d;  // SVG path data
  bool inferred = false;
  bool back = false;
  std::string label;  // shown label, "" when hidden
  double pillX = 0, pillY = 0, pillW = 0;
  double lx = 0, ly = 0;
  std::shared_ptr<const FlowRoute> route;  // kept for sampling, not rendered
};

// What routing needs from the placed layers.
struct FlowGrid {
  FlowAxes axes;
  std::vector<size_t> layerOf;  // per node
  std::vector<double> layerStart, layerMain, gaps;
  double crossMax = 0;
  double crossMargin = 0;
  double width = 0, height = 0;
};

// One edge to route, with its classification and shown label.
struct FlowEdgePlan {
  size_t from = 0, to = 0;  // node indices
  bool back = false, skip = false, inferred = false;
  std::string label;  // shown label ("" when hidden)
  double pillW = 0;
};

struct FlowRouting {
  std::vector<FlowLine> lines;  // in edge order
  bool solid = false;
  bool dashed = false;
};

FlowStubbed flowEdgeCurve(const FlowBox& s, const FlowBox& t, double layerEnd, bool topDown);
FlowPoly flowRouted(const FlowBox& s, const FlowBox& t, double exitGap, double enterGap, double lane,
                    bool topDown);

// Routes every edge, then places the label pills.
FlowRouting routeEdges(const std::vector<FlowBox>& boxes, const FlowGrid& grid,
                       const std::vector<FlowEdgePlan>& edges);

}  // namespace vd::preview
