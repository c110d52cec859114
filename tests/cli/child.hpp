/*
 * Starts a program with posix_spawn, with pipes on its standard input, output and error. A reader
 * thread polls the two output pipes and appends whatever arrives to buffers under a mutex, waking
 * waitForLog through a condition variable. wait polls waitpid and caches the exit code; once it is
 * set, signal and the destructor leave the process alone. The destructor kills a child that has
 * not been reaped, closes standard input and joins the reader.
 */
#pragma once
// A running copy of the program with its standard input held open, its
// standard error collected as it comes, and signals on demand (tests only).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vd::testing {

class Child {
 public:
  // env: NAME → value added to (or, when empty, removed from) the test's own.
  Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    // Starts from a copy of this process's environment, then applies the overrides; an empty value
    // deletes the name, so no variable can be set to the empty string.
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
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // posix_spawn needs mutable char* pointers, so argv points into a local copy that lives until
    // the spawn call has returned.
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    // If any pipe cannot be made, the constructor returns with pid_ still -1 and started() reports
    // false. Close-on-exec keeps the parent's pipe ends out of the child; dup2 clears that flag on
    // the copies made at 0, 1 and 2.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // argv[0] is taken as a path: posix_spawn does no PATH search.
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // On a failed spawn the parent's ends are closed too and no reader is started, so the
    // destructor has nothing to join.
    if (rc != 0) {
      pid_ = -1;
      ::close(in[1]);
      ::close(out[0]);
      ::close(err[0]);
      return;
    }
    stdin_ = in[1];
    // The reader owns both read ends and closes each one when it reaches end of file.
    reader_ = std::thread([this, o = out[0], e = err[0]] { readOutput(o, e); });
  }

  ~Child() {
    // SIGKILL only for a child not yet reaped; the wait that follows reaps it and joins the
    // reader.
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGKILL);
      wait(std::chrono::seconds(30));
    }
    closeStdin();
    if (reader_.joinable()) reader_.join();
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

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
    // Searching again from p + 1 counts overlapping matches: "aa" in "aaa" counts 2.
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
  // after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (exitCode_) return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        // A child killed by SIGTERM (15) gives 143. The reader is joined here so out() and err()
        // are complete once a code is returned.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (reader_.joinable()) reader_.join();
        return exitCode_;
      }
      // Checks every 20 ms; nullopt leaves the child running and unreaped.
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  void readOutput(int o, int e) {
    pollfd fds[2] = {{o, POLLIN, 0}, {e, POLLIN, 0}};
    int open = 2;
    char buf[8192];
    while (open > 0) {
      // Blocks with no timeout until a pipe has data or is hung up; a read of 0 or an error closes
      // that pipe, and its fd of -1 makes poll skip it afterwards.
      if (::poll(fds, 2, -1) < 0) break;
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
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::optional<int> exitCode_;
  std::thread reader_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string out_, err_;
};

}  // namespace vd::testing
