#pragma once
// The `setup` and `update` commands: write our server entry into AI clients'
// configuration and install the skill beside it.
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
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

// The lines that `setup --help` ends with: the clients it can configure, one
// per line with their other accepted names and the only scope they support.
std::string setupClientHelp();

// The command written into the clients' configurations, and the one line for
// stderr that explains a replacement (empty when it is written as given).
struct ClientCommand {
  std::string command;
  std::string note;
};

// What resolving the command needs from outside: the search-path lookup, the
// running executable (after any legacy migration) and the working folder
// (empty when it is gone).
struct CommandSeams {
  std::function<std::filesystem::path(std::string_view)> lookPath;
  std::optional<std::filesystem::path> executable;
  std::filesystem::path cwd;
};

// The `--command` value when it holds more than blanks (untrimmed), else
// `name`. A bare name is kept when it is on PATH; otherwise clients could not
// spawn it, so the running executable's absolute path replaces it. A relative
// path is made absolute against the working folder; an absolute one is kept.
Result<ClientCommand> resolveClientCommand(const std::string& flag, const std::string& name, const CommandSeams& seams);

}  // namespace vd::cli
