/*
 * Provides geometry for the flow drawing: rectangle tests, path text with one decimal, and three
 * edge shapes that each give a point at fraction t along them and an SVG path string. FlowCurve is
 * a cubic Bézier, FlowStubbed is a straight stub joined to such a curve, and FlowPoly is a
 * polyline.
 */
#include "preview/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vd::preview {
namespace {

double distance(FlowPoint a, FlowPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

FlowPoint lerp(FlowPoint a, FlowPoint b, double f) { return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}; }

std::string pointText(FlowPoint p) { return fixed1(p.x) + " " + fixed1(p.y); }

}  // namespace

bool overlaps(const FlowRect& r, const FlowRect& o) {
  // The comparisons are strict: rectangles that only share an edge do not overlap, and contains
  // excludes points on the border.
  return r.x < o.x + o.w && o.x < r.x + r.w && r.y < o.y + o.h && o.y < r.y + r.h;
}

bool contains(const FlowRect& r, FlowPoint p) {
  return p.x > r.x && p.x < r.x + r.w && p.y > r.y && p.y < r.y + r.h;
}

std::string fixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

FlowPoint FlowCurve::at(double t) const {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

std::string FlowCurve::path() const {
  return "M" + pointText(p0) + " C" + pointText(p1) + " " + pointText(p2) + " " + pointText(p3);
}

double FlowCurve::length() const {
  double total = 0;
  FlowPoint prev = p0;
  // The length is approximated by 32 chords, so it comes out slightly shorter than the true arc
  // length.
  for (int i = 1; i <= 32; ++i) {
    FlowPoint p = at(i / 32.0);
    total += distance(prev, p);
    prev = p;
  }
  return total;
}

FlowPoint FlowStubbed::at(double t) const {
  // t is measured along the stub plus the curve. With a 20-long stub and an 80-long curve, t = 0.1
  // lands 10 along the stub, and t = 0.5 lands at curve parameter 30/80.
  double stub = distance(from, to);
  double arc = curve.length();
  double want = (arc + stub) * t;
  if (stub >= want && stub > 0) return lerp(from, to, want / stub);
  if (arc == 0) return to;
  return curve.at(std::min(1.0, (want - stub) / arc));
}

std::string FlowStubbed::path() const {
  std::string c = curve.path();
  c[0] = 'L';  // the curve continues the stub instead of starting a new subpath
  return "M" + pointText(from) + " L" + pointText(to) + " " + c;
}

FlowPoint FlowPoly::at(double t) const {
  // An empty polyline yields the origin. A single point, or only zero-length segments, yields the
  // last point.
  if (points.empty()) return {};
  double total = 0;
  for (size_t i = 1; i < points.size(); ++i) total += distance(points[i - 1], points[i]);
  double want = total * t;
  for (size_t i = 1; i < points.size(); ++i) {
    double len = distance(points[i - 1], points[i]);
    if (want <= len && len > 0) return lerp(points[i - 1], points[i], want / len);
    want -= len;
  }
  return points.back();
}

std::string FlowPoly::path() const {
  std::string out;
  for (size_t i = 0; i < points.size(); ++i) {
    out += i == 0 ? 'M' : 'L';
    out += pointText(points[i]);
    out += ' ';
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace vd::preview
