#pragma once
// The Figma plugin folder: where it lives, which version it holds, and how a
// release zip is checked and unpacked into it.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vd::release {

inline constexpr const char* kPluginFolderName = "vellumdock-plugin";

// ~/.vellumdock/vellumdock-plugin
Result<std::filesystem::path> pluginDir();
// ~/.loom-ink/loom-ink-plugin
Result<std::filesystem::path> legacyPluginDir();

// The trimmed content of the folder's version.txt, or "".
std::string pluginVersion(const std::filesystem::path& folder);

// Replaces the plugin folder with the zip's content (every entry under
// vellumdock-plugin/, a manifest.json and a ui.html required) and records the
// version. The user's pairing secret (created when missing, in the folder
// that holds `folder`) is written over the placeholder in ui.html, which
// must hold it exactly once. A bad zip leaves the installed folder untouched.
Status installPlugin(const std::filesystem::path& folder, const std::string& version, std::string_view zipData);

}  // namespace vd::release
