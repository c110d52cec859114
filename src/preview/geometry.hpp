#pragma once
// Points, rectangles and the three kinds of edge route of the flow drawing.
// A route is walked from its source end (t = 0) to its arrow tip (t = 1).
#include <string>
#include <vector>

namespace vd::preview {

struct FlowPoint {
  double x = 0;
  double y = 0;
};

struct FlowRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// Strict tests: touching rectangles do not overlap, and a point on the border
// is not contained.
bool overlaps(const FlowRect& r, const FlowRect& o);
bool contains(const FlowRect& r, FlowPoint p);

// "%.1f", the one number format of path data and of the page.
std::string fixed1(double v);

class FlowRoute {
 public:
  virtual ~FlowRoute() = default;
  virtual FlowPoint at(double t) const = 0;
  virtual std::string path() const = 0;
};

// A cubic Bézier curve; at(t) uses the curve parameter, not arc length.
class FlowCurve : public FlowRoute {
 public:
  FlowCurve(FlowPoint p0, FlowPoint p1, FlowPoint p2, FlowPoint p3) : p0(p0), p1(p1), p2(p2), p3(p3) {}
  FlowPoint at(double t) const override;
  std::string path() const override;
  // The length estimated with 32 chords.
  double length() const;

  FlowPoint p0, p1, p2, p3;
};

// A straight stub from `from` to `to`, then a curve starting at `to`; at(t)
// walks the combined (estimated) arc length.
class FlowStubbed : public FlowRoute {
 public:
  FlowStubbed(FlowPoint from, FlowPoint to, FlowCurve curve) : from(from), to(to), curve(curve) {}
  FlowPoint at(double t) const override;
  std::string path() const override;

  FlowPoint from, to;
  FlowCurve curve;
};

// An orthogonal polyline; at(t) walks its arc length.
class FlowPoly : public FlowRoute {
 public:
  explicit FlowPoly(std::vector<FlowPoint> points) : points(std::move(points)) {}
  FlowPoint at(double t) const override;
  std::string path() const override;

  std::vector<FlowPoint> points;
};

}  // namespace vd::preview
