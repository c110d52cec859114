// The command line's links to the release channel: the clean-up at start, the
// release note and the update notice.
#include "cli/seams.hpp"
#include "release/migrate.hpp"
#include "release/update_notice.hpp"
#include "release/upgrade.hpp"
#include "util/fs.hpp"

namespace vd::cli {

void removeUpgradeLeftovers() { release::CleanupOld(); }

std::string newerRelease(const ContextPtr& ctx, const std::string& version) {
  return release::Newer(ctx, version);
}

mcp::Middleware startUpdateNotice(const ContextPtr& ctx, const std::string& version,
                                  const std::shared_ptr<coord::Node>& node, const std::string& command) {
  auto exe = fs::executablePath();
  bool legacy = exe && release::NeedsMigration(*exe);
  auto notice = std::make_shared<release::UpdateNotice>(version, *node, command, legacy);
  notice->StartFetch(ctx);
  // The notice refers to the node: the middleware keeps both alive.
  return [notice, node](mcp::ToolHandler next) { return notice->Middleware(std::move(next)); };
}

}  // namespace vd::cli
