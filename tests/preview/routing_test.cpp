// Route and pill numbers are worked out by hand from the routing rules.
#include "preview/routing.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "preview/layout.hpp"

namespace vd::preview {
namespace {

PreviewFlow flowOf(std::vector<std::string> ids, std::vector<FlowEdge> edges) {
  PreviewFlow f;
  for (auto& id : ids) f.nodes.push_back(FlowNode{id, id, "", "screen", "", ""});
  f.edges = std::move(edges);
  return f;
}

FlowEdge edge(std::string from, std::string to, std::string label = {}) {
  return FlowEdge{std::move(from), std::move(to), std::move(label), false};
}

// The cross coordinate of the third point of a routed edge: its lane.
double laneOf(const std::string& d, bool topDown) {
  double x[6], y[6];
  int n = std::sscanf(d.c_str(), "M%lf %lf L%lf %lf L%lf %lf L%lf %lf L%lf %lf L%lf %lf", &x[0], &y[0], &x[1], &y[1],
                      &x[2], &y[2], &x[3], &y[3], &x[4], &y[4], &x[5], &y[5]);
  EXPECT_EQ(n, 12) << d;
  return topDown ? x[2] : y[2];
}

TEST(RouteEdges, PathData) {
  struct Case {
    const char* name;
    PreviewFlow flow;
    std::vector<std::string> paths;
  } cases[] = {
      // Zero-length stubs (the source is the tallest box of its layer); curves
      // end 2 before the target at its centre; control points 39 into the gap.
      {"a to b and c", flowOf({"a", "b", "c"}, {edge("a", "b"), edge("a", "c")}),
       {"M144.0 80.0 L144.0 80.0 L144.0 80.0 C144.0 119.0 74.0 119.0 74.0 158.0",
        "M144.0 80.0 L144.0 80.0 L144.0 80.0 C144.0 119.0 214.0 119.0 214.0 158.0"}},
      {"chain", flowOf({"a", "b", "c"}, {edge("a", "b"), edge("b", "c")}),
       {"M124.0 52.0 L124.0 52.0 L124.0 52.0 C163.0 52.0 163.0 52.0 202.0 52.0",
        "M304.0 52.0 L304.0 52.0 L304.0 52.0 C343.0 52.0 343.0 52.0 382.0 52.0"}},
      // The back edge leaves through the middle of the gap after b (384), runs
      // along the far lane (56 + 24 + 40 = 120) and enters 40 before a; both
      // ends 20 off-centre.
      {"cycle", flowOf({"a", "b"}, {edge("a", "b"), edge("b", "a")}),
       {"M164.0 52.0 L164.0 52.0 L164.0 52.0 C203.0 52.0 203.0 52.0 242.0 52.0",
        "M344.0 72.0 L384.0 72.0 L384.0 120.0 L24.0 120.0 L24.0 72.0 L62.0 72.0"}},
      // The skip edge runs along the near lane 80 + 24 - 40 = 64.
      {"skip", flowOf({"a", "b", "c"}, {edge("a", "b"), edge("b", "c"), edge("a", "c")}),
       {"M164.0 132.0 L164.0 132.0 L164.0 132.0 C203.0 132.0 203.0 132.0 242.0 132.0",
        "M344.0 132.0 L344.0 132.0 L344.0 132.0 C383.0 132.0 383.0 132.0 422.0 132.0",
        "M164.0 152.0 L204.0 152.0 L204.0 64.0 L384.0 64.0 L384.0 152.0 L422.0 152.0"}},
      // A self-loop exits and re-enters its box at the same off-centre point.
      {"self-loop", flowOf({"home"}, {edge("home", "home")}),
       {"M94.0 120.0 L94.0 160.0 L164.0 160.0 L164.0 24.0 L94.0 24.0 L94.0 62.0"}},
  };
  for (auto& c : cases) {
    FlowLayout l = layoutFlow(c.flow, {});
    ASSERT_EQ(l.edges.size(), c.paths.size()) << c.name;
    for (size_t i = 0; i < c.paths.size(); ++i) EXPECT_EQ(l.edges[i].d, c.paths[i]) << c.name << " edge " << i;
  }
}

TEST(RouteEdges, ShorterBoxStartsWithAStubToTheLayerEnd) {
  PreviewFlow f = flowOf({"a", "b", "c"}, {edge("a", "c"), edge("b", "c")});
  f.nodes[1].nodeId = "1:1";  // no screenshot: 71 high, so layer 0 ends at 95
  FlowLayout l = layoutFlow(f, {});
  ASSERT_TRUE(l.topDown);
  EXPECT_EQ(l.edges[0].d, "M74.0 80.0 L74.0 95.0 L74.0 95.0 C74.0 134.0 144.0 134.0 144.0 173.0");
  EXPECT_EQ(l.edges[1].d, "M214.0 95.0 L214.0 95.0 L214.0 95.0 C214.0 134.0 144.0 134.0 144.0 173.0");
}

TEST(RouteEdges, BackLanesGoOutwardsUpToTheFifth) {
  std::vector<FlowEdge> edges = {edge("a", "b")};
  for (int i = 0; i < 6; ++i) edges.push_back(edge("b", "a"));
  FlowLayout l = layoutFlow(flowOf({"a", "b"}, edges), {});
  ASSERT_FALSE(l.topDown);
  double lanes[] = {120, 128, 136, 144, 152, 152};
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(l.edges[i + 1].back);
    EXPECT_DOUBLE_EQ(laneOf(l.edges[i + 1].d, false), lanes[i]) << "back edge " << i;
  }
}

TEST(RouteEdges, SkipLanesGoOutwardsOnTheNearSide) {
  std::vector<FlowEdge> edges = {edge("a", "b"), edge("b", "c")};
  for (int i = 0; i < 6; ++i) edges.push_back(edge("a", "c"));
  FlowLayout l = layoutFlow(flowOf({"a", "b", "c"}, edges), {});
  double lanes[] = {64, 56, 48, 40, 32, 32};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(laneOf(l.edges[i + 2].d, false), lanes[i]) << "skip edge " << i;
}

TEST(RoutePills, Placement) {
  struct Case {
    const char* name;
    PreviewFlow flow;
    size_t edge;
    double x, y, w;
  } cases[] = {
      // Left-right prefers 10/20: the middle of the straight curve at 216.3.
      {"long label", flowOf({"a", "b"}, {edge("a", "b", "Open the settings page quickly")}), 0, 139, 42, 154.6},
      // Parallel edges cross each other's samples everywhere: both pills keep
      // the preferred position although they overlap.
      {"every candidate collides", flowOf({"a", "b"}, {edge("a", "b", "go"), edge("a", "b", "tap")}), 0, 148.4, 42,
       29.2},
      {"every candidate collides (second)", flowOf({"a", "b"}, {edge("a", "b", "go"), edge("a", "b", "tap")}), 1, 145.1,
       42, 35.8},
      // On the self-loop, 12/20 and 11/20 overlap the box; 13/20 is free.
      {"next candidate", flowOf({"home"}, {edge("home", "home", "go back home")}), 0, 116.4, 29.9, 95.2},
      {"preferred is free", flowOf({"home"}, {edge("home", "home", "again")}), 0, 139.5, 47.6, 49},
  };
  for (auto& c : cases) {
    FlowLayout l = layoutFlow(c.flow, {});
    const FlowLine& line = l.edges[c.edge];
    EXPECT_NEAR(line.pillX, c.x, 1e-9) << c.name;
    EXPECT_NEAR(line.pillY, c.y, 1e-9) << c.name;
    EXPECT_NEAR(line.pillW, c.w, 1e-9) << c.name;
    EXPECT_NEAR(line.lx, c.x + c.w / 2, 1e-9) << c.name;
    EXPECT_NEAR(line.ly, c.y + 10, 1e-9) << c.name;
  }
}

TEST(RoutePills, StayInsideTheCanvasAndOffBoxesWhenPossible) {
  PreviewFlow f = flowOf({"a", "b", "c", "d"}, {edge("a", "b", "a fairly long trigger name"), edge("b", "c", "next"),
                                                edge("c", "a", "start over from the top"), edge("a", "d", "skip ahead"),
                                                edge("d", "d", "loop label that is long"), edge("c", "d", "x")});
  FlowLayout l = layoutFlow(f, {});
  for (const auto& e : l.edges) {
    if (e.label.empty()) continue;
    EXPECT_GE(e.pillX, 0) << e.label;
    EXPECT_GE(e.pillY, 0) << e.label;
    EXPECT_LE(e.pillX + e.pillW, l.width + 1e-9) << e.label;
    EXPECT_LE(e.pillY + 20, l.height + 1e-9) << e.label;
  }
}

TEST(FlowRoutes, Evaluation) {
  FlowPoly poly({{0, 0}, {0, 10}, {5, 10}});
  EXPECT_EQ(poly.path(), "M0.0 0.0 L0.0 10.0 L5.0 10.0");
  struct Case {
    double t, x, y;
  } polyCases[] = {{0, 0, 0}, {0.4, 0, 6}, {2.0 / 3, 0, 10}, {0.8, 2, 10}, {1, 5, 10}};
  for (const auto& c : polyCases) {
    EXPECT_NEAR(poly.at(c.t).x, c.x, 1e-9) << c.t;
    EXPECT_NEAR(poly.at(c.t).y, c.y, 1e-9) << c.t;
  }
  FlowPoly degenerate({{3, 3}, {3, 3}});
  EXPECT_DOUBLE_EQ(degenerate.at(0.5).x, 3);

  // A straight curve of length 30 behind a stub of length 10: a quarter of
  // the way is the stub's end; half way is the curve parameter (20 - 10) / 30.
  FlowCurve straight({0, 10}, {0, 20}, {0, 30}, {0, 40});
  FlowStubbed stubbed({0, 0}, {0, 10}, straight);
  EXPECT_NEAR(stubbed.at(0.125).y, 5, 1e-9);
  EXPECT_NEAR(stubbed.at(0.25).y, 10, 1e-9);
  EXPECT_NEAR(stubbed.at(0.5).y, straight.at(1.0 / 3).y, 1e-9);
  EXPECT_NEAR(stubbed.at(1).y, 40, 1e-9);
  EXPECT_EQ(stubbed.path(), "M0.0 0.0 L0.0 10.0 L0.0 10.0 C0.0 20.0 0.0 30.0 0.0 40.0");

  FlowCurve point({7, 7}, {7, 7}, {7, 7}, {7, 7});
  FlowStubbed still({7, 7}, {7, 7}, point);
  EXPECT_DOUBLE_EQ(still.at(0.5).x, 7);
}

TEST(FlowRoutes, RoutedOffsetFollowsTheCrossExtent) {
  struct Case {
    double crossExtent, offset;
  } cases[] = {{20, 4}, {140, 20}, {10, 0}};
  for (const auto& c : cases) {
    FlowBox b;
    b.x = 0;
    b.y = 0;
    b.w = c.crossExtent;
    b.h = 50;
    b.cx = c.crossExtent / 2;
    FlowPoly p = flowRouted(b, b, 60, -10, 300, true);
    EXPECT_DOUBLE_EQ(p.points[0].x, c.crossExtent / 2 + c.offset) << c.crossExtent;
    EXPECT_DOUBLE_EQ(p.points[5].y, -2) << c.crossExtent;
  }
}

TEST(FlowRects, StrictTests) {
  FlowRect r{0, 0, 10, 10};
  EXPECT_TRUE(overlaps(r, {9, 9, 5, 5}));
  EXPECT_FALSE(overlaps(r, {10, 0, 5, 5}));  // touching
  EXPECT_TRUE(contains(r, {5, 5}));
  EXPECT_FALSE(contains(r, {0, 5}));  // on the border
}

}  // namespace
}  // namespace vd::preview
