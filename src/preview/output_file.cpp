#include "preview/output_file.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "preview/base64.hpp"
#include "util/fs.hpp"

namespace vd::preview {

namespace stdfs = std::filesystem;

namespace {

std::atomic<BeneathWalk> g_walk{BeneathWalk::Auto};
std::atomic<bool> g_noOpenat2{false};  // the kernel refused it once: stop asking
std::mutex g_hookMu;
std::function<void(const stdfs::path&)> g_hook;

void hook(const stdfs::path& rel) {
  std::function<void(const stdfs::path&)> h;
  {
    std::lock_guard lk(g_hookMu);
    h = g_hook;
  }
  if (h) h(rel);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

long rawOpenat2(int dirfd, const char* name, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return ::syscall(SYS_openat2, dirfd, name, &how, sizeof how);
}

bool useOpenat2() {
  switch (g_walk.load()) {
    case BeneathWalk::Openat2: return true;
    case BeneathWalk::PerElement: return false;
    case BeneathWalk::Auto: return !g_noOpenat2.load();
  }
  return false;
}

// Opens `name`, one path element, below `dirfd` without following a
// symbolic link: openat2 confined to dirfd, or openat with O_NOFOLLOW.
int openBelow(int dirfd, const stdfs::path& name, int flags, mode_t mode = 0) {
  if (useOpenat2()) {
    long fd = rawOpenat2(dirfd, name.c_str(), flags, mode);
    if (fd >= 0) return static_cast<int>(fd);
    // ENOSYS: an older kernel; EPERM: a sandbox's syscall filter. Either way
    // the walk below is just as strict, only slower.
    if ((errno != ENOSYS && errno != EPERM) || g_walk.load() == BeneathWalk::Openat2) return -1;
    g_noOpenat2 = true;
  }
  return ::openat(dirfd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

Error linkInTheWay(const stdfs::path& root, const stdfs::path& rel) {
  return Error((root / rel).string() + ": a symbolic link is in the way; links are not followed below " +
                   root.string(),
               ErrorKind::Permission);
}

// `dirfd` and `name`: where the failed element was opened, when it was one
// element (O_NOFOLLOW | O_DIRECTORY on a link fails with ENOTDIR).
Error folderError(int err, const stdfs::path& root, const stdfs::path& rel, int dirfd = -1,
                  const stdfs::path& name = {}) {
  // ELOOP: a link where openat2 refused to follow it; EXDEV: openat2 found a
  // way out of the root.
  if (err == ELOOP || err == EXDEV) return linkInTheWay(root, rel);
  struct stat st {};
  if (err == ENOTDIR && dirfd >= 0 && ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return linkInTheWay(root, rel);
  return fs::errnoError(err, (root / rel).string());
}

// A folder fd we may keep walking from: a real folder, never a link (with
// O_PATH | O_NOFOLLOW, openat hands back the link itself).
Status checkFolder(int fd, const stdfs::path& root, const stdfs::path& rel) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fs::errnoError(errno, (root / rel).string());
  if (S_ISLNK(st.st_mode)) return linkInTheWay(root, rel);
  if (!S_ISDIR(st.st_mode)) return fs::errnoError(ENOTDIR, (root / rel).string());
  return okStatus();
}

// Opens root/relDir, creating missing folders, without leaving the root.
Result<Fd> openFolders(const Fd& rootFd, const stdfs::path& root, const stdfs::path& relDir) {
  if (relDir.empty() || relDir == ".") {
    Fd fd(::fcntl(rootFd.get(), F_DUPFD_CLOEXEC, 0));
    if (fd.get() < 0) return fs::errnoError(errno, root.string());
    return fd;
  }
  // With openat2 an existing folder is one call; only a missing one needs
  // the walk.
  if (useOpenat2()) {
    hook(relDir);
    Fd fd(static_cast<int>(rawOpenat2(rootFd.get(), relDir.c_str(), O_PATH | O_DIRECTORY, 0)));
    if (fd.get() >= 0) {
      if (auto s = checkFolder(fd.get(), root, relDir); !s) return s.error();
      return fd;
    }
    if (errno == ENOSYS || errno == EPERM) {
      if (g_walk.load() == BeneathWalk::Openat2) return folderError(errno, root, relDir);
      g_noOpenat2 = true;  // the walk below opens one element at a time
    } else if (errno != ENOENT) {
      return folderError(errno, root, relDir);
    }
  }
  Fd cur(::fcntl(rootFd.get(), F_DUPFD_CLOEXEC, 0));
  if (cur.get() < 0) return fs::errnoError(errno, root.string());
  stdfs::path sofar;
  for (const auto& element : relDir) {
    sofar /= element;
    hook(sofar);
    Fd next(openBelow(cur.get(), element, O_PATH | O_DIRECTORY));
    if (next.get() < 0 && errno == ENOENT) {
      bool made = ::mkdirat(cur.get(), element.c_str(), 0755) == 0;
      if (!made && errno != EEXIST) return fs::errnoError(errno, (root / sofar).string());
      // Opened for reading so its mode can be set whatever the umask; if it
      // was swapped for a link since mkdirat, this open refuses it.
      next = Fd(openBelow(cur.get(), element, O_RDONLY | O_DIRECTORY));
      if (next.get() >= 0 && made) ::fchmod(next.get(), 0755);
    }
    if (next.get() < 0) return folderError(errno, root, sofar, cur.get(), element);
    if (auto s = checkFolder(next.get(), root, sofar); !s) return s.error();
    cur = std::move(next);
  }
  return cur;
}

Result<size_t> writeAll(int fd, std::string_view bytes, const stdfs::path& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::errnoError(errno, "write " + path.string());
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

bool unsafeRel(const stdfs::path& rel) {
  if (rel.empty() || rel.is_absolute() || rel.native().find('\0') != std::string::npos) return true;
  for (const auto& e : rel)
    if (e == "..") return true;
  return false;
}

}  // namespace

void setBeneathWalkForTesting(BeneathWalk walk) { g_walk = walk; }

void setBeneathHookForTesting(std::function<void(const stdfs::path&)> h) {
  std::lock_guard lk(g_hookMu);
  g_hook = std::move(h);
}

bool openat2Available() {
  static const bool available = [] {
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd < 0) return false;
    ::close(static_cast<int>(fd));
    return true;
  }();
  return available;
}

Result<size_t> writeNewFile(const stdfs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fs::errnoError(errno, "open " + path.string());
  // The mode passed to open is reduced by the umask; the files are rw-r--r--.
  ::fchmod(fd.get(), 0644);
  auto done = writeAll(fd.get(), bytes, path);
  if (!done) return done;
  if (::close(fd.release()) != 0) return fs::errnoError(errno, "close " + path.string());
  return done;
}

Result<size_t> writeNewFileBeneath(const stdfs::path& root, const stdfs::path& rel, std::string_view bytes,
                                   WriteStep* failedAt) {
  WriteStep ignored;
  WriteStep& step = failedAt ? *failedAt : ignored;
  step = WriteStep::File;
  stdfs::path full = root / rel;
  if (unsafeRel(rel) || !rel.has_filename())
    return Error("not a file path below " + root.string() + ": " + rel.string(), ErrorKind::InvalidArgument);

  step = WriteStep::Folders;
  Fd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (rootFd.get() < 0) return fs::errnoError(errno, root.string());
  auto dir = openFolders(rootFd, root, rel.parent_path());
  if (!dir) return dir.error();

  step = WriteStep::File;
  hook(rel);
  Fd fd(openBelow(dir->get(), rel.filename(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  if (fd.get() < 0) return fs::errnoError(errno, "open " + full.string());
  ::fchmod(fd.get(), 0644);  // whatever the umask
  auto done = writeAll(fd.get(), bytes, full);
  if (!done) return done;
  if (::close(fd.release()) != 0) return fs::errnoError(errno, "close " + full.string());
  return done;
}

Result<size_t> writeBase64(const std::string& b64, const stdfs::path& root, const stdfs::path& rel) {
  auto bytes = base64Decode(b64);
  if (!bytes) return bytes.error().wrap("base64 decode");
  WriteStep step;
  auto written = writeNewFileBeneath(root, rel, *bytes, &step);
  if (written) return written;
  if (step == WriteStep::Folders) return written.error().wrap("mkdir");
  if (written.error().is(ErrorKind::AlreadyExists))
    return Error("file already exists at outputPath: " + (root / rel).string(), ErrorKind::AlreadyExists);
  return written;
}

}  // namespace vd::preview
