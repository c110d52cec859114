#pragma once
// Finding a program on the search path (PATH).
#include <filesystem>
#include <string_view>

namespace vd {

// The first regular, executable file `name` in an absolute PATH entry, or an
// empty path. Empty and relative entries are skipped: they would run whatever
// the working folder holds. A name with a slash is never looked up.
std::filesystem::path lookPath(std::string_view name);

}  // namespace vd
