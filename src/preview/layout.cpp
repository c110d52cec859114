/*
 * Lays a flow out as layers of boxes. buildGraph turns node ids into indices, breakCycles marks
 * back edges, assignLayers gives each node a layer over the remaining edges, and reduceCrossings
 * reorders each layer. layoutFlow then sizes the boxes, widens layer gaps for label pills, places
 * the boxes and passes the classified edges to routeEdges. Every per-edge vector stays indexed
 * like flow.edges and every per-node vector like flow.nodes, so results can be matched back by
 * position.
 */
#include "preview/layout.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>

#include "preview/runes.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace vd::preview {
namespace {

constexpr double kBoxGap = 40;    // between boxes of a layer
constexpr double kLayerGap = 80;  // default gap after a layer
constexpr double kEdgeMargin = 24;
// Marks an edge end whose id matches no node.
constexpr size_t kNoNode = SIZE_MAX;

// The flow as index lists.
struct Graph {
  size_t n = 0;
  std::vector<size_t> from, to;            // per edge
  std::vector<std::vector<size_t>> out;    // per node: edge indices
  std::vector<int> indegree;
};

Graph buildGraph(const PreviewFlow& flow) {
  Graph g;
  g.n = flow.nodes.size();
  g.out.resize(g.n);
  g.indegree.assign(g.n, 0);
  std::map<std::string, size_t> index;
  // With a duplicate id, emplace keeps the index of the first node.
  for (size_t i = 0; i < g.n; ++i) index.emplace(flow.nodes[i].id, i);
  auto find = [&](const std::string& id) {
    auto it = index.find(id);
    return it == index.end() ? kNoNode : it->second;
  };
  for (size_t e = 0; e < flow.edges.size(); ++e) {
    size_t f = find(flow.edges[e].from), t = find(flow.edges[e].to);
    // Every edge gets its from/to entry, even one with an unknown end, so edge e here is edge e of
    // flow.edges; only edges with both ends known enter out and indegree.
    g.from.push_back(f);
    g.to.push_back(t);
    if (f == kNoNode || t == kNoNode) continue;  // parseFlow refuses these
    g.out[f].push_back(e);
    g.indegree[t]++;
  }
  return g;
}

// Depth-first search from the sources, then from whatever is left; an edge
// into a node on the current path closes a cycle.
struct CycleBreak {
  std::vector<bool> back;    // per edge
  std::vector<size_t> post;  // nodes in finishing order
};

// state is 0 for unvisited, 1 for on the current path and 2 for finished; an edge to a finished
// node is a forward or cross edge and stays. A self-loop is always a back edge, since v is in
// state 1 when its own edge is seen.
void visit(const Graph& g, size_t v, std::vector<int>& state, CycleBreak& cb) {
  state[v] = 1;
  for (size_t e : g.out[v]) {
    size_t w = g.to[e];
    if (state[w] == 0) visit(g, w, state, cb);
    else if (state[w] == 1) cb.back[e] = true;
  }
  state[v] = 2;
  cb.post.push_back(v);
}

CycleBreak breakCycles(const Graph& g) {
  CycleBreak cb;
  cb.back.assign(g.from.size(), false);
  std::vector<int> state(g.n, 0);
  for (size_t v = 0; v < g.n; ++v)
    if (g.indegree[v] == 0 && state[v] == 0) visit(g, v, state, cb);
  // This second pass reaches nodes that no source leads to, such as a two-node cycle where each
  // node has an incoming edge.
  for (size_t v = 0; v < g.n; ++v)
    if (state[v] == 0) visit(g, v, state, cb);
  return cb;
}

struct Layering {
  std::vector<size_t> layerOf;  // per node
  std::vector<std::vector<size_t>> succs, preds;
  std::vector<std::vector<size_t>> layers;  // node indices in order
};

Layering assignLayers(const Graph& g, const CycleBreak& cb) {
  Layering L;
  L.layerOf.assign(g.n, 0);
  L.succs.resize(g.n);
  L.preds.resize(g.n);
  // Reversed finishing order is a topological order of the edges that are not back edges, so a
  // node's layer is final before it raises its successors. Example: a→b, a→c, b→c gives a 0, b 1,
  // c 2.
  for (auto it = cb.post.rbegin(); it != cb.post.rend(); ++it) {
    size_t v = *it;
    for (size_t e : g.out[v]) {
      if (cb.back[e]) continue;
      size_t w = g.to[e];
      L.layerOf[w] = std::max(L.layerOf[w], L.layerOf[v] + 1);
      L.succs[v].push_back(w);
      L.preds[w].push_back(v);
    }
  }
  // A node at layer k got it from a predecessor at layer k-1, so none of the layers 0..max is
  // empty.
  size_t count = g.n == 0 ? 0 : *std::max_element(L.layerOf.begin(), L.layerOf.end()) + 1;
  L.layers.resize(count);
  for (size_t v = 0; v < g.n; ++v) L.layers[L.layerOf[v]].push_back(v);
  return L;
}

// Sorts one layer by the mean position of each node's neighbours (a node
// without neighbours keeps its own position as its key).
void reorderLayer(std::vector<size_t>& layer, const std::vector<std::vector<size_t>>& neighbours,
                  std::vector<double>& pos) {
  // Example: a node whose neighbours sit at positions 0 and 3 gets key 1.5.
  std::map<size_t, double> key;
  for (size_t v : layer) {
    const auto& nb = neighbours[v];
    if (nb.empty()) {
      key[v] = pos[v];
      continue;
    }
    double sum = 0;
    for (size_t u : nb) sum += pos[u];
    key[v] = sum / static_cast<double>(nb.size());
  }
  // stable_sort keeps the current order on equal keys; the renumbering after it gives the next
  // layer's pass the new positions.
  std::stable_sort(layer.begin(), layer.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
  for (size_t i = 0; i < layer.size(); ++i) pos[layer[i]] = static_cast<double>(i);
}

void reduceCrossings(Layering& L, size_t n) {
  std::vector<double> pos(n, 0);
  for (const auto& layer : L.layers)
    for (size_t i = 0; i < layer.size(); ++i) pos[layer[i]] = static_cast<double>(i);
  // The downward pass sorts layers from the second on by their predecessors, then the upward pass
  // sorts from the second-to-last back to the first by their successors; with one layer neither
  // pass runs.
  for (size_t l = 1; l < L.layers.size(); ++l) reorderLayer(L.layers[l], L.preds, pos);
  for (size_t l = L.layers.size() - 1; l-- > 0;) reorderLayer(L.layers[l], L.succs, pos);
}

bool chooseTopDown(const Layering& L) {
  size_t widest = 0;
  for (const auto& layer : L.layers) widest = std::max(widest, layer.size());
  // Example: layers of sizes 1, 3, 1 give widest 3 >= 3 layers, so top-down; sizes 1, 1, 2, 1 give
  // left to right.
  return widest >= L.layers.size();
}

// The cross extent of each layer: its boxes side by side, 40 apart.
std::vector<double> layerCross(const std::vector<FlowBox>& boxes, const Layering& L, const FlowAxes& a) {
  std::vector<double> cross(L.layers.size(), 0);
  for (size_t l = 0; l < L.layers.size(); ++l) {
    for (size_t v : L.layers[l]) cross[l] += a.crossExtent(boxes[v]);
    // Example: boxes 100 and 60 across give 100 + 60 + 40 = 200.
    cross[l] += kBoxGap * static_cast<double>(L.layers[l].size() - 1);
  }
  return cross;
}

// The deepest box of each layer along the main axis, and the widest layer.
void measureLayers(const std::vector<FlowBox>& boxes, const Layering& L, const std::vector<double>& cross,
                   FlowGrid& grid) {
  grid.layerMain.assign(L.layers.size(), 0);
  for (size_t l = 0; l < L.layers.size(); ++l) {
    for (size_t v : L.layers[l]) grid.layerMain[l] = std::max(grid.layerMain[l], grid.axes.mainExtent(boxes[v]));
    grid.crossMax = std::max(grid.crossMax, cross[l]);
  }
}

// Classifies edges and widens the gap after a layer for the label pills of
// its adjacent-layer edges.
std::vector<FlowEdgePlan> planEdges(const PreviewFlow& flow, const Graph& g, const CycleBreak& cb,
                                    const Layering& L, std::vector<double>& gaps) {
  std::vector<FlowEdgePlan> plans;
  for (size_t e = 0; e < flow.edges.size(); ++e) {
    FlowEdgePlan p;
    p.from = g.from[e];
    p.to = g.to[e];
    p.inferred = flow.edges[e].inferred;
    // The plan is still pushed, with default fields, so plans stay indexed like flow.edges.
    if (p.from == kNoNode || p.to == kNoNode) {
      plans.push_back(p);
      continue;
    }
    p.back = cb.back[e];
    // Edges that are not back edges always go at least one layer forward, so neither back nor skip
    // means adjacent layers; skip is a jump such as layer 0 to layer 2.
    p.skip = !p.back && L.layerOf[p.to] >= L.layerOf[p.from] + 2;
    p.label = flowShownLabel(flow.edges[e], flow.nodes[p.to]);
    if (!p.label.empty()) p.pillW = flowPillWidth(p.label);
    if (!p.back && !p.skip && !p.label.empty()) {
      double& gap = gaps[L.layerOf[p.from]];
      // Example: a 10-rune label gives a pill 16 + 66 = 82 wide and a gap of max(80, 114) = 114.
      gap = std::max(gap, p.pillW + 32);
    }
    plans.push_back(std::move(p));
  }
  return plans;
}

// Places every layer along the main axis and centres it on the widest one
// across; fills layerStart.
void placeBoxes(std::vector<FlowBox>& boxes, const Layering& L, const std::vector<double>& cross,
                double mainMargin, FlowGrid& grid) {
  double main = mainMargin + kEdgeMargin;
  grid.layerStart.assign(L.layers.size(), 0);
  for (size_t l = 0; l < L.layers.size(); ++l) {
    grid.layerStart[l] = main;
    // Example: crossMax 300 and a layer 200 across start the layer 50 in, plus crossMargin and 24.
    double c = (grid.crossMax - cross[l]) * 0.5 + grid.crossMargin + kEdgeMargin;
    for (size_t v : L.layers[l]) {
      FlowBox& b = boxes[v];
      FlowPoint corner = grid.axes.point(main, c);
      b.x = corner.x;
      b.y = corner.y;
      // The corner is set before finish and before this box's cross extent is read.
      finish(b);
      c += grid.axes.crossExtent(b) + kBoxGap;
    }
    main += grid.layerMain[l] + grid.gaps[l];
  }
  // mainMargin is counted at both ends and the gap after the last layer is dropped. Example:
  // mainMargin 0 and one layer 60 deep leave main at 24 + 60 + 80 = 164, so mainTotal is 164 - 80
  // + 24 = 108.
  double mainTotal = mainMargin + (main - grid.gaps.back() + kEdgeMargin);
  double crossTotal = grid.crossMargin + grid.crossMax + 2 * kEdgeMargin;
  grid.width = grid.axes.topDown ? 0 : mainTotal;
  grid.height = grid.axes.topDown ? mainTotal : 0;
  (grid.axes.topDown ? grid.width : grid.height) = crossTotal;
}

std::vector<FlowKey> legendRows(const std::vector<FlowBox>& boxes) {
  std::vector<FlowKey> rows;
  for (const auto& k : flowKinds()) {
    // Rows come in flowKinds order, each kept only when some box has that kind.
    bool used = std::any_of(boxes.begin(), boxes.end(), [&](const FlowBox& b) { return b.kind == k.kind; });
    if (used) rows.push_back(k);
  }
  return rows;
}

}  // namespace

std::string flowShownLabel(const FlowEdge& e, const FlowNode& target) {
  std::string label = text::trim(e.label);
  // Both labels are trimmed before the case-insensitive comparison.
  if (label.empty() || unicode::equalFold(label, text::trim(target.label))) return {};
  // Example: a 25-rune label shows its first 20 runes and "…"; a 21-rune label is shown whole.
  if (runeCount(label) > 21) return firstRunes(label, 20) + "\u2026";
  return label;
}

// Example: a 10-rune label is 16 + 66 = 82 wide.
double flowPillWidth(const std::string& shownLabel) { return 16 + 6.6 * static_cast<double>(runeCount(shownLabel)); }

FlowLayout layoutFlow(const PreviewFlow& flow, const FlowImages& images) {
  FlowLayout out;
  // An empty flow gives a layout of zero size with no boxes or edges.
  if (flow.nodes.empty()) return out;
  Graph g = buildGraph(flow);
  CycleBreak cb = breakCycles(g);
  Layering L = assignLayers(g, cb);
  reduceCrossings(L, g.n);

  FlowGrid grid;
  grid.axes.topDown = chooseTopDown(L);
  grid.layerOf = L.layerOf;
  for (const auto& node : flow.nodes) out.nodes.push_back(flowSizeBox(node, images));
  std::vector<double> cross = layerCross(out.nodes, L, grid.axes);
  measureLayers(out.nodes, L, cross, grid);

  // Gaps start at 80 and are widened by planEdges; both must happen before placeBoxes reads them.
  grid.gaps.assign(L.layers.size(), kLayerGap);
  auto plans = planEdges(flow, g, cb, L, grid.gaps);
  bool anyBack = std::any_of(plans.begin(), plans.end(), [](const FlowEdgePlan& p) { return p.back; });
  bool anySkip = std::any_of(plans.begin(), plans.end(), [](const FlowEdgePlan& p) { return p.skip; });
  double mainMargin = (anyBack || anySkip) ? 40 : 0;  // room before the first layer for routed edges
  grid.crossMargin = anySkip ? 80 : 0;                // room on the near side for skip lanes

  placeBoxes(out.nodes, L, cross, mainMargin, grid);
  // Added after placeBoxes so that the boxes are not shifted; it only grows the cross dimension.
  if (anyBack) (grid.axes.topDown ? grid.width : grid.height) += 80;  // far-side back lanes

  std::vector<FlowEdgePlan> routable;
  // routedIndex maps a flow edge to its place in routable; an edge with an unknown end gets an
  // empty FlowLine so out.edges stays in flow order.
  std::vector<size_t> routedIndex(plans.size(), kNoNode);
  for (size_t e = 0; e < plans.size(); ++e) {
    if (plans[e].from == kNoNode || plans[e].to == kNoNode) continue;
    routedIndex[e] = routable.size();
    routable.push_back(plans[e]);
  }
  FlowRouting routing = routeEdges(out.nodes, grid, routable);
  for (size_t e = 0; e < plans.size(); ++e)
    out.edges.push_back(routedIndex[e] == kNoNode ? FlowLine{} : routing.lines[routedIndex[e]]);

  out.width = grid.width;
  out.height = grid.height;
  out.topDown = grid.axes.topDown;
  out.kinds = legendRows(out.nodes);
  out.solid = routing.solid;
  out.dashed = routing.dashed;
  return out;
}

}  // namespace vd::preview
