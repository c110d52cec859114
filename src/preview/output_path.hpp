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

// Where an export goes: the real location of the working directory and the
// clean path below it. The file is created through `root` with no symbolic
// link followed (output_file.hpp), so a folder swapped for a link between
// this check and the write cannot carry the file elsewhere.
struct OutputTarget {
  stdfs::path root;  // absolute, every link resolved
  stdfs::path rel;   // relative to root, clean, never beginning with ".."
  stdfs::path full() const { return rel == "." ? root : root / rel; }
};

// An absolute path is cleaned, a relative one joined to workDir; then the
// real location is computed and must lie inside workDir. A NUL byte is
// refused (the operating system would cut the name there), and so is a path
// whose deepest existing ancestor is not a folder: both are known to fail
// before the plugin is asked for anything.
Result<OutputTarget> resolveOutputTarget(const std::string& outputPath, const stdfs::path& workDir);

// resolveOutputTarget(...).full().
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
