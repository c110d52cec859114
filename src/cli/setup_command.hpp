#pragma once
// The `setup` and `update` commands: write our server entry into AI clients'
// configuration and install the skill beside it.
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/upgrade_command.hpp"
#include "util/result.hpp"

namespace vd::cli {

struct SetupFlags {
  bool all = false;
  std::string scope = "project";
  std::string command;
  std::vector<std::string> clients;  // positional arguments
};

// The argument check that runs before anything else.
Status checkSetupArgs(const SetupFlags& flags);

Status runSetup(std::ostream& out, std::ostream& err, const CommandEnv& env, const SetupFlags& flags);
Status runUpdate(std::ostream& out, std::ostream& err, const std::string& scope);

std::vector<std::string> detectedClients(std::ostream& err, const std::string& scope);
Status setupClient(std::ostream& out, std::ostream& err, const std::string& client, const std::string& scope,
                   std::set<std::string>& installed, const std::string& command,
                   const std::vector<std::string>& args);

// Client names that have a project or a user configuration, in registry order.
std::vector<std::string> setupClientNames();

}  // namespace vd::cli
