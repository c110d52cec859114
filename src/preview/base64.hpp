#pragma once
// Standard Base64 with padding, as the plugin sends image and PDF bytes.
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vd::preview {

std::string base64Encode(std::string_view bytes);

// Strict decoding of the standard alphabet with padding; line breaks are
// skipped. Errors name the offending input offset.
Result<std::string> base64Decode(std::string_view text);

}  // namespace vd::preview
