#pragma once
// The release channel and the verified self-upgrade.
#include <filesystem>
#include <map>
#include <string>

#include "release/http_get.hpp"
#include "util/context.hpp"
#include "util/result.hpp"

namespace vd::release {

struct Report {
  std::string latest;
  std::string pluginDir;
  std::string pluginFrom;
  bool pluginChanged = false;
  bool pluginNew = false;
  std::string binaryFrom;
  bool binaryChanged = false;
};

// The latest release version (latest/version.txt).
Result<std::string> latest(const ContextPtr& ctx);
// The latest version when it is newer than `current`; "" for development
// builds, with the update check off, and on any failure (2-second limit).
std::string newer(const ContextPtr& ctx, const std::string& current);

// file name → lower-case digest; malformed lines are skipped.
std::map<std::string, std::string> parseChecksums(const std::string& text);

// The executable inside a .tar.gz release archive.
Result<std::string> binaryFromArchive(const std::string& archive, const std::string& name);

// Replaces the executable's bytes through a temporary file and a rename.
Status replaceExecutable(const std::filesystem::path& exe, const std::string& data);

// Removes the backup a Windows upgrade leaves beside the executable.
void cleanupOld();

struct UpgradeOptions {
  // Progress of downloads (for a terminal line); may be empty.
  std::function<void(const std::string& name, uint64_t received, uint64_t total)> progress;
};

// Brings the plugin folder and the executable to the latest release,
// verifying every download before changing anything. When the executable
// cannot be replaced for lack of permission, the error reads "can't replace
// <path>: <cause>" and *notWritablePath receives the path.
Status upgrade(const ContextPtr& ctx, const std::string& current, const std::filesystem::path& exe,
               const std::filesystem::path& pluginDir, Report& report, std::string* notWritablePath = nullptr,
               const UpgradeOptions& options = {});

}  // namespace vd::release
