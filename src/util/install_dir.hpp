#pragma once
// Installs a folder safely: `write` fills a fresh staging folder beside the
// target; the old target is moved to a backup, the staging folder renamed
// into place, and the backup removed. Any failure restores the old folder.
#include <filesystem>
#include <functional>

#include "util/result.hpp"

namespace vd::fs {

Status installDir(const std::filesystem::path& target,
                  const std::function<Status(const std::filesystem::path& staging)>& write);

}  // namespace vd::fs
