#include "cli/run.hpp"

#include <fmt/format.h>

#include "cli/root_command.hpp"
#include "cli/seams.hpp"
#include "cli/serve.hpp"
#include "release/version.hpp"

namespace vd::cli {

const std::string& programVersion() { return release::programVersion(); }

Status run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  removeUpgradeLeftovers();
  auto root = newRootCommand(out, err);
  Status result = root->Execute(Context::background(), normalizeLegacyFlags(args));
  // The note follows the command whether or not it failed.
  if (wantsReleaseNote(args)) {
    auto [ctx, cancel] = Context::withTimeout(Context::background(), std::chrono::seconds(2));
    std::string latest = newerRelease(ctx, programVersion());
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
