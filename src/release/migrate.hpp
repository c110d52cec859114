#pragma once
// The one-time move from the former name (Loom Ink): the plugin folder and an
// executable named loom-ink.
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace vd::release {

// Moves ~/.loom-ink/loom-ink-plugin to the plugin folder; true when something
// was moved (or the superseded legacy folder removed).
Result<bool> migratePluginDir();

struct BinaryMigration {
  std::filesystem::path path;  // the executable to use from now on
  bool migrated = false;
};
// Renames a legacy executable to the new name, leaving a link (a copy on
// Windows) under the old name.
Result<BinaryMigration> migrateBinary(const std::filesystem::path& exe);

bool needsMigration(const std::filesystem::path& exe);

}  // namespace vd::release
