#pragma once
// Where export files may go: below the working directory only. Symbolic
// links are resolved before the test (the deepest existing ancestor's real
// path plus the rest), so a link inside the working directory cannot carry a
// write outside it.
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace vd::preview {

namespace stdfs = std::filesystem;

// An absolute path is cleaned, a relative one joined to workDir; then the
// real location is computed and must lie inside workDir.
Result<stdfs::path> resolveOutputPath(const std::string& outputPath, const stdfs::path& workDir);

// Fails with "outputPath must be inside the working directory: <workDir>"
// unless `resolved` lies below `workDir` (both compared as given).
Result<stdfs::path> mustBeInsideDir(const stdfs::path& resolved, const stdfs::path& workDir);

// The real location of `p` (absolute, clean): symbolic links resolved in
// the part that exists, the rest appended as it is. A dangling link in the
// existing part is an error.
Result<stdfs::path> realLocation(const stdfs::path& p);

// The text from the last dot of the last path element ("" without a dot).
std::string lastExtension(const std::string& path);

// PNG, JPG, SVG or PDF from the extension of the last path element, or "".
std::string inferFormat(const std::string& path);

}  // namespace vd::preview
