#pragma once
#include <string>
#include <string_view>

namespace vd {

// SHA-256 of the bytes as lower-case hexadecimal.
std::string sha256Hex(std::string_view data);

}  // namespace vd
