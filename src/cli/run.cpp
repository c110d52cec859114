#include "cli/run.hpp"

#include <fmt/format.h>

#include "cli/root_command.hpp"
#include "cli/serve.hpp"
#include "release/upgrade.hpp"
#include "release/version.hpp"

namespace vd::cli {

const std::string& programVersion() { return release::programVersion(); }

Status run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Whatever a previous self-upgrade left behind (on Windows the
  // executable's ".old" copy) goes first; failures are ignored.
  release::cleanupOld();
  auto root = newRootCommand(out, err);
  Status result = root->execute(Context::background(), normalizeLegacyFlags(args));
  // The note follows the command whether or not it failed.
  if (wantsReleaseNote(args)) {
    auto [ctx, cancel] = Context::withTimeout(Context::background(), std::chrono::seconds(2));
    std::string latest = release::newer(ctx, programVersion());
    cancel();
    if (!latest.empty()) {
      err << fmt::format("vellumdock {} is available (you have {}). Run: {} upgrade\n", latest,
                         programVersion(), runningUpgradeCommand());
      err.flush();
    }
  }
  return result;
}

}  // namespace vd::cli
