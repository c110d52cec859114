/*
 * Validates the text-styling parameters of a call. validateTextProperties can first require at
 * least one known text key. It then runs checks in a fixed order: numeric kinds and signs,
 * non-blank strings, the line-height unit, the letter-spacing unit, auto-resize against fixed
 * sizes, truncation against maxLines, then alignment, case and decoration enums. It returns the
 * first failure, or "" when acceptable. checkStringsNonBlank runs early and rejects present empty
 * or non-string values, so the later enum checks that skip empty strings in practice skip only
 * absent keys.
 */
#include "validate/text_props.hpp"

#include <cmath>
#include <span>

#include "validate/checks.hpp"

namespace vd::validate {
namespace {

bool anyTextProperty(const Json& params) {
  for (auto key : textPropertyKeys) {
    if (present(params, key)) return true;
  }
  return false;
}

// Kinds and signs of the numeric properties. A null maxLines clears the line
// limit, so it is not a number error.
std::string checkNumbers(const Json& params) {
  struct NumberKey {
    std::string_view key;
    bool positive;
  };
  static constexpr NumberKey keys[] = {
      {"width", true},           {"height", true},              {"fontSize", true},
      {"lineHeightValue", true}, {"letterSpacingValue", false}, {"maxLines", false},
  };
  for (const auto& k : keys) {
    const Json* v = lookup(params, k.key);
    if (!v) continue;
    if (k.key == "maxLines" && v->is_null()) continue;
    if (!v->is_number()) return std::string(k.key) + " must be a number";
    // Zero and negative values fail for the positive keys. For example, fontSize 0 gives "fontSize
    // must be positive".
    if (k.positive && !(v->get<double>() > 0)) return std::string(k.key) + " must be positive";
  }
  double maxLines = 0;
  // Non-integers and values below 1 fail, for example 2.5 or 0. A value of 3.0 passes because its
  // floor equals itself.
  if (numberAt(params, "maxLines", maxLines) && !(maxLines >= 1 && std::floor(maxLines) == maxLines)) {
    return "maxLines must be an integer greater than or equal to 1";
  }
  return {};
}

std::string checkStringsNonBlank(const Json& params) {
  static constexpr std::string_view keys[] = {
      "fontFamily",        "fontStyle",  "textAutoResize",     "textTruncation",
      "lineHeightUnit",    "letterSpacingUnit", "textAlignHorizontal", "textAlignVertical",
      "textCase",          "textDecoration",
  };
  for (auto key : keys) {
    const Json* v = lookup(params, key);
    if (!v) continue;
    const auto* s = v->get_ptr<const std::string*>();
    // A present key that holds a non-string, or a string that isNonBlank rejects, fails here
    // before any enum check sees it.
    if (!s || !isNonBlank(*s)) return std::string(key) + " must be a non-empty string";
  }
  return {};
}

std::string checkLineHeight(const Json& params) {
  const std::string* unit = stringAt(params, "lineHeightUnit");
  if (!unit || unit->empty()) return {};
  if (!isOneOf(*unit, kLineHeightUnitValues)) {
    return "lineHeightUnit must be PIXELS, PERCENT, or AUTO, got: " + *unit;
  }
  bool hasValue = present(params, "lineHeightValue");
  // AUTO forbids a value, and PIXELS or PERCENT require one. Only presence is tested here, since
  // the value's kind was checked earlier.
  if (*unit == "AUTO" && hasValue) return "lineHeightValue must be omitted when lineHeightUnit=AUTO";
  if (*unit != "AUTO" && !hasValue) return "lineHeightValue is required when lineHeightUnit is PIXELS or PERCENT";
  return {};
}

std::string checkLetterSpacing(const Json& params) {
  if (auto m = enumIfNonEmpty(params, "letterSpacingUnit", kLetterSpacingUnitValues,
                              "letterSpacingUnit must be PIXELS or PERCENT");
      !m.empty()) {
    return m;
  }
  // The unit demands a value, but a value without a unit is accepted.
  if (present(params, "letterSpacingUnit") && !present(params, "letterSpacingValue")) {
    return "letterSpacingValue is required when letterSpacingUnit is provided";
  }
  return {};
}

// Auto-resize decides which dimensions the text box may fix.
std::string checkAutoResize(const Json& params, bool creating) {
  const std::string* mode = stringAt(params, "textAutoResize");
  if (!mode || mode->empty()) return {};
  if (!isOneOf(*mode, kTextAutoResizeValues)) {
    return "textAutoResize must be NONE, WIDTH_AND_HEIGHT, or HEIGHT, got: " + *mode;
  }
  bool width = present(params, "width");
  bool height = present(params, "height");
  // With HEIGHT, height may never be fixed. Width is required only when creating and may be left
  // out on update.
  if (*mode == "HEIGHT") {
    if (creating && !width) return "width is required when textAutoResize=HEIGHT";
    if (height) return "height cannot be fixed when textAutoResize=HEIGHT";
  } else if (*mode == "WIDTH_AND_HEIGHT") {
    if (width) return "width cannot be fixed when textAutoResize=WIDTH_AND_HEIGHT";
    if (height) return "height cannot be fixed when textAutoResize=WIDTH_AND_HEIGHT";
  }
  return {};
}

std::string checkTruncation(const Json& params) {
  if (auto m = enumIfNonEmpty(params, "textTruncation", kTextTruncationValues,
                              "textTruncation must be DISABLED or ENDING");
      !m.empty()) {
    return m;
  }
  const Json* maxLines = lookup(params, "maxLines");
  // A null maxLines clears the limit and needs no truncation. Any other maxLines value requires
  // textTruncation ENDING.
  if (maxLines && !maxLines->is_null() && stringOrEmpty(params, "textTruncation") != "ENDING") {
    return "textTruncation=ENDING is required when maxLines is provided";
  }
  return {};
}

std::string checkAlignmentAndCase(const Json& params) {
  struct EnumKey {
    std::string_view key;
    std::span<const std::string_view> allowed;
  };
  static constexpr EnumKey keys[] = {
      {"textAlignHorizontal", kTextAlignHorizontalValues},
      {"textAlignVertical", kTextAlignVerticalValues},
      {"textCase", kTextCaseValues},
      {"textDecoration", kTextDecorationValues},
  };
  for (const auto& k : keys) {
    const std::string* s = stringAt(params, k.key);
    if (s && !s->empty() && !isOneOf(*s, k.allowed)) return "invalid " + std::string(k.key) + ": " + *s;
  }
  return {};
}

}  // namespace

std::string validateTextProperties(const Json& params, bool requireAny, bool creating) {
  if (requireAny && !anyTextProperty(params)) return "at least one text property is required";
  // A non-object params skips every per-key check and is accepted here.
  if (!params.is_object()) return {};
  for (auto check : {checkNumbers, checkStringsNonBlank, checkLineHeight, checkLetterSpacing}) {
    if (auto m = check(params); !m.empty()) return m;
  }
  // checkAutoResize runs on its own because it alone needs creating. Its place in the order still
  // decides which message wins when several rules fail.
  if (auto m = checkAutoResize(params, creating); !m.empty()) return m;
  for (auto check : {checkTruncation, checkAlignmentAndCase}) {
    if (auto m = check(params); !m.empty()) return m;
  }
  return {};
}

}  // namespace vd::validate
