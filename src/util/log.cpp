#include "util/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

namespace vd {

struct AsyncFdSink::Impl {
  int fd;
  size_t maxLines;
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable drained;
  std::deque<std::string> queue;
  bool stopping = false;
  bool writing = false;
  std::atomic<uint64_t> dropped{0};
  std::thread thread;

  void run() {
    std::unique_lock lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return stopping || !queue.empty(); });
      if (queue.empty() && stopping) return;
      std::string batch;
      while (!queue.empty() && batch.size() < 64 * 1024) {
        batch += queue.front();
        queue.pop_front();
      }
      writing = true;
      lk.unlock();
      writeAll(batch);
      lk.lock();
      writing = false;
      if (queue.empty()) drained.notify_all();
    }
  }

  void writeAll(const std::string& s) const {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::write(fd, s.data() + off, s.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // nobody to tell: logging must never fail a caller
      }
      off += static_cast<size_t>(n);
    }
  }
};

AsyncFdSink::AsyncFdSink(int fd, size_t maxQueuedLines) : impl_(new Impl) {
  impl_->fd = fd;
  impl_->maxLines = maxQueuedLines;
  impl_->thread = std::thread([this] { impl_->run(); });
}

AsyncFdSink::~AsyncFdSink() {
  {
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->thread.join();
}

void AsyncFdSink::write(std::string_view line) {
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->queue.size() >= impl_->maxLines) {
      impl_->dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    std::string l(line);
    l += '\n';
    impl_->queue.push_back(std::move(l));
  }
  impl_->cv.notify_one();
}

uint64_t AsyncFdSink::dropped() const { return impl_->dropped.load(); }

void AsyncFdSink::flush(int ms) {
  std::unique_lock lk(impl_->mu);
  impl_->drained.wait_for(lk, std::chrono::milliseconds(ms),
                          [&] { return impl_->queue.empty() && !impl_->writing; });
}

void CaptureSink::write(std::string_view line) {
  std::lock_guard lk(mu_);
  lines_.emplace_back(line);
}

std::vector<std::string> CaptureSink::lines() const {
  std::lock_guard lk(mu_);
  return lines_;
}

bool CaptureSink::contains(std::string_view fragment) const {
  std::lock_guard lk(mu_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

void CaptureSink::clear() {
  std::lock_guard lk(mu_);
  lines_.clear();
}

namespace {
std::mutex g_sinkMu;

std::shared_ptr<AsyncFdSink>& stderrSink() {
  // Intentionally leaked: loggers may run during static destruction.
  static auto* s = new std::shared_ptr<AsyncFdSink>(std::make_shared<AsyncFdSink>(STDERR_FILENO));
  return *s;
}

std::shared_ptr<LogSink>& currentSink() {
  static auto* s = new std::shared_ptr<LogSink>(stderrSink());
  return *s;
}
}  // namespace

std::shared_ptr<LogSink> logSink() {
  std::lock_guard lk(g_sinkMu);
  return currentSink();
}

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lk(g_sinkMu);
  auto prev = currentSink();
  currentSink() = sink ? std::move(sink) : std::shared_ptr<LogSink>(stderrSink());
  return prev;
}

void flushLogs() { stderrSink()->flush(); }

void Logger::log(std::string_view message) const {
  std::string line;
  line.reserve(prefix_.size() + message.size());
  line += prefix_;
  line += message;
  // A message must stay one line: a stray newline would split it.
  std::replace(line.begin(), line.end(), '\n', ' ');
  if (sink_) sink_->write(line);
  else logSink()->write(line);
}

namespace logs {
const Logger& bridge() { static const Logger l("[bridge] "); return l; }
const Logger& election() { static const Logger l("[election] "); return l; }
const Logger& follower() { static const Logger l("[follower] "); return l; }
const Logger& leader() { static const Logger l("[leader] "); return l; }
const Logger& node() { static const Logger l("[node] "); return l; }
}  // namespace logs

}  // namespace vd
