#include "preview/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vd::preview {
namespace {

double distance(flowPoint a, flowPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

flowPoint lerp(flowPoint a, flowPoint b, double f) { return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}; }

std::string pointText(flowPoint p) { return fixed1(p.x) + " " + fixed1(p.y); }

}  // namespace

bool overlaps(const flowRect& r, const flowRect& o) {
  return r.x < o.x + o.w && o.x < r.x + r.w && r.y < o.y + o.h && o.y < r.y + r.h;
}

bool contains(const flowRect& r, flowPoint p) {
  return p.x > r.x && p.x < r.x + r.w && p.y > r.y && p.y < r.y + r.h;
}

std::string fixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

flowPoint flowCurve::at(double t) const {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * P0.x + b * P1.x + c * P2.x + d * P3.x, a * P0.y + b * P1.y + c * P2.y + d * P3.y};
}

std::string flowCurve::path() const {
  return "M" + pointText(P0) + " C" + pointText(P1) + " " + pointText(P2) + " " + pointText(P3);
}

double flowCurve::length() const {
  double total = 0;
  flowPoint prev = P0;
  for (int i = 1; i <= 32; ++i) {
    flowPoint p = at(i / 32.0);
    total += distance(prev, p);
    prev = p;
  }
  return total;
}

flowPoint flowStubbed::at(double t) const {
  double stub = distance(from, to);
  double arc = curve.length();
  double want = (arc + stub) * t;
  if (stub >= want && stub > 0) return lerp(from, to, want / stub);
  if (arc == 0) return to;
  return curve.at(std::min(1.0, (want - stub) / arc));
}

std::string flowStubbed::path() const {
  std::string c = curve.path();
  c[0] = 'L';  // the curve continues the stub instead of starting a new subpath
  return "M" + pointText(from) + " L" + pointText(to) + " " + c;
}

flowPoint flowPoly::at(double t) const {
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

std::string flowPoly::path() const {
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
