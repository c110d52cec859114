#pragma once
// Wall-clock instants as the text the outside sees them.
#include <chrono>
#include <string>

namespace vd {

// RFC 3339 in local time with fractional seconds (trailing zeros dropped,
// none for a whole second) and the local offset, "Z" when local time is UTC:
// 2025-03-07T14:05:09.123+01:00. Instants before 1970 round down.
std::string rfc3339Local(std::chrono::system_clock::time_point t);

// RFC 3339 in UTC to the whole second, rounded down: 2025-03-07T13:05:09Z.
std::string rfc3339UtcSeconds(std::chrono::system_clock::time_point t);

}  // namespace vd
