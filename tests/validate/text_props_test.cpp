/*
 * Table-driven tests of validateTextProperties. Each row gives parameter JSON, requireAny,
 * creating and the exact expected first error, where "" means valid. runTextCases feeds every row
 * through the validator, labelling failures with the row's inputs. The groups cover presence and
 * numeric rules, non-blank strings, unit and auto-resize pairings, enumerations, and which of two
 * faults is reported.
 */
#include <gtest/gtest.h>

#include "cases.hpp"
#include "validate/text_props.hpp"

namespace vd::validate {
namespace {

using testing::ParamCase;
using testing::params;

// requireAny demands at least one text property; "text" and "name" alone do not count. creating
// turns on the width rules for new nodes. For example, textAutoResize=HEIGHT without a width fails
// only when creating.
struct TextCase {
  std::string params;
  bool requireAny;
  bool creating;
  std::string want;
};

void runTextCases(const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    // The trace appends " requireAny" and " creating" only when those flags are set, so a failing
    // row can be told apart from one with the same JSON but other flags.
    SCOPED_TRACE(c.params + (c.requireAny ? " requireAny" : "") + (c.creating ? " creating" : ""));
    EXPECT_EQ(validateTextProperties(params(c.params), c.requireAny, c.creating), c.want);
  }
}

// A null maxLines counts as given and passes alone, yet a null textDecoration fails. For maxLines,
// 1.5 and 0 both fail the integer-at-least-1 rule before the truncation rule applies.
// letterSpacingValue may be zero or negative, unlike fontSize and lineHeightValue, which must be
// positive. The width row with a null value shows width is checked before fontSize.
TEST(TextProperties, PresenceAndNumbers) {
  runTextCases({
      {"", true, false, "at least one text property is required"},
      {"", false, true, ""},
      {"[]", true, false, "at least one text property is required"},
      {R"({"text": "x", "name": "y"})", true, false, "at least one text property is required"},
      {R"({"textDecoration": null})", true, false, "textDecoration must be a non-empty string"},
      {R"({"maxLines": null})", true, false, ""},  // null clears the limit and counts as given
      {R"({"width": "10"})", false, true, "width must be a number"},
      {R"({"width": 0})", false, true, "width must be positive"},
      {R"({"width": 10, "height": -1})", false, true, "height must be positive"},
      {R"({"fontSize": 0, "width": null})", false, true, "width must be a number"},  // order: width first
      {R"({"fontSize": 0})", true, false, "fontSize must be positive"},
      {R"({"lineHeightValue": 0})", true, false, "lineHeightValue must be positive"},
      {R"({"letterSpacingValue": "1"})", true, false, "letterSpacingValue must be a number"},
      {R"({"letterSpacingValue": -0.5, "letterSpacingUnit": "PIXELS"})", true, false, ""},
      {R"({"letterSpacingValue": 0})", true, false, ""},
      {R"({"maxLines": "2"})", true, false, "maxLines must be a number"},
      {R"({"maxLines": 1.5, "textTruncation": "ENDING"})", true, false,
       "maxLines must be an integer greater than or equal to 1"},
      {R"({"maxLines": 0, "textTruncation": "ENDING"})", true, false,
       "maxLines must be an integer greater than or equal to 1"},
      {R"({"maxLines": 1, "textTruncation": "ENDING"})", true, false, ""},
      {R"({"maxLines": 2})", true, false, "textTruncation=ENDING is required when maxLines is provided"},
      {R"({"maxLines": 2, "textTruncation": "DISABLED"})", true, false,
       "textTruncation=ENDING is required when maxLines is provided"},
  });
}

// Blank covers ASCII whitespace and non-ASCII spaces such as U+00A0 and U+3000. A non-string value
// gets the same message. Padding around a real name, as in " Inter ", is accepted rather than
// rejected.
TEST(TextProperties, StringsMustBeNonBlank) {
  runTextCases({
      {R"({"fontFamily": ""})", true, false, "fontFamily must be a non-empty string"},
      {R"({"fontFamily": " \t\n"})", true, false, "fontFamily must be a non-empty string"},
      {R"({"fontFamily": "\u00a0\u3000"})", true, false, "fontFamily must be a non-empty string"},
      {R"({"fontFamily": 12})", true, false, "fontFamily must be a non-empty string"},
      {R"({"fontFamily": "Inter", "fontStyle": ""})", true, false, "fontStyle must be a non-empty string"},
      {R"({"textCase": "", "fontStyle": "Bold"})", true, false, "textCase must be a non-empty string"},
      {R"({"textCase": " "})", true, false, "textCase must be a non-empty string"},
      {R"({"fontFamily": " Inter ", "fontStyle": "Bold Italic"})", true, false, ""},
  });
}

// AUTO forbids lineHeightValue, while PIXELS and PERCENT require it; the null-value row reports
// the number rule instead. The HEIGHT-with-height rows fail whether or not creating is set, so the
// fixed-height rule also applies to updates. With WIDTH_AND_HEIGHT, width is reported before
// height.
TEST(TextProperties, UnitsAndAutoResize) {
  runTextCases({
      {R"({"lineHeightUnit": "EM"})", true, false, "lineHeightUnit must be PIXELS, PERCENT, or AUTO, got: EM"},
      {R"({"lineHeightUnit": "AUTO", "lineHeightValue": 20})", true, false,
       "lineHeightValue must be omitted when lineHeightUnit=AUTO"},
      {R"({"lineHeightUnit": "AUTO", "lineHeightValue": null})", true, false,
       "lineHeightValue must be a number"},  // the number checks come first
      {R"({"lineHeightUnit": "AUTO"})", true, false, ""},
      {R"({"lineHeightUnit": "PIXELS"})", true, false,
       "lineHeightValue is required when lineHeightUnit is PIXELS or PERCENT"},
      {R"({"lineHeightUnit": "PERCENT", "lineHeightValue": 140})", true, false, ""},
      {R"({"letterSpacingUnit": "EM", "letterSpacingValue": 1})", true, false,
       "letterSpacingUnit must be PIXELS or PERCENT, got: EM"},
      {R"({"letterSpacingUnit": "PERCENT"})", true, false,
       "letterSpacingValue is required when letterSpacingUnit is provided"},
      {R"({"textAutoResize": "FIXED"})", true, false,
       "textAutoResize must be NONE, WIDTH_AND_HEIGHT, or HEIGHT, got: FIXED"},
      {R"({"textAutoResize": "HEIGHT"})", false, true, "width is required when textAutoResize=HEIGHT"},
      {R"({"textAutoResize": "HEIGHT"})", true, false, ""},
      {R"({"textAutoResize": "HEIGHT", "width": 200})", false, true, ""},
      {R"({"textAutoResize": "HEIGHT", "width": 200, "height": 40})", false, true,
       "height cannot be fixed when textAutoResize=HEIGHT"},
      {R"({"textAutoResize": "HEIGHT", "height": 40})", true, false,
       "height cannot be fixed when textAutoResize=HEIGHT"},
      {R"({"textAutoResize": "WIDTH_AND_HEIGHT", "width": 1, "height": 1})", false, true,
       "width cannot be fixed when textAutoResize=WIDTH_AND_HEIGHT"},
      {R"({"textAutoResize": "WIDTH_AND_HEIGHT", "height": 1})", false, true,
       "height cannot be fixed when textAutoResize=WIDTH_AND_HEIGHT"},
      {R"({"textAutoResize": "NONE", "width": 1, "height": 1})", false, true, ""},
      {R"({"textTruncation": "CLIP"})", true, false, "textTruncation must be DISABLED or ENDING, got: CLIP"},
      {R"({"textTruncation": "ENDING"})", true, false, ""},
  });
}

// The enumerations match exact upper-case names, so a lower-case "title" fails. START and MIDDLE
// are not in the accepted sets. The last row passes one accepted value for each of the four
// fields.
TEST(TextProperties, AlignmentCaseAndDecoration) {
  runTextCases({
      {R"({"textAlignHorizontal": "START"})", true, false, "invalid textAlignHorizontal: START"},
      {R"({"textAlignVertical": "MIDDLE"})", true, false, "invalid textAlignVertical: MIDDLE"},
      {R"({"textCase": "title"})", true, false, "invalid textCase: title"},
      {R"({"textDecoration": "OVERLINE"})", true, false, "invalid textDecoration: OVERLINE"},
      {R"({"textAlignHorizontal": "JUSTIFIED", "textAlignVertical": "BOTTOM", "textCase": "SMALL_CAPS_FORCED",
          "textDecoration": "STRIKETHROUGH"})",
       true, false, ""},
  });
}

