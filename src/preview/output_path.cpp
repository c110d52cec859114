/*
 * Turns a caller's outputPath into a location below the working directory. The path is joined to
 * the folder and normalised, tested lexically, then tested again after links in its existing part
 * are resolved, so an existing link that leads outside is refused. resolveOutputTarget returns the
 * resolved work folder and the path relative to it, and resolveOutputPath returns that target's
 * full path. lastExtension and inferFormat map the final extension to an export format name.
 */
#include "preview/output_path.hpp"

#include <cerrno>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace vd::preview {
namespace {

Error outsideError(const stdfs::path& workDir) {
  return Error("outputPath must be inside the working directory: " + workDir.string(), ErrorKind::InvalidArgument);
}

// lstat-based: a link counts as existing even when its target does not.
bool entryExists(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(p, ec));
}

// A clean folder path without a trailing separator.
stdfs::path cleanDir(const stdfs::path& dir) {
  stdfs::path d = dir.lexically_normal();
  if (!d.has_filename() && d.has_relative_path()) d = d.parent_path();
  return d;
}

}  // namespace

Result<stdfs::path> realLocation(const stdfs::path& p) {
  stdfs::path existing = p;
  stdfs::path rest;
  // Strips missing trailing elements into rest until an existing entry remains. Example:
  // /w/a/b/c.png with only /w/a existing gives rest "b/c.png" and real canonical(/w/a)/b/c.png. A
  // link that exists but points nowhere stops the walk and then fails in canonical.
  while (!entryExists(existing) && existing.has_relative_path()) {
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  std::error_code ec;
  stdfs::path real = stdfs::canonical(existing, ec);
  if (ec) return fs::fsError(ec, existing.string());
  return rest.empty() ? real : (real / rest).lexically_normal();
}

Result<stdfs::path> mustBeInsideDir(const stdfs::path& resolved, const stdfs::path& workDir) {
  stdfs::path rel = resolved.lexically_relative(workDir);
  // An empty relative path means the two paths cannot be related at all, as with different roots.
  if (rel.empty()) return outsideError(workDir);
  std::string r = rel.generic_string();
  // Backslashes are turned into slashes so that the ".." test below reads the same on every
  // platform.
  for (auto& c : r)
    if (c == '\\') c = '/';
  if (text::startsWith(r, "..")) return outsideError(workDir);
  return resolved;
}

Result<OutputTarget> resolveOutputTarget(const std::string& outputPath, const stdfs::path& workDir) {
  if (outputPath.find('\0') != std::string::npos)
    return Error("outputPath must not contain a NUL byte", ErrorKind::InvalidArgument);
  stdfs::path p(outputPath);
  stdfs::path dir = cleanDir(workDir);
  stdfs::path joined = p.is_absolute() ? p.lexically_normal() : (dir / p).lexically_normal();
  // The lexical test first, so that an obviously outside path is refused
  // without touching the filesystem.
  if (auto inside = mustBeInsideDir(joined, dir); !inside) return outsideError(workDir);
  // Both sides are resolved, so a work folder reached through a link still compares equal to the
  // target's resolved prefix.
  auto realWork = realLocation(dir);
  auto real = realLocation(joined);
  if (!realWork || !real) return outsideError(workDir);
  if (auto inside = mustBeInsideDir(*real, *realWork); !inside) return outsideError(workDir);
  // The folders that exist must be folders: the write could only fail there.
  std::error_code ec;
  // Walks up from the target's parent towards the work folder, skipping missing folders; the first
  // one that exists must be a folder, otherwise the error is ENOTDIR under "mkdir". Nothing is
  // checked when the target is the work folder itself.
  for (stdfs::path at = real->parent_path(); *real != *realWork && at != *realWork && at.has_relative_path();
       at = at.parent_path()) {
    auto st = stdfs::symlink_status(at, ec);
    if (!stdfs::exists(st)) continue;
    if (!stdfs::is_directory(st)) return fs::errnoError(ENOTDIR, at.string()).wrap("mkdir");
    break;
  }
  return OutputTarget{*realWork, real->lexically_relative(*realWork)};
}

Result<stdfs::path> resolveOutputPath(const std::string& outputPath, const stdfs::path& workDir) {
  auto target = resolveOutputTarget(outputPath, workDir);
  if (!target) return target.error();
  return target->full();
}

std::string lastExtension(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last element is searched, so "a/b.tar.gz" gives ".gz" and "dir.d/file" gives "".
  size_t dot = last.rfind('.');
  return dot == std::string::npos ? std::string() : last.substr(dot);
}

std::string inferFormat(const std::string& path) {
  // An unknown or missing extension gives an empty name.
  std::string ext = text::toLower(lastExtension(path));
  if (ext == ".png") return "PNG";
  if (ext == ".jpg" || ext == ".jpeg") return "JPG";
  if (ext == ".svg") return "SVG";
  if (ext == ".pdf") return "PDF";
  return {};
}

}  // namespace vd::preview
