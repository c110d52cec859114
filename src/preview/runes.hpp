#pragma once
// Character-level text helpers for the flow drawing: box and pill widths are
// computed from the number of Unicode code points, not bytes.
#include <string>
#include <string_view>

namespace vd::preview {

// The number of code points of UTF-8 text (an invalid byte counts as one).
size_t runeCount(std::string_view s);

// The first n code points of s.
std::string firstRunes(std::string_view s, size_t n);

}  // namespace vd::preview
