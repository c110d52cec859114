#pragma once
// Comparing dotted version numbers (program, plugin and skill bundle).
#include <string_view>

namespace vd::version {

// −1, 0 or 1, comparing dotted parts as decimal numbers from the left; a
// missing or non-numeric part counts as 0 (1.9 == 1.9.0, dev < 1.0).
int compare(std::string_view a, std::string_view b);

}  // namespace vd::version
