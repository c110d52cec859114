#pragma once
// The places where the command line and the serve path call into other
// subsystems: release clean-up and notes, the update notice, prompts and the
// skill refresh. Each is defined by its owner (the *_pending.cpp files hold
// do-nothing versions until then).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mcp/server.hpp"
#include "util/context.hpp"
#include "util/result.hpp"

namespace vd::coord {
class Node;
}

namespace vd::cli {

// Process start: deletes what a previous self-upgrade left behind (on Windows
// the executable's ".old" copy), ignoring failures.
void removeUpgradeLeftovers();

// The latest release when it is newer than `version`; "" for a development
// build, with the update check off, on a failed look-up or when up to date.
std::string newerRelease(const ContextPtr& ctx, const std::string& version);

// Serve step 8: creates the update notice for `version`, `node` and the hint's
// command name, starts its one-time release look-up in the background with
// `ctx`, and returns its tool-handler middleware (empty for none).
mcp::Middleware startUpdateNotice(const ContextPtr& ctx, const std::string& version,
                                  const std::shared_ptr<coord::Node>& node,
                                  const std::string& command);

// Serve step 12: the prompt catalogue.
void registerPrompts(mcp::Server& server);

// Serve step 13: one refreshed skill installation.
struct SkillRefresh {
  std::string status;  // what was done, e.g. "updated"
  std::string path;    // the installation's folder
};
// Refreshes stale managed skill installations under `projectDir`: what was
// refreshed, and in `error` what failed (the others still went ahead).
std::vector<SkillRefresh> refreshStaleSkills(const std::filesystem::path& projectDir, std::optional<Error>& error);
// The version of the skill bundle built into the program.
std::string skillBundleVersion();

}  // namespace vd::cli
