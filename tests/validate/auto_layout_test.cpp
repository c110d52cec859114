/*
 * Checks validateAutoLayoutParams, which tests each auto-layout field against its fixed set of
 * upper-case words and returns the first mismatch as a message, "" when nothing is wrong. Only
 * non-empty strings are checked: absent parameters, empty strings, numbers and null all pass, and
 * the comparison is case-sensitive.
 */
#include <gtest/gtest.h>

#include "cases.hpp"
#include "validate/auto_layout.hpp"

namespace vd::validate {
namespace {

using testing::ParamCase;
using testing::params;

TEST(AutoLayoutParams, EnumerationsInOrder) {
  // The last two cases fix the checking order regardless of key order in the JSON: layoutMode
  // comes before layoutWrap, which comes before the child sizing fields.
  const std::vector<ParamCase> cases = {
      {"absent", "", ""},
      {"all valid",
       R"({"layoutMode": "HORIZONTAL", "primaryAxisAlignItems": "SPACE_BETWEEN", "counterAxisAlignItems": "BASELINE",
           "primaryAxisSizingMode": "AUTO", "counterAxisSizingMode": "FIXED", "layoutWrap": "WRAP",
           "layoutSizingHorizontal": "FILL", "layoutSizingVertical": "HUG"})",
       ""},
      {"empty and non-strings pass", R"({"layoutMode": "", "layoutWrap": 1, "layoutSizingVertical": null})", ""},
      {"layoutMode", R"({"layoutMode": "horizontal"})", "layoutMode must be HORIZONTAL, VERTICAL, or NONE, got: horizontal"},
      {"primary align", R"({"primaryAxisAlignItems": "BASELINE"})",
       "primaryAxisAlignItems must be MIN, CENTER, MAX, or SPACE_BETWEEN, got: BASELINE"},
      {"counter align", R"({"counterAxisAlignItems": "SPACE_BETWEEN"})",
       "counterAxisAlignItems must be MIN, CENTER, MAX, or BASELINE, got: SPACE_BETWEEN"},
      {"primary sizing", R"({"primaryAxisSizingMode": "HUG"})", "primaryAxisSizingMode must be FIXED or AUTO, got: HUG"},
      {"counter sizing", R"({"counterAxisSizingMode": "FILL"})", "counterAxisSizingMode must be FIXED or AUTO, got: FILL"},
      {"wrap", R"({"layoutWrap": "NOWRAP"})", "layoutWrap must be NO_WRAP or WRAP, got: NOWRAP"},
      {"child horizontal", R"({"layoutSizingHorizontal": "AUTO"})",
       "layoutSizingHorizontal must be FIXED, HUG, or FILL, got: AUTO"},
      {"child vertical", R"({"layoutSizingVertical": "AUTO"})",
       "layoutSizingVertical must be FIXED, HUG, or FILL, got: AUTO"},
      {"first in order wins", R"({"layoutWrap": "X", "layoutMode": "X", "layoutSizingVertical": "X"})",
       "layoutMode must be HORIZONTAL, VERTICAL, or NONE, got: X"},
      {"sizing after wrap", R"({"layoutSizingHorizontal": "X", "layoutWrap": "X"})",
       "layoutWrap must be NO_WRAP or WRAP, got: X"},
  };
  for (const auto& c : cases) {
    // params("") yields a null Json, so the "absent" case also covers parameters missing
    // altogether.
    EXPECT_EQ(validateAutoLayoutParams(params(c.params)), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vd::validate
