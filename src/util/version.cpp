/*
 * Compares dotted version strings numerically, part by part: splitDots cuts each string at every
 * dot and keeps empty parts, and partValue turns each part into a number for compare.
 */
#include "util/version.hpp"

#include <vector>

namespace vd::version {

namespace {
// A part that is not a plain decimal number counts as 0.
unsigned long long partValue(std::string_view p) {
  if (p.empty()) return 0;
  unsigned long long n = 0;
  for (char c : p) {
    // Any non-digit voids the whole part, so "1a" and "dev" both give 0.
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    // "1..2" yields "1", "", "2"; an empty string yields one empty part.
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}
}  // namespace

int compare(std::string_view a, std::string_view b) {
  auto pa = splitDots(a), pb = splitDots(b);
  size_t n = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = i < pa.size() ? partValue(pa[i]) : 0;
    auto y = i < pb.size() ? partValue(pb[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace vd::version
