// Placeholder until the validation rules land.
#include "validate/validate.hpp"

namespace vd::validate {

// Walks the id once with a shared cursor: an optional leading I, one digits:digits pair, then any
// number of ;digits:digits pairs. For example, I12:34;5:6 passes, and 12: fails at the empty
// second digit run.
bool isNodeID(std::string_view id) {
  size_t i = 0;
  if (i < id.size() && id[i] == 'I') ++i;
  auto digits = [&] {
    size_t s = i;
    while (i < id.size() && id[i] >= '0' && id[i] <= '9') ++i;
    return i > s;
  };
  auto pair = [&] {
    if (!digits()) return false;
    if (i >= id.size() || id[i] != ':') return false;
    ++i;
    return digits();
  };
  if (!pair()) return false;
  while (i < id.size()) {
    if (id[i] != ';') return false;
    ++i;
    if (!pair()) return false;
  }
  return true;
}

std::string NormalizeNodeID(std::string_view id) {
  std::string s(id);
  if (s.find('-') == std::string::npos) return s;
  std::string t = s;
  for (auto& c : t)
    if (c == '-') c = ':';
  // Every dash is replaced, but the result is kept only if it parses, so a-b stays a-b.
  return isNodeID(t) ? t : s;
}

std::string ValidateRPC(const std::string&, const std::vector<std::string>&, const Json&) { return {}; }

}  // namespace vd::validate
