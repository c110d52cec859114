// The `upgrade` subcommand in the command tree.
#include <CLI/CLI.hpp>

#include "cli/command.hpp"
#include "cli/serve.hpp"
#include "cli/upgrade_command.hpp"

namespace vd::cli {

Command newUpgradeCommand(std::ostream& out, std::ostream& err) {
  Command c;
  c.app = std::make_shared<CLI::App>("Update the vellumdock CLI and the Figma plugin to the latest release", "upgrade");
  c.action = [&out, &err](const ContextPtr& ctx) {
    CommandEnv env = defaultCommandEnv();
    // The probes follow the serve path's candidate ports (and its test seam).
    env.leaderPorts = candidatePorts(0);
    return runUpgrade(ctx, out, err, env);
  };
  return c;
}

}  // namespace vd::cli
