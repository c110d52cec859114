// The command line's links to the release channel: the clean-up at start, the
// release note and the update notice.
#include <thread>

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
  // The notice refers to the node: keep both alive as long as the look-up
  // and the middleware.
  std::thread([notice, node, ctx] { notice->Fetch(ctx); }).detach();
  return [notice, node](mcp::ToolHandler next) { return notice->Middleware(std::move(next)); };
}

}  // namespace vd::cli
