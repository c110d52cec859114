#pragma once
// The `upgrade` command and the legacy migration that every command runs
// first.
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "release/migrate.hpp"
#include "release/upgrade.hpp"
#include "util/context.hpp"
#include "util/net.hpp"
#include "util/result.hpp"

namespace vd::cli {

// What the commands need from the platform and from the client setup; tests
// replace them.
struct CommandEnv {
  std::string version;
  std::function<Result<std::filesystem::path>()> executablePath;
  std::function<bool()> underSudo;
  std::vector<int> leaderPorts = candidateLeaderPorts();
  // Client configurations renamed from the former name, and skill results
  // ("status path" pairs) — filled in by the client setup.
  struct MigrationResult {
    std::vector<std::string> renamed;
    std::vector<std::pair<std::string, std::string>> skills;  // (status, path)
    std::optional<Error> error;
  };
  std::function<MigrationResult()> migrateUser;
  // Deletes a superseded legacy plugin folder.
  release::RemoveTree removeTree = release::removeTreeOnDisk;
  bool progressOnTerminal = true;
};

CommandEnv defaultCommandEnv();

struct LeaderPing {
  std::string version;
  std::string path;
  int port = 0;
};

std::filesystem::path migrateLegacy(std::ostream& out, std::ostream& err, const CommandEnv& env,
                                    const std::filesystem::path& exe);
void printUpgradeReport(std::ostream& out, const release::Report& report);
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
std::optional<LeaderPing> pingLeader(const ContextPtr& ctx, int port);
std::optional<LeaderPing> portHolder(const ContextPtr& ctx, const CommandEnv& env);
// The holder found and whether it is current.
std::pair<std::optional<LeaderPing>, bool> reportPortHolder(const ContextPtr& ctx, std::ostream& out,
                                                            const CommandEnv& env, const std::string& latest,
                                                            const std::filesystem::path& exe);
void reportStalePlugin(const ContextPtr& ctx, std::ostream& out, const LeaderPing& holder,
                       const std::filesystem::path& pluginDir);

Status runUpgrade(const ContextPtr& ctx, std::ostream& out, std::ostream& err, const CommandEnv& env);

inline constexpr const char* kManifestHint = "in the file picker, paste this path into the File name box";

}  // namespace vd::cli
