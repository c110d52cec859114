#pragma once
// Replacing a configuration file in one step: a temporary file in the same
// folder, flushed to disk, then renamed over the original. A failure leaves
// the original as it was.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace vd::clientconfig {

// Writes `data` to `path` (the real place when `path` is a symbolic link).
// New files get rw-r--r--, replaced ones keep their permission bits; missing
// folders are created rwxr-xr-x. A read-only file (no write bit, or one we
// may not write) is refused, not replaced. Every error names its path.
Status writeAtomic(const std::filesystem::path& path, std::string_view data);

// Creates `dir` and its missing parents with rwxr-xr-x.
Status makeDirs(const std::filesystem::path& dir);

// Test seam: called after the temporary file is written and before it is
// renamed into place; an error aborts the write.
void setWriteAtomicHookForTesting(Status (*hook)(const std::filesystem::path& temp));

}  // namespace vd::clientconfig
