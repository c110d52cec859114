#include "preview/opener.hpp"

#include <mutex>
#include <thread>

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
  CloseHandle(pi.hThread);
  HANDLE process = pi.hProcess;
  std::thread([process] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }).detach();
}

#else

// xdg-open with its standard streams on /dev/null (standard output belongs to
// MCP), in its own session, reaped in the background.
void systemOpen(const std::string& url) {
  const char* opener = "xdg-open";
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
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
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
