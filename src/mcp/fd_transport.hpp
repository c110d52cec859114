#pragma once
// File-descriptor plumbing of the stdio transport: a wake-up pipe that ends
// blocking poll()s when serving stops, reading with a buffer, and writing
// whole messages under one lock without ever blocking past a stop.
#include <climits>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vd::mcp {

// Once woken it stays readable, so every later poll() sees it too.
class WakePipe {
 public:
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  bool valid() const { return rd_ >= 0; }
  int fd() const { return rd_; }
  void wake();  // async-safe enough for a context callback: one write()

 private:
  int rd_ = -1;
  int wr_ = -1;
};

enum class ReadOutcome { Data, Eof, Woken, Failed };

// Waits until `fd` is readable or `wake` fires, then reads once into `buf`.
ReadOutcome readSome(int fd, const WakePipe& wake, char* buf, size_t cap, size_t& got, Error& err);

// The longest message MessageWriter::tryWrite writes: a pipe takes that
// much whole once POLLOUT says it has room.
inline constexpr size_t kMaxImmediateWrite = PIPE_BUF;

class MessageWriter {
 public:
  MessageWriter(int fd, const WakePipe& wake) : fd_(fd), wake_(wake) {}

  // Writes one whole message; no other message interleaves with it. Fails
  // once the output broke or the wake pipe fired (serving stops).
  Status write(std::string_view message);

  // Writes `message` as write() does, but only if that cannot wait: it fits
  // in one write that POLLOUT promises room for, and no other message is
  // being written. Nothing when it would have to wait (nothing was written;
  // write() it on a thread that may wait).
  std::optional<Status> tryWrite(std::string_view message);

 private:
  Status writeLocked(std::string_view message);
  int fd_;
  const WakePipe& wake_;
  std::mutex mu_;
  bool broken_ = false;
};

}  // namespace vd::mcp