// Checks run in the fixed order: numbers, non-blank strings, line height,
// letter spacing, auto-resize, truncation, then the enumerations.
TEST(TextProperties, FirstFailureInOrder) {
  // Each row pairs a fault from one stage with a fault from a later stage, so only the earlier
  // message may be expected. In the last row, maxLines 3 without ENDING is reported ahead of the
  // invalid textCase.
  runTextCases({
      {R"({"maxLines": 2.5, "fontFamily": ""})", true, false,
       "maxLines must be an integer greater than or equal to 1"},
      {R"({"fontFamily": "", "lineHeightUnit": "EM"})", true, false, "fontFamily must be a non-empty string"},
      {R"({"lineHeightUnit": "EM", "letterSpacingUnit": "EM"})", true, false,
       "lineHeightUnit must be PIXELS, PERCENT, or AUTO, got: EM"},
      {R"({"letterSpacingUnit": "EM", "textAutoResize": "X"})", true, false,
       "letterSpacingUnit must be PIXELS or PERCENT, got: EM"},
      {R"({"textAutoResize": "X", "textTruncation": "X"})", true, false,
       "textAutoResize must be NONE, WIDTH_AND_HEIGHT, or HEIGHT, got: X"},
      {R"({"textTruncation": "X", "textCase": "X"})", true, false, "textTruncation must be DISABLED or ENDING, got: X"},
      {R"({"maxLines": 3, "textCase": "X"})", true, false,
       "textTruncation=ENDING is required when maxLines is provided"},
  });
}

}  // namespace
}  // namespace vd::validate
