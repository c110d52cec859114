/*
 * Checks auto-layout parameters against a table of rules, one per key, each with its allowed
 * values and the message prefix for a miss. The first failing rule in table order gives the
 * message. A key that is absent, not a string or empty passes.
 */
#include "validate/auto_layout.hpp"

#include <span>

#include "validate/checks.hpp"

namespace vd::validate {
namespace {

constexpr std::string_view kLayoutModes[] = {"HORIZONTAL", "VERTICAL", "NONE"};
constexpr std::string_view kPrimaryAlign[] = {"MIN", "CENTER", "MAX", "SPACE_BETWEEN"};
constexpr std::string_view kCounterAlign[] = {"MIN", "CENTER", "MAX", "BASELINE"};
constexpr std::string_view kSizingModes[] = {"FIXED", "AUTO"};
constexpr std::string_view kWraps[] = {"NO_WRAP", "WRAP"};
constexpr std::string_view kChildSizing[] = {"FIXED", "HUG", "FILL"};

struct Rule {
  std::string_view key;
  std::span<const std::string_view> allowed;
  std::string_view prefix;
};

// Both sizing-mode keys share kSizingModes, and both child-sizing keys share kChildSizing.
constexpr Rule kRules[] = {
    {"layoutMode", kLayoutModes, "layoutMode must be HORIZONTAL, VERTICAL, or NONE"},
    {"primaryAxisAlignItems", kPrimaryAlign, "primaryAxisAlignItems must be MIN, CENTER, MAX, or SPACE_BETWEEN"},
    {"counterAxisAlignItems", kCounterAlign, "counterAxisAlignItems must be MIN, CENTER, MAX, or BASELINE"},
    {"primaryAxisSizingMode", kSizingModes, "primaryAxisSizingMode must be FIXED or AUTO"},
    {"counterAxisSizingMode", kSizingModes, "counterAxisSizingMode must be FIXED or AUTO"},
    {"layoutWrap", kWraps, "layoutWrap must be NO_WRAP or WRAP"},
    {"layoutSizingHorizontal", kChildSizing, "layoutSizingHorizontal must be FIXED, HUG, or FILL"},
    {"layoutSizingVertical", kChildSizing, "layoutSizingVertical must be FIXED, HUG, or FILL"},
};

}  // namespace

std::string validateAutoLayoutParams(const Json& params) {
  for (const auto& r : kRules) {
    const std::string* s = stringAt(params, r.key);
    // Matching is exact and case-sensitive: layoutMode "horizontal" gives the layoutMode message
    // ending in ", got: horizontal".
    if (s && !s->empty() && !isOneOf(*s, r.allowed)) return std::string(r.prefix) + ", got: " + *s;
  }
  return {};
}

}  // namespace vd::validate
