#include "mcp/fd_transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "util/text.hpp"

namespace vd::mcp {
namespace {

Error ioError(const char* what) {
  return Error(std::string(what) + ": " + text::lowerFirst(std::strerror(errno)), ErrorKind::Io);
}

// A write of at most PIPE_BUF bytes after POLLOUT cannot block on a pipe, so
// a client that stops reading never pins a writer beyond a stop.
constexpr size_t kChunk = PIPE_BUF;

}  // namespace

WakePipe::WakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    rd_ = fds[0];
    wr_ = fds[1];
  }
}

WakePipe::~WakePipe() {
  if (rd_ >= 0) ::close(rd_);
  if (wr_ >= 0) ::close(wr_);
}

void WakePipe::wake() {
  if (wr_ < 0) return;
  char c = 1;
  ssize_t n;
  do n = ::write(wr_, &c, 1);
  while (n < 0 && errno == EINTR);
}

ReadOutcome readSome(int fd, const WakePipe& wake, char* buf, size_t cap, size_t& got, Error& err) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      err = ioError("poll input");
      return ReadOutcome::Failed;
    }
    if (fds[1].revents) return ReadOutcome::Woken;
    if (fds[0].revents & POLLNVAL) {
      err = Error("read input: bad file descriptor", ErrorKind::Io);
      return ReadOutcome::Failed;
    }
    if (!fds[0].revents) continue;
    ssize_t n = ::read(fd, buf, cap);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return ReadOutcome::Data;
    }
    if (n == 0) return ReadOutcome::Eof;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    err = ioError("read input");
    return ReadOutcome::Failed;
  }
}

Status MessageWriter::write(std::string_view message) {
  std::lock_guard lk(mu_);
  return writeLocked(message);
}

Status MessageWriter::writeLocked(std::string_view message) {
  if (broken_) return Error("write output: output closed", ErrorKind::Io);
  while (!message.empty()) {
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_.fd(), POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      broken_ = true;
      return ioError("poll output");
    }
    if (fds[1].revents) {
      // Serving stops; a half-written message would corrupt the stream
      // for nobody, so the rest is simply dropped.
      broken_ = true;
      return Error("write output: serving stopped", ErrorKind::Canceled);
    }
    if (fds[0].revents & (POLLERR | POLLNVAL)) {
      broken_ = true;
      return Error("write output: output closed", ErrorKind::Io);
    }
    if (!(fds[0].revents & POLLOUT)) continue;
    ssize_t n = ::write(fd_, message.data(), std::min(message.size(), kChunk));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      broken_ = true;
      return ioError("write output");
    }
    message.remove_prefix(static_cast<size_t>(n));
  }
  return okStatus();
}

std::optional<Status> MessageWriter::tryWrite(std::string_view message) {
  if (message.size() > kMaxImmediateWrite) return std::nullopt;
  std::unique_lock lk(mu_, std::try_to_lock);
  if (!lk.owns_lock()) return std::nullopt;
  if (broken_) return Error("write output: output closed", ErrorKind::Io);
  if (message.empty()) return okStatus();
  pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_.fd(), POLLIN, 0}};
  int r;
  do r = ::poll(fds, 2, 0);
  while (r < 0 && errno == EINTR);
  // Anything unusual (stopping, an error, no room) is for write() to meet.
  if (r <= 0 || fds[1].revents || fds[0].revents != POLLOUT) return std::nullopt;
  ssize_t n;
  do n = ::write(fd_, message.data(), message.size());
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
  if (n < 0) {
    broken_ = true;
    return ioError("write output");
  }
  // Only an output that is not a pipe takes part of a small message: the
  // rest follows before any other message.
  return writeLocked(message.substr(static_cast<size_t>(n)));
}

}  // namespace vd::mcp
