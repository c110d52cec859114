#pragma once
// Running programs from tests: a child with its standard input held open and
// its output collected as it comes, runProcess, which runs one to the end, and
// runAsNobody, which runs a function as an unprivileged user.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

extern char** environ;

namespace vd::testing {

// The test's own environment with `env` applied: NAME → value added, or
// removed when the value is empty.
inline std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty()) merged.erase(k);
    else merged[k] = v;
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

// A running program; killed and reaped when destroyed if it still runs.
class Process {
 public:
  // args[0] is the program's path; cwd, when given, is its working folder.
  Process(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::string& cwd = {}) {
    std::vector<std::string> envStrings = mergedEnvironment(env);
    std::vector<char*> envp, argv;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);

    // Close-on-exec, so that no other child started meanwhile inherits them
    // (a stray copy of the input's write end would keep it open).
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(in[1]);
      ::close(out[0]);
      ::close(err[0]);
      return;
    }
    stdin_ = in[1];
    reader_ = std::thread([this, o = out[0], e = err[0]] { readOutput(o, e); });
  }

  ~Process() {
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGKILL);
      wait(std::chrono::seconds(30));
    }
    closeStdin();
    if (reader_.joinable()) reader_.join();
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes all of `data` to standard input; false when it is closed.
  bool writeStdin(const std::string& data) {
    size_t done = 0;
    while (stdin_ >= 0 && done < data.size()) {
      ssize_t n = ::write(stdin_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return done == data.size();
  }
  void closeStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  void signal(int sig) {
    if (pid_ > 0 && !exitCode_) ::kill(pid_, sig);
  }

  // Waits until standard error holds `fragment` (or `limit` passes).
  bool waitForLog(const std::string& fragment, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return err_.find(fragment) != std::string::npos; });
  }
  // How often `fragment` occurs in standard error so far.
  int count(const std::string& fragment) const {
    std::lock_guard lk(mu_);
    int n = 0;
    for (size_t p = err_.find(fragment); p != std::string::npos; p = err_.find(fragment, p + 1)) ++n;
    return n;
  }
  std::string err() const {
    std::lock_guard lk(mu_);
    return err_;
  }
  std::string out() const {
    std::lock_guard lk(mu_);
    return out_;
  }

  // The exit code (128 + signal when killed), or nullopt while it still runs
  // after `limit`. Once it has ended, all its output has been read.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (!exitCode_ && pid_ > 0) {
      eventually(
          [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
          },
          limit);
    }
    if (exitCode_ && reader_.joinable()) reader_.join();
    return exitCode_;
  }

 private:
  void readOutput(int o, int e) {
    pollfd fds[2] = {{o, POLLIN, 0}, {e, POLLIN, 0}};
    int open = 2;
    char buf[8192];
    while (open > 0) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
          continue;
        }
        {
          std::lock_guard lk(mu_);
          (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
        }
        cv_.notify_all();
      }
    }
    for (auto& f : fds)
      if (f.fd >= 0) ::close(f.fd);
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::optional<int> exitCode_;
  std::thread reader_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string out_, err_;
};

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end with `input` on standard input; env: NAME →
// value, an empty value unsets the variable. exitCode -1 when it could not
// start.
inline ProcessResult runProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                const std::string& input = {}, const std::string& cwd = {}) {
  Process p(args, env, cwd);
  if (!p.started()) return {};
  if (!input.empty()) p.writeStdin(input);
  p.closeStdin();
  // A hang detector only: ctest's own limit is longer still.
  auto code = p.wait(std::chrono::minutes(10));
  return {code.value_or(-1), p.out(), p.err()};
}

// Runs `body` in a forked child that drops to the unprivileged user nobody,
// so that permission bits apply even when the tests run as root; what it
// returns, or nullopt when the child failed.
inline std::optional<std::string> runAsNobody(const std::function<std::string()>& body) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    std::string out = body();
    (void)!::write(pipefd[1], out.data(), out.size());
    _exit(0);
  }
  ::close(pipefd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace vd::testing
