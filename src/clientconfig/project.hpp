#pragma once
// Keeps project-scope writes inside the project, even through symbolic links.
#include <filesystem>

#include "util/result.hpp"

namespace vd::clientconfig {

// Refuses "%s links outside the project; refusing to write" when the real
// place of `target` (symbolic links of its longest existing ancestor
// resolved) lies outside the real project root.
Status checkInsideProject(const std::filesystem::path& root, const std::filesystem::path& target);

}  // namespace vd::clientconfig
