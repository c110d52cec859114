#pragma once
// The one-time move from the former name (Loom Ink): the plugin folder and an
// executable named loom-ink.
#include <filesystem>
#include <functional>
#include <system_error>
#include <string>

#include "util/result.hpp"

namespace vd::release {

// What the plugin folder migration did. `moved` and `status` are independent:
// when the legacy folder is superseded by an installed one, the migration
// counts as done even if deleting the leftover fails, and both are reported.
struct PluginDirMigration {
  bool moved = false;  // moved, or superseded by an installed plugin (deleted or not)
  Status status;
};

// Deletes a folder and everything in it; the seam lets tests make deletion fail.
using RemoveTree = std::function<std::error_code(const std::filesystem::path&)>;
std::error_code removeTreeOnDisk(const std::filesystem::path& dir);

// Moves ~/.loom-ink/loom-ink-plugin to the plugin folder, or deletes it when a
// plugin is already installed there and the legacy folder holds a versioned one.
PluginDirMigration migratePluginDir(const RemoveTree& removeTree = removeTreeOnDisk);

struct BinaryMigration {
  std::filesystem::path path;  // the executable to use from now on
  bool migrated = false;
};
// Renames a legacy executable to the new name, leaving a link (a copy on
// Windows) under the old name.
Result<BinaryMigration> migrateBinary(const std::filesystem::path& exe);

bool needsMigration(const std::filesystem::path& exe);

}  // namespace vd::release
