// Placeholders until the release channel lands: nothing to clean up, no
// release known, no update notice.
#include "cli/seams.hpp"

namespace vd::cli {

void removeUpgradeLeftovers() {}

std::string newerRelease(const ContextPtr&, const std::string&) { return {}; }

mcp::Middleware startUpdateNotice(const ContextPtr&, const std::string&,
                                  const std::shared_ptr<coord::Node>&, const std::string&) {
  return {};
}

}  // namespace vd::cli
