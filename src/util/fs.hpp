#pragma once
// The filesystem roots the program depends on, behind one seam so that tests
// never touch the real home folder: everything reads them through roots().
#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace vd::fs {

namespace stdfs = std::filesystem;

struct Roots {
  stdfs::path home;        // the user's home folder
  stdfs::path configHome;  // per-user configuration folder (~/.config on Linux)
  stdfs::path temp;        // temporary folder
  stdfs::path cwd;         // working directory at the time of the call; empty when it is gone
};

// The real roots: $HOME, $XDG_CONFIG_HOME or ~/.config, $TMPDIR or /tmp, the
// working directory. Errors when home is unknown.
Result<Roots> realRoots();
// The roots in effect (the real ones unless a test replaced them).
Result<Roots> roots();
// Replaces the roots for the rest of the process (tests); nullopt restores.
void overrideRoots(std::optional<Roots> r);

// The running executable's full path.
Result<stdfs::path> executablePath();

// Reads a whole file; NotFound / Permission / Io kinds.
Result<std::string> readFile(const stdfs::path& p);

// Maps an errno value to an Error of the matching kind.
Error errnoError(int err, std::string_view context);
Error fsError(const std::error_code& ec, std::string_view context);

}  // namespace vd::fs
