/*
 * Moves an installation made under the former name to the new one: the legacy plugin folder is
 * renamed into place, or deleted when a versioned copy is superseded by an installed plugin, and a
 * legacy executable is renamed while its old name keeps working. needsMigration reports whether a
 * versioned legacy plugin exists or the executable still has the legacy name with no new-named
 * file beside it. Filesystem failures come back as errors that name the action and the path.
 */
#include "release/migrate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "release/plugin.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vd::release {

namespace stdfs = std::filesystem;

namespace {

std::string exeSuffix() {
#if defined(_WIN32)
  return ".exe";
#else
  return "";
#endif
}

bool pathExists(const stdfs::path& p) {
  std::error_code ec;
  // symlink_status makes a dangling link count as present, so it is never overwritten; a failed
  // query counts as absent.
  return stdfs::symlink_status(p, ec).type() != stdfs::file_type::not_found && !ec;
}

}  // namespace

std::error_code removeTreeOnDisk(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return ec;
}

PluginDirMigration migratePluginDir(const RemoveTree& removeTree) {
  auto newDir = pluginDir();
  if (!newDir) return {.status = newDir.error()};
  auto oldDir = legacyPluginDir();
  if (!oldDir) return {.status = oldDir.error()};

  std::error_code ec;
  auto st = stdfs::status(*oldDir, ec);
  // A missing legacy folder is the common case and means there is nothing to do; any other failure
  // is reported.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return {.status = fs::fsError(ec, "inspect " + oldDir->string())};
  if (!stdfs::exists(st)) return {};

  PluginDirMigration outcome;
  // With no plugin folder yet, the legacy one is renamed into place. When one exists, a versioned
  // legacy folder is deleted, and an unversioned one is left alone with moved false.
  if (!pathExists(*newDir)) {
    // Its error is dropped: if the parent could not be made, the rename fails and reports the
    // problem.
    stdfs::create_directories(newDir->parent_path(), ec);
    ec.clear();
    stdfs::rename(*oldDir, *newDir, ec);
    if (ec) outcome.status = fs::fsError(ec, "move " + oldDir->string() + " to " + newDir->string());
    else outcome.moved = true;
  } else if (!pluginVersion(*oldDir).empty()) {
    // The installed plugin is the one Figma should use from now on, so the
    // user still needs the re-import step even when the leftover stays.
    outcome.moved = true;
    if (auto removed = removeTree(*oldDir)) outcome.status = fs::fsError(removed, "remove " + oldDir->string());
  }
  // Succeeds only when the legacy parent is empty.
  std::error_code ignored;
  stdfs::remove(oldDir->parent_path(), ignored);
  return outcome;
}

Result<BinaryMigration> migrateBinary(const stdfs::path& exe) {
  std::error_code ec;
  auto st = stdfs::symlink_status(exe, ec);
  if (ec) return fs::fsError(ec, "inspect " + exe.string());
  stdfs::path resolved = exe;
  if (stdfs::is_symlink(st)) {
    // canonical follows the whole link chain, so the name check and the rename apply to the real
    // file.
    resolved = stdfs::canonical(exe, ec);
    if (ec) return fs::fsError(ec, "resolve " + exe.string());
  }
  std::string legacyName = "loom-ink" + exeSuffix();
  std::string newName = "vellumdock" + exeSuffix();
  stdfs::path target = resolved.parent_path() / newName;
  // Example: /opt/bin/loom-ink becomes /opt/bin/vellumdock. If vellumdock already exists there,
  // nothing is renamed and the resolved path comes back with migrated false.
  if (resolved.filename() != legacyName || pathExists(target)) return BinaryMigration{resolved, false};

  stdfs::rename(resolved, target, ec);
  if (ec) return fs::fsError(ec, "rename " + resolved.string());
#if defined(_WIN32)
  stdfs::copy_file(target, resolved, ec);
#else
  // The link target is the bare name, which resolves relative to the link's own directory and so
  // points at the renamed file.
  stdfs::create_symlink(newName, resolved, ec);
#endif
  if (ec) {
    auto err = fs::fsError(ec, "keep " + resolved.string());
    std::error_code back;
    // Undoes the rename so the old name still works; a failure here is ignored and the first error
    // is returned.
    stdfs::rename(target, resolved, back);
    return err;
  }
  return BinaryMigration{target, true};
}

bool needsMigration(const stdfs::path& exe) {
  if (auto legacy = legacyPluginDir(); legacy && !pluginVersion(*legacy).empty()) return true;
  std::error_code ec;
  auto resolved = stdfs::canonical(exe, ec);
  if (ec) return false;
  std::string name = resolved.filename().string();
  std::string ext;
  if (text::endsWith(name, ".exe")) {
    ext = ".exe";
    // The suffix is dropped on every platform, so loom-ink.exe is treated as loom-ink and its
    // neighbour is checked as vellumdock.exe.
    name.resize(name.size() - 4);
  }
  return name == "loom-ink" && !pathExists(resolved.parent_path() / ("vellumdock" + ext));
}

}  // namespace vd::release
