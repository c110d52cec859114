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

// requireAny: at least one text property must be given (set_text_properties).
// creating: the node is being created (create_text), so textAutoResize=HEIGHT
// needs a width.
std::string validateTextProperties(const Json& params, bool requireAny, bool creating);

}  // namespace vd::validate
