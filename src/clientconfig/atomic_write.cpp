/*
 * Replaces a configuration file by writing a temporary sibling, syncing it and renaming it over
 * the target, so the file holds either the old text or the new text in full. writeAtomic resolves
 * symbolic links, creates missing parent folders through makeDirs, refuses read-only targets and
 * copies the existing permission bits. TempGuard closes and unlinks the temporary file on every
 * early return until the rename succeeds. A process-wide hook, installed only through the testing
 * setter, runs between closing the temporary file and the rename, and an error from it aborts the
 * write.
 */
#include "clientconfig/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "util/fs.hpp"

namespace vd::clientconfig {
namespace {

namespace stdfs = std::filesystem;

// Kept atomic so a test can install or clear the hook while another thread writes; null means no
// hook runs.
std::atomic<Status (*)(const stdfs::path&)> g_hook{nullptr};

// Removes the temporary file unless it was renamed into place.
struct TempGuard {
  stdfs::path path;
  int fd = -1;
  // Set only after the rename succeeds, because from then on the path names the real configuration
  // file and unlinking it would delete the user's file.
  bool keep = false;
  ~TempGuard() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

void setWriteAtomicHookForTesting(Status (*hook)(const stdfs::path& temp)) { g_hook = hook; }

// Recurses towards the root first so every parent exists before mkdir runs; a path that exists but
// is not a folder gives ENOTDIR.
Status makeDirs(const stdfs::path& dir) {
  if (dir.empty()) return okStatus();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return okStatus();
    return fs::errnoError(ENOTDIR, dir.string());
  }
  // A root's parent_path() equals itself, which ends the recursion; a relative single name has no
  // parent and is created directly.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto s = makeDirs(dir.parent_path()); !s) return s;
  }
  if (::mkdir(dir.c_str(), 0755) != 0) {
    // EEXIST after stat had failed means another process made the folder in between; that counts
    // as success when it is a folder.
    if (errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return okStatus();
    return fs::errnoError(errno, dir.string());
  }
  ::chmod(dir.c_str(), 0755);
  return okStatus();
}

Status writeAtomic(const stdfs::path& path, std::string_view data) {
  std::error_code ec;
  // canonical follows symbolic links, so the rename replaces the link's target and not the link; a
  // file that does not exist yet makes canonical fail, and the path is then used as given.
  stdfs::path target = stdfs::canonical(path, ec);
  if (ec) target = path;

  // makeDirs names the folder it could not make.
  if (auto s = makeDirs(target.parent_path()); !s) return s.error().wrap("create config directory");

  const std::string shown = target.string();
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    // The rename would replace a file the user made read-only (or one we may
    // not write) without asking: say so instead. The bits are tested
    // directly because access() grants everything to root.
    bool noWriteBits = (mode & 0222) == 0;
    bool refused = ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS);
    if (noWriteBits || refused)
      return Error("config " + shown + " is read-only; make it writable to let vellumdock change it",
                   ErrorKind::Permission);
  } else if (errno != ENOENT) {
    return fs::errnoError(errno, "").wrap("inspect config " + shown);
  }

  stdfs::path dir = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
  // The temporary file lives in the target's own folder so the rename stays on one filesystem;
  // mkstemp fills in the X's in place, which is why the buffer is passed through data().
  std::string tmpl = (dir / ".vellumdock-config-XXXXXX").string();
  TempGuard tmp;
  tmp.fd = ::mkstemp(tmpl.data());
  if (tmp.fd < 0) return fs::errnoError(errno, "").wrap("create temporary config in " + dir.string());
  tmp.path = tmpl;
  // The mode is set explicitly and not left to the umask, so a replaced file keeps e.g. 0600 and a
  // new one gets 0644.
  if (::fchmod(tmp.fd, mode) != 0)
    return fs::errnoError(errno, "").wrap("set temporary config permissions " + tmp.path.string());
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(tmp.fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::errnoError(errno, "").wrap("write temporary config " + tmp.path.string());
    }
    off += static_cast<size_t>(n);
  }
  // Syncing before the rename means a crash cannot leave the new name pointing at unwritten data.
  if (::fsync(tmp.fd) != 0) return fs::errnoError(errno, "").wrap("sync temporary config " + tmp.path.string());
  int fd = tmp.fd;
  // The descriptor is taken out of the guard first, so a failing close is not repeated by the
  // destructor.
  tmp.fd = -1;
  if (::close(fd) != 0) return fs::errnoError(errno, "").wrap("close temporary config " + tmp.path.string());
  if (auto hook = g_hook.load()) {
    if (auto s = hook(tmp.path); !s) return s;
  }
  if (::rename(tmp.path.c_str(), target.c_str()) != 0)
    return fs::errnoError(errno, "").wrap("replace config " + shown);
  tmp.keep = true;
  return okStatus();
}

}  // namespace vd::clientconfig
