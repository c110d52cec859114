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

struct flowLine {
  std::string D;  // SVG path data
  bool Inferred = false;
  bool Back = false;
  std::string Label;  // shown label, "" when hidden
  double PillX = 0, PillY = 0, PillW = 0;
  double LX = 0, LY = 0;
  std::shared_ptr<const flowRoute> route;  // kept for sampling, not rendered
};

// What routing needs from the placed layers.
struct flowGrid {
  flowAxes axes;
  std::vector<size_t> layerOf;  // per node
  std::vector<double> layerStart, layerMain, gaps;
  double crossMax = 0;
  double crossMargin = 0;
  double Width = 0, Height = 0;
};

// One edge to route, with its classification and shown label.
struct flowEdgePlan {
  size_t from = 0, to = 0;  // node indices
  bool back = false, skip = false, inferred = false;
  std::string label;  // shown label ("" when hidden)
  double pillW = 0;
};

struct flowRouting {
  std::vector<flowLine> lines;  // in edge order
  bool Solid = false;
  bool Dashed = false;
};

flowStubbed flowEdgeCurve(const flowBox& s, const flowBox& t, double layerEnd, bool topDown);
flowPoly flowRouted(const flowBox& s, const flowBox& t, double exitGap, double enterGap, double lane,
                    bool topDown);

// Routes every edge, then places the label pills.
flowRouting routeEdges(const std::vector<flowBox>& boxes, const flowGrid& grid,
                       const std::vector<flowEdgePlan>& edges);

}  // namespace vd::preview
