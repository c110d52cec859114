#include "preview/opener.hpp"

#include <cerrno>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/path_lookup.hpp"
#endif

namespace vd::preview {
namespace {

std::mutex g_mu;
PageOpener g_opener;

#ifdef _WIN32

// cmd /c start "" <url>: the empty title keeps a quoted URL from being taken
// as the window title.
void systemOpen(const std::string& url) {
  std::string cmdline = "cmd /c start \"\" \"" + url + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, cmdline.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | DETACHED_PROCESS,
                      nullptr, nullptr, &si, &pi))
    return;
  // The handles are not needed for the process to run on.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

#else

// The openers started so far and not yet reaped (under g_mu).
std::vector<pid_t> g_started;

// Reaps the openers that have ended, without waiting for the others: an
// opener that is still running is looked at again at the next open (or ends
// with the process).
void reapEndedOpeners() {
  std::lock_guard lk(g_mu);
  std::erase_if(g_started, [](pid_t pid) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno != EINTR);
  });
}

// xdg-open with its standard streams on /dev/null (standard output belongs to
// MCP), in its own session. It usually ends at once, handing the page to the
// browser; it is reaped at a later open rather than by a waiting thread.
void systemOpen(const std::string& url) {
  const char* opener = "xdg-open";
  reapEndedOpeners();
  std::string program = lookPath(opener).string();
  if (program.empty()) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  std::string arg = url;
  char* argv[] = {const_cast<char*>(opener), arg.data(), nullptr};
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return;
  std::lock_guard lk(g_mu);
  g_started.push_back(pid);
}

#endif

}  // namespace

void openPreview(const std::string& url) {
  PageOpener opener;
  {
    std::lock_guard lk(g_mu);
    opener = g_opener;
  }
  if (opener) opener(url);
  else systemOpen(url);
}

void setPreviewOpenerForTesting(PageOpener opener) {
  std::lock_guard lk(g_mu);
  g_opener = std::move(opener);
}

}  // namespace vd::preview
