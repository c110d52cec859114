/*
 * Caps text at a byte length while keeping it valid UTF-8, for the telemetry limits.
 */
#include "telemetry/bounds.hpp"

#include "util/utf8.hpp"

namespace vd::telemetry {

std::string boundText(std::string_view s, size_t maxBytes) {
  if (s.size() > maxBytes) s = s.substr(0, maxBytes);
  return utf8::dropInvalid(s);
}

}  // namespace vd::telemetry
