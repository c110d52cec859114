/*
 * Replaces a target folder by staging its new contents beside it and swapping folders with
 * renames, which stay within the parent's filesystem. installDir creates the parents and fills a
 * staging folder through the caller's callback. It then moves any existing target into a backup
 * folder, renames the staging folder into place, and renames the old folder back when that fails.
 * FolderGuard objects delete the temporary folders when the call returns unless a step released
 * them. setInstallDirRenameForTesting swaps the rename call.
 */
#include "util/install_dir.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/fs.hpp"

namespace vd::fs {

using RenameFn = int (*)(const char* from, const char* to);

namespace {

namespace stdfs = std::filesystem;

// Null means doRename calls ::rename.
std::atomic<RenameFn> g_rename{nullptr};

int doRename(const stdfs::path& from, const stdfs::path& to) {
  RenameFn fn = g_rename.load();
  return fn ? fn(from.c_str(), to.c_str()) : ::rename(from.c_str(), to.c_str());
}

Error lastError() { return fs::errnoError(errno, ""); }

Status makeParents(const stdfs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return okStatus();
    // An existing non-folder in the path fails as ENOTDIR, which errnoError maps to NotFound.
    return fs::errnoError(ENOTDIR, "");
  }
  // Recursion stops at a path with no parent or at the root, whose parent_path is itself.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto s = makeParents(dir.parent_path()); !s) return s;
  }
  // EEXIST is accepted because the folder may have appeared since the stat above.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return lastError();
  return okStatus();
}

// A fresh folder "<parent>/.<name>-<kind>-<random>".
Result<stdfs::path> tempFolder(const stdfs::path& parent, const std::string& name, const char* kind) {
  std::string tmpl = (parent / ("." + name + "-" + kind + "-XXXXXX")).string();
  // mkdtemp fills in tmpl's XXXXXX in place and creates the folder with mode 0700, which the chmod
  // below widens to 0755.
  if (!::mkdtemp(tmpl.data())) return lastError();
  ::chmod(tmpl.c_str(), 0755);
  return stdfs::path(tmpl);
}

// Removes a folder it created when the call ends, unless released.
struct FolderGuard {
  stdfs::path path;
  ~FolderGuard() {
    if (path.empty()) return;
    std::error_code ec;
    stdfs::remove_all(path, ec);
  }
};

}  // namespace

void setInstallDirRenameForTesting(RenameFn fn) { g_rename = fn; }

Status installDir(const stdfs::path& target,
                  const std::function<Status(const stdfs::path& staging)>& write) {
  const stdfs::path parent = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
  const std::string name = target.filename().string();
  if (auto s = makeParents(parent); !s) return s.error().wrap(fmt::format("create {}", parent.string()));

  auto staging = tempFolder(parent, name, "stage");
  if (!staging) return staging.error().wrap(fmt::format("create staging directory for {}", target.string()));
  FolderGuard stagingGuard{*staging};

  if (auto s = write(*staging); !s) return s;

  std::error_code ec;
  // symlink_status does not follow links, so a symlink at target counts as existing and is moved
  // aside itself.
  auto st = stdfs::symlink_status(target, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fs::fsError(ec, "").wrap(fmt::format("inspect {}", target.string()));
  if (ec || !stdfs::exists(st)) {
    if (doRename(*staging, target) != 0) return lastError().wrap(fmt::format("install {}", target.string()));
    stagingGuard.path.clear();
    return okStatus();
  }

  auto backup = tempFolder(parent, name, "backup");
  if (!backup) return backup.error().wrap(fmt::format("create backup directory for {}", target.string()));
  FolderGuard backupGuard{*backup};
  const stdfs::path aside = *backup / name;
  if (doRename(target, aside) != 0) return lastError().wrap(fmt::format("move aside {}", target.string()));

  if (doRename(*staging, target) == 0) {
    stagingGuard.path.clear();
    return okStatus();  // the backup goes with its guard
  }
  // errno is captured here, before the rollback rename can overwrite it.
  Error cause = lastError();
  // Once restored, the cause is returned and the backup folder, now empty again, goes with its
  // guard.
  if (doRename(aside, target) == 0) return cause.wrap(fmt::format("replace {}", target.string()));
  Error rollback = lastError();
  backupGuard.path.clear();  // the previous copy lives there now
  return Error(fmt::format("replace {}: {} (rollback failed: {}; the previous copy is in {})", target.string(),
                           cause.message(), rollback.message(), backup->string()),
               cause.kind());
}

}  // namespace vd::fs
