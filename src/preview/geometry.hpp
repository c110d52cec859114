#pragma once
// Points, rectangles and the three kinds of edge route of the flow drawing.
// A route is walked from its source end (t = 0) to its arrow tip (t = 1).
#include <string>
#include <vector>

namespace vd::preview {

struct flowPoint {
  double x = 0;
  double y = 0;
};

struct flowRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// Strict tests: touching rectangles do not overlap, and a point on the border
// is not contained.
bool overlaps(const flowRect& r, const flowRect& o);
bool contains(const flowRect& r, flowPoint p);

// "%.1f", the one number format of path data and of the page.
std::string fixed1(double v);

class flowRoute {
 public:
  virtual ~flowRoute() = default;
  virtual flowPoint at(double t) const = 0;
  virtual std::string path() const = 0;
};

// A cubic Bézier curve; at(t) uses the curve parameter, not arc length.
class flowCurve : public flowRoute {
 public:
  flowCurve(flowPoint p0, flowPoint p1, flowPoint p2, flowPoint p3) : P0(p0), P1(p1), P2(p2), P3(p3) {}
  flowPoint at(double t) const override;
  std::string path() const override;
  // The length estimated with 32 chords.
  double length() const;

  flowPoint P0, P1, P2, P3;
};

// A straight stub from `from` to `to`, then a curve starting at `to`; at(t)
// walks the combined (estimated) arc length.
class flowStubbed : public flowRoute {
 public:
  flowStubbed(flowPoint from, flowPoint to, flowCurve curve) : from(from), to(to), curve(curve) {}
  flowPoint at(double t) const override;
  std::string path() const override;

  flowPoint from, to;
  flowCurve curve;
};

// An orthogonal polyline; at(t) walks its arc length.
class flowPoly : public flowRoute {
 public:
  explicit flowPoly(std::vector<flowPoint> points) : points(std::move(points)) {}
  flowPoint at(double t) const override;
  std::string path() const override;

  std::vector<flowPoint> points;
};

}  // namespace vd::preview
