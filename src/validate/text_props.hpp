#pragma once
// Text properties of create_text and set_text_properties.
#include <array>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vd::validate {

// The keys that count as text properties, in the order they are checked.
inline constexpr std::array<std::string_view, 16> textPropertyKeys = {
    "width",           "height",           "fontSize",           "fontFamily",
    "fontStyle",       "textAutoResize",   "textTruncation",     "maxLines",
    "lineHeightValue", "lineHeightUnit",   "letterSpacingValue", "letterSpacingUnit",
    "textAlignHorizontal", "textAlignVertical", "textCase",      "textDecoration",
};

// The values each enumerated text property takes: the checks here and the
// tool schemas both read these tables.
inline constexpr std::string_view kTextAutoResizeValues[] = {"NONE", "WIDTH_AND_HEIGHT", "HEIGHT"};
inline constexpr std::string_view kTextTruncationValues[] = {"DISABLED", "ENDING"};
inline constexpr std::string_view kLineHeightUnitValues[] = {"PIXELS", "PERCENT", "AUTO"};
inline constexpr std::string_view kLetterSpacingUnitValues[] = {"PIXELS", "PERCENT"};
inline constexpr std::string_view kTextAlignHorizontalValues[] = {"LEFT", "CENTER", "RIGHT", "JUSTIFIED"};
inline constexpr std::string_view kTextAlignVerticalValues[] = {"TOP", "CENTER", "BOTTOM"};
inline constexpr std::string_view kTextCaseValues[] = {"ORIGINAL", "UPPER",      "LOWER",
                                                       "TITLE",    "SMALL_CAPS", "SMALL_CAPS_FORCED"};
inline constexpr std::string_view kTextDecorationValues[] = {"NONE", "UNDERLINE", "STRIKETHROUGH"};

// requireAny: at least one text property must be given (set_text_properties).
// creating: the node is being created (create_text), so textAutoResize=HEIGHT
// needs a width.
std::string validateTextProperties(const Json& params, bool requireAny, bool creating);

}  // namespace vd::validate
