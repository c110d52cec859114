/*
 * Table-driven test of validateInstancePropertyMaps. Each row gives the parameter JSON text,
 * whether at least one of the two maps must be present, and the exact expected message, where ""
 * means accepted. With requireAny, two empty maps count as no maps. Names must not be blank.
 * Variant values must be strings, and component values strings or booleans. The same name in both
 * maps is rejected.
 */
#include <gtest/gtest.h>

#include "cases.hpp"
#include "validate/instance_props.hpp"

namespace vd::validate {
namespace {

using testing::params;

// The "size" versus "Size" row passes, so overlap is judged on exact, case-sensitive names. The
// last row expects the variant error even though componentProperties is a number, so
// variantProperties is checked first.
TEST(InstancePropertyMaps, KindsNamesAndOverlap) {
  struct Case {
    std::string params;
    bool requireAny;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", false, ""},
      {"", true, "variantProperties or componentProperties is required"},
      {"{}", true, "variantProperties or componentProperties is required"},
      {R"({"variantProperties": {}, "componentProperties": {}})", true,
       "variantProperties or componentProperties is required"},
      {R"({"variantProperties": null})", true, "variantProperties must be an object map"},
      {R"({"variantProperties": ["Size"]})", false, "variantProperties must be an object map"},
      {R"({"componentProperties": "x"})", false, "componentProperties must be an object map"},
      {R"({"variantProperties": {"": "L"}})", false, "variantProperties contains an empty property name"},
      {R"({"componentProperties": {"  ": true}})", false, "componentProperties contains an empty property name"},
      {R"({"variantProperties": {"Size": true}})", false, "variantProperties.\"Size\" must be a string"},
      {R"({"variantProperties": {"Size": "L"}, "componentProperties": {"Size": "L"}})", false,
       "property \"Size\" cannot appear in both variantProperties and componentProperties"},
      {R"({"variantProperties": {"Size": "L"}, "componentProperties": {"size": "L"}})", false, ""},  // exact names
      {R"({"componentProperties": {"Label#1:0": 3}})", false,
       "componentProperties.\"Label#1:0\" must be a string or boolean"},
      {R"({"componentProperties": {"a\"b": null}})", false, "componentProperties.\"a\\\"b\" must be a string or boolean"},
      {R"({"componentProperties": {"Show icon": true, "Label": "OK"}})", true, ""},
      {R"({"variantProperties": {"Size": "L", "State": "Hover"}})", true, ""},
      // variantProperties is checked before componentProperties
      {R"({"componentProperties": 1, "variantProperties": {"Size": 1}})", false,
       "variantProperties.\"Size\" must be a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    // SCOPED_TRACE above labels any failure with the row's JSON text, because rows have no names.
    EXPECT_EQ(validateInstancePropertyMaps(params(c.params), c.requireAny), c.want);
  }
}

}  // namespace
}  // namespace vd::validate
