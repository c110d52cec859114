/*
 * Resolves the program's filesystem roots from the environment, lets tests replace them for the
 * rest of the process, and turns errno values and std::error_code results into the program's Error
 * kinds. roots() returns the mutex-guarded override when one is set; otherwise it builds fresh
 * real roots on each call. executablePath and readFile's open failure report through the same
 * errno mapping.
 */
#include "util/fs.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "util/env.hpp"
#include "util/text.hpp"

namespace vd::fs {
namespace {
// Guards g_override, which overrideRoots writes and roots reads, from any thread.
std::mutex g_mu;
std::optional<Roots> g_override;
}  // namespace

Error errnoError(int err, std::string_view context) {
  ErrorKind kind = ErrorKind::Io;
  if (err == ENOENT || err == ENOTDIR) kind = ErrorKind::NotFound;
  else if (err == EACCES || err == EPERM || err == EROFS) kind = ErrorKind::Permission;
  else if (err == EEXIST) kind = ErrorKind::AlreadyExists;
  std::string m(context);
  if (!m.empty()) m += ": ";
  m += text::lowerFirst(std::strerror(err));
  return Error(m, kind);
}

Error fsError(const std::error_code& ec, std::string_view context) {
  // On POSIX both categories carry errno values, so they share errnoError's kinds; any other
  // category becomes an Io error with its own message.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return errnoError(ec.value(), context);
  }
  std::string m(context);
  if (!m.empty()) m += ": ";
  return Error(m + text::lowerFirst(ec.message()), ErrorKind::Io);
}

Result<Roots> realRoots() {
  Roots r;
  std::string home = getEnv("HOME");
  if (home.empty()) return Error("home directory unknown: $HOME is not set", ErrorKind::NotFound);
  r.home = home;
  std::string xdg = getEnv("XDG_CONFIG_HOME");
  r.configHome = xdg.empty() ? r.home / ".config" : stdfs::path(xdg);
  std::string tmp = getEnv("TMPDIR");
  r.temp = tmp.empty() ? stdfs::path("/tmp") : stdfs::path(tmp);
  std::error_code ec;
  // A deleted working folder leaves cwd empty: only what works in it (project
  // scopes) fails, with its own error, while home-based work goes on.
  r.cwd = stdfs::current_path(ec);
  if (ec) r.cwd.clear();
  return r;
}

Result<Roots> roots() {
  {
    std::lock_guard lk(g_mu);
    // A copy of the override is taken under the lock; the real roots are built outside it, afresh
    // on every call.
    if (g_override) return *g_override;
  }
  return realRoots();
}

void overrideRoots(std::optional<Roots> r) {
  std::lock_guard lk(g_mu);
  g_override = std::move(r);
}

Result<stdfs::path> executablePath() {
  std::error_code ec;
  auto p = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec) return fsError(ec, "executable path");
  return p;
}

Result<std::string> readFile(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return errnoError(errno, p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Error("read " + p.string() + ": i/o error", ErrorKind::Io);
  return ss.str();
}

}  // namespace vd::fs
