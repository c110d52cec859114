// The node-ID format, matched by hand: this runs on every call and on every
// operation of a batch, so it must not build or run a regular expression.
#include "validate/validate.hpp"

namespace vd::validate {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Advances i past one or more ASCII digits; false when there are none.
bool skipDigits(std::string_view s, size_t& i) {
  size_t start = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  return i > start;
}

// number:number
bool skipPair(std::string_view s, size_t& i) {
  if (!skipDigits(s, i)) return false;
  if (i >= s.size() || s[i] != ':') return false;
  ++i;
  return skipDigits(s, i);
}

}  // namespace

bool isNodeID(std::string_view id) {
  size_t i = 0;
  if (i < id.size() && id[i] == 'I') ++i;  // an instance sub-layer
  if (!skipPair(id, i)) return false;
  while (i < id.size()) {
    if (id[i] != ';') return false;
    ++i;
    if (!skipPair(id, i)) return false;
  }
  return true;
}

std::string normalizeNodeID(std::string_view id) {
  // Only the hyphenated form of URLs (12-34) is rewritten; an ID that already
  // has a colon is left as the caller wrote it.
  if (id.find('-') == std::string_view::npos || id.find(':') != std::string_view::npos) {
    return std::string(id);
  }
  std::string colon(id);
  for (auto& c : colon) {
    if (c == '-') c = ':';
  }
  return isNodeID(colon) ? colon : std::string(id);
}

}  // namespace vd::validate
