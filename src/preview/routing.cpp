/*
 * Routes every planned edge of the flow drawing and then places the label pills. routeEdges walks
 * the edges in order: routeOne gives an adjacent edge a stub plus S-curve and a back or skip edge
 * an orthogonal polyline through a lane. Each route's arrowhead becomes an obstacle and its 1001
 * samples are kept. Only after all edges are routed does a second pass put each labelled edge's
 * pill at the first candidate fraction whose padded rectangle clears boxes, badges, arrowheads,
 * earlier pills and other edges' samples. The back and skip counters live across the loop, so each
 * further such edge takes the next lane out.
 */
#include "preview/routing.hpp"

#include <algorithm>
#include <cstdlib>

namespace vd::preview {
namespace {

// Back lanes step away from the boxes by adding this and skip lanes by subtracting it, so three
// back edges sit at backLane, +8 and +16.
constexpr double kLaneStep = 8;
constexpr int kMaxLaneIndex = 4;  // the sixth and later routed edges share the fifth lane
constexpr int kSamples = 1000;    // samples per route: at(k / 1000) for k = 0..1000

// Middle of the gap after layer l, e.g. start 100, main 60 and gap 40 give 180.
double exitGap(const FlowGrid& g, size_t l) { return g.layerStart[l] + g.layerMain[l] + g.gaps[l] / 2; }

double enterGap(const FlowGrid& g, size_t l) {
  // The first layer has no gap before it, so its entry turn sits a fixed 40 before its start.
  if (l == 0) return g.layerStart[0] - 40;
  return g.layerStart[l] - g.gaps[l - 1] / 2;
}

// Back lanes lie beyond the far cross side of all boxes, skip lanes before the near side, e.g. a
// margin of 20 puts the first skip lane at 4.
double backLane(const FlowGrid& g) { return g.crossMax + g.crossMargin + 24 + 40; }
double skipLane(const FlowGrid& g) { return g.crossMargin + 24 - 40; }

// Routed edges leave and enter off-centre so that they do not run into the
// curves that meet the box in its middle.
double routedOffset(const FlowAxes& a, const FlowBox& b) {
  // Half the box's cross extent minus 6, clamped to 0..20: a 30-wide box gets 9, a 60-wide box 20,
  // a box 12 or narrower 0.
  return std::max(0.0, std::min(20.0, a.crossExtent(b) / 2 - 6));
}

std::shared_ptr<const FlowRoute> routeOne(const std::vector<FlowBox>& boxes, const FlowGrid& g,
                                          const FlowEdgePlan& e, int& backs, int& skips) {
  const FlowBox& s = boxes[e.from];
  const FlowBox& t = boxes[e.to];
  bool topDown = g.axes.topDown;
  size_t ls = g.layerOf[e.from], lt = g.layerOf[e.to];
  // Back is tested before skip, so an edge flagged both gets a back lane; each counter grows only
  // for its own kind, giving the count of earlier edges of that kind.
  if (e.back) {
    double lane = backLane(g) + kLaneStep * std::min(backs++, kMaxLaneIndex);
    return std::make_shared<FlowPoly>(flowRouted(s, t, exitGap(g, ls), enterGap(g, lt), lane, topDown));
  }
  if (e.skip) {
    double lane = skipLane(g) - kLaneStep * std::min(skips++, kMaxLaneIndex);
    return std::make_shared<FlowPoly>(flowRouted(s, t, exitGap(g, ls), enterGap(g, lt), lane, topDown));
  }
  return std::make_shared<FlowStubbed>(flowEdgeCurve(s, t, g.layerStart[ls] + g.layerMain[ls], topDown));
}

// The arrowhead's 8 × 8 square behind the tip.
FlowRect arrowhead(FlowPoint tip, bool topDown) {
  // Top-down the square sits above the tip and centred on it; otherwise it sits to the tip's left.
  if (topDown) return {tip.x - 4, tip.y - 8, 8, 8};
  return {tip.x - 8, tip.y - 4, 8, 8};
}

std::vector<FlowPoint> sample(const FlowRoute& r) {
  std::vector<FlowPoint> pts;
  // 1001 points, both ends included.
  pts.reserve(kSamples + 1);
  for (int k = 0; k <= kSamples; ++k) pts.push_back(r.at(static_cast<double>(k) / kSamples));
  return pts;
}

std::vector<FlowRect> boxObstacles(const std::vector<FlowBox>& boxes) {
  std::vector<FlowRect> out;
  for (const auto& b : boxes) {
    out.push_back(b.rect());
    // A badge is a separate obstacle, added only when the box has one.
    if (!b.badge.empty()) out.push_back(b.badgeRect());
  }
  return out;
}

// The fractions 3/20 … 17/20 tried along a route, nearest to `prefer` first.
std::vector<int> candidateFractions(int prefer) {
  std::vector<int> fracs;
  for (int k = 3; k <= 17; ++k) fracs.push_back(k);
  // The stable sort keeps ties ascending, so prefer 12 gives 12, 11, 13, 10, 14 and so on.
  std::stable_sort(fracs.begin(), fracs.end(),
                   [prefer](int a, int b) { return std::abs(a - prefer) < std::abs(b - prefer); });
  return fracs;
}

FlowRect boundsOf(const std::vector<FlowPoint>& pts) {
  // Needs at least one point; sample always supplies 1001.
  double x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
  for (const auto& p : pts) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Everything a pill must keep clear of.
struct PillField {
  // Boxes, badges and every route's arrowhead.
  std::vector<FlowRect> obstacles;
  std::vector<FlowRect> pills;
  // Indexed by edge, since addSamples runs once per edge in edge order.
  std::vector<std::vector<FlowPoint>> samples;  // per edge
  std::vector<FlowRect> sampleBounds;           // per edge

  void addSamples(std::vector<FlowPoint> pts) {
    sampleBounds.push_back(boundsOf(pts));
    samples.push_back(std::move(pts));
  }

  bool isFree(const FlowRect& r, size_t edge) const {
    for (const auto& o : obstacles)
      if (overlaps(r, o)) return false;
    for (const auto& p : pills)
      if (overlaps(r, p)) return false;
    for (size_t e = 0; e < samples.size(); ++e) {
      // A rectangle that misses an edge's bounds cannot hold one of its samples.
      if (e == edge || !overlaps(r, sampleBounds[e])) continue;
      for (const auto& p : samples[e])
        if (contains(r, p)) return false;
    }
    return true;
  }
};

FlowPoint pillCorner(const FlowRoute& route, int k, double w, const FlowGrid& g) {
  FlowPoint p = route.at(k / 20.0);
  // Centred on the route point at k/20 and clamped into the drawing; if the drawing is narrower
  // than the pill, the outer max puts it at 0.
  return {std::max(0.0, std::min(p.x - w / 2, g.width - w)),
          std::max(0.0, std::min(p.y - kPillHeight / 2, g.height - kPillHeight))};
}

void placePill(FlowLine& line, size_t edge, const FlowEdgePlan& plan, const FlowGrid& g,
               const std::vector<int>& fracs, int prefer, PillField& field) {
  double w = plan.pillW;
  // Kept when no candidate is free, so a crowded pill may overlap something.
  FlowPoint chosen = pillCorner(*line.route, prefer, w, g);
  for (int k : fracs) {
    FlowPoint c = pillCorner(*line.route, k, w, g);
    // Tested with a 4-unit margin on every side.
    if (field.isFree({c.x - 4, c.y - 4, w + 8, kPillHeight + 8}, edge)) {
      chosen = c;
      break;
    }
  }
  line.label = plan.label;
  line.pillW = w;
  line.pillX = chosen.x;
  line.pillY = chosen.y;
  line.lx = chosen.x + w / 2;
  line.ly = chosen.y + kPillHeight / 2;
  // Stored unpadded; later pills add their own margin when tested.
  field.pills.push_back({chosen.x, chosen.y, w, kPillHeight});
}

}  // namespace

FlowStubbed flowEdgeCurve(const FlowBox& s, const FlowBox& t, double layerEnd, bool topDown) {
  FlowAxes a{topDown};
  double sc = a.crossCentre(s), tc = a.crossCentre(t);
  double entryMain = a.nearMain(t) - 2;  // the arrowhead's tip touches the box
  // Control points sit halfway between layer end and entry, e.g. layer end 100 and entry 160 give
  // controls at 130 in the source and target columns, an S shape.
  double mid = (entryMain - layerEnd) / 2;
  FlowPoint to = a.point(layerEnd, sc);
  FlowCurve curve(to, a.point(layerEnd + mid, sc), a.point(entryMain - mid, tc), a.point(entryMain, tc));
  // The stub runs from the source's far side to the layer end, where the curve starts.
  return FlowStubbed(a.point(a.farMain(s), sc), to, curve);
}

FlowPoly flowRouted(const FlowBox& s, const FlowBox& t, double exitGap, double enterGap, double lane,
                    bool topDown) {
  FlowAxes a{topDown};
  double sc = a.crossCentre(s) + routedOffset(a, s);
  double tc = a.crossCentre(t) + routedOffset(a, t);
  // Out of the source, to the exit gap, across to the lane, along it to the entry gap, across to
  // the target column, then into the target.
  return FlowPoly({a.point(a.farMain(s), sc), a.point(exitGap, sc), a.point(exitGap, lane),
                   a.point(enterGap, lane), a.point(enterGap, tc), a.point(a.nearMain(t) - 2, tc)});
}

FlowRouting routeEdges(const std::vector<FlowBox>& boxes, const FlowGrid& grid,
                       const std::vector<FlowEdgePlan>& edges) {
  FlowRouting out;
  PillField field;
  field.obstacles = boxObstacles(boxes);
  int backs = 0, skips = 0;
  for (const auto& e : edges) {
    FlowLine line;
    line.route = routeOne(boxes, grid, e, backs, skips);
    line.d = line.route->path();
    line.inferred = e.inferred;
    line.back = e.back;
    (e.inferred ? out.dashed : out.solid) = true;
    // at(1) is the tip, the route's end.
    field.obstacles.push_back(arrowhead(line.route->at(1), grid.axes.topDown));
    field.addSamples(sample(*line.route));
    out.lines.push_back(std::move(line));
  }
  // Top-down the pill starts at 12/20 of the route, otherwise at 10/20.
  int prefer = grid.axes.topDown ? 12 : 10;
  auto fracs = candidateFractions(prefer);
  for (size_t i = 0; i < edges.size(); ++i) {
    // Unlabelled edges keep empty label and zero pill fields.
    if (edges[i].label.empty()) continue;
    placePill(out.lines[i], i, edges[i], grid, fracs, prefer, field);
  }
  return out;
}

}  // namespace vd::preview
