/*
 * Turns SIGINT and SIGTERM into a cancellation through a pipe: the handler writes the signal
 * number as one byte, and a watcher thread reads it, records the first signal and cancels the
 * context. A zero byte from the destructor stops the watcher. The handler's write end and the
 * previous handlers are process-wide globals.
 */
#include "cli/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vd::cli {

namespace {
std::atomic<int> g_writeFd{-1};
struct sigaction g_prevInt, g_prevTerm;

extern "C" void onSignal(int sig) {
  // errno is saved and restored so that the write does not change it for the interrupted code.
  int saved = errno;
  int fd = g_writeFd.load();
  if (fd >= 0) {
    unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] auto n = ::write(fd, &b, 1);
  }
  errno = saved;
}
}  // namespace

SignalContext::SignalContext(const ContextPtr& parent) {
  auto [c, cancel] = Context::withCancel(parent);
  ctx_ = c;
  cancel_ = cancel;
  // On failure pipe_ stays {-1, -1}, and the destructor then returns early.
  if (::pipe2(pipe_, O_CLOEXEC) != 0) return;  // no signal context; parent and cancel still work
  g_writeFd.store(pipe_[1]);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &g_prevInt);
  sigaction(SIGTERM, &sa, &g_prevTerm);
  thread_ = std::thread([this] { watch(); });
}

SignalContext::~SignalContext() {
  if (pipe_[0] < 0) return;
  sigaction(SIGINT, &g_prevInt, nullptr);
  sigaction(SIGTERM, &g_prevTerm, nullptr);
  g_writeFd.store(-1);
  unsigned char stop = 0;
  while (::write(pipe_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void SignalContext::watch() {
  for (;;) {
    unsigned char b = 0;
    ssize_t n = ::read(pipe_[0], &b, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of file, a read error or the zero stop byte ends the watcher.
    if (n <= 0 || b == 0) return;
    int expected = 0;
    // Only the first signal is kept, because the exchange succeeds only from 0; later signals
    // still cancel.
    signal_.compare_exchange_strong(expected, b);
    cancel_();
  }
}

}  // namespace vd::cli
