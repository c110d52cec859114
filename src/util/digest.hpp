#pragma once
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vd {

// SHA-256 of the bytes as lower-case hexadecimal. libcrypto is opened on
// the first call; when it cannot be, the error (ErrorKind::Unsupported)
// names the library and the feature, and no digest stands in for one.
Result<std::string> sha256Hex(std::string_view data);

}  // namespace vd
