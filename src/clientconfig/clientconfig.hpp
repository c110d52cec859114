#pragma once
// Setting up and refreshing our MCP server entry in the clients'
// configuration files: what the setup and update commands call.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientconfig/clients.hpp"
#include "clientconfig/merge.hpp"
#include "clientconfig/skill.hpp"
#include "util/result.hpp"

namespace vd::clientconfig {

// Writes the server entry of client `name` at `scope` (projectDir blank: the
// working folder) and returns the configuration file written.
Result<stdfs::path> setup(std::string_view name, Scope scope, const stdfs::path& projectDir, const Options& options);

// What Update and MigrateUser did: the configuration files rewritten, the
// skills installed or refreshed, and every failure joined (one per line).
struct UpdateOutcome {
  std::vector<stdfs::path> configs;
  std::vector<SkillInstallResult> skills;
  std::optional<Error> error;
};

// Refreshes every existing entry (and managed skill) at that scope.
UpdateOutcome update(Scope scope, const stdfs::path& projectDir);

// Which existing entries and skills a refresh pass rewrites.
struct RefreshRule {
  std::function<bool(const Installed&)> rewritesEntry;
  std::function<bool(const stdfs::path& skill)> refreshesSkill;
};

// For every client with a file at `scope` under `root`: rewrites the entries
// and skills the rule picks (a shared skills folder once).
UpdateOutcome refreshInstalled(Scope scope, const stdfs::path& root, const RefreshRule& rule);

// The entry a file already holds; nullopt when none (or no file).
Result<std::optional<Installed>> installedOptions(const stdfs::path& target, const Client& c);

// Points a command that names the former loom-ink executable at the
// vellumdock executable when that exists; otherwise returns it unchanged.
std::string renamedCommand(std::string_view command);

// Merges the entry into `target` and replaces the file atomically. At
// project scope the target must stay inside `root`.
Status writeConfig(Scope scope, const stdfs::path& root, const stdfs::path& target, const Client& c,
                   const Options& options);

}  // namespace vd::clientconfig
