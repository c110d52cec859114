#include "util/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace vd {

// Lines are written in batches: the first line queued while the writer is
// idle wakes it; it then lets more lines gather for a moment (kGather) and
// writes everything queued with one write(). Producers queue without waking
// anyone while a batch is gathering or being written, so a burst of lines
// costs one wake-up, not one per line. A flush, a stop or a queue half full
// cut the gathering short. Lines keep their order: one queue, one writer.
struct AsyncFdSink::Impl {
  static constexpr std::chrono::milliseconds kGather{2};

  int fd;
  size_t maxLines;
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable drained;
  std::deque<std::string> queue;
  bool stopping = false;
  bool idle = false;     // the writer waits for a first line and must be woken
  bool hurry = false;    // write what is queued without gathering more
  bool writing = false;
  std::atomic<uint64_t> dropped{0};
  std::thread thread;

  void run() {
    std::unique_lock lk(mu);
    bool backlog = false;  // the last batch left lines behind: no gathering
    for (;;) {
      if (!backlog) {
        idle = true;
        cv.wait(lk, [&] { return stopping || !queue.empty(); });
        idle = false;
        if (queue.empty() && stopping) return;
        if (!stopping && !hurry) cv.wait_for(lk, kGather, [&] { return stopping || hurry; });
      }
      hurry = false;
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
      backlog = !queue.empty();
      if (!backlog) drained.notify_all();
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
  std::string l;
  l.reserve(line.size() + 1);
  l.append(line);
  l += '\n';
  bool wake = false;
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->queue.size() >= impl_->maxLines) {
      impl_->dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    impl_->queue.push_back(std::move(l));
    if (impl_->idle) {
      impl_->idle = false;  // one wake-up for the whole batch
      wake = true;
    } else if (!impl_->hurry && impl_->queue.size() >= impl_->maxLines / 2) {
      impl_->hurry = true;  // room runs short: write now rather than drop
      wake = true;
    }
  }
  if (wake) impl_->cv.notify_one();
}

uint64_t AsyncFdSink::dropped() const { return impl_->dropped.load(); }

void AsyncFdSink::flush(int ms) {
  std::unique_lock lk(impl_->mu);
  if (!impl_->queue.empty()) {
    impl_->hurry = true;
    impl_->cv.notify_one();
  }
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

namespace {

// Characters a terminal acts on instead of printing: C1 controls and the
// bidirectional overrides and isolates.
bool actsOnTerminal(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Printable ASCII and tabs, the bulk of every line, are copied as they are.
bool plainByte(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; }

}  // namespace

std::string sanitizeLogText(std::string_view text) {
  std::string out;
  sanitizeLogTextInto(out, text);
  return out;
}

void sanitizeLogTextInto(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size();) {
    size_t run = i;
    while (run < text.size() && plainByte(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // A message must stay one line: a stray newline would split it.
      if (c == '\n') out += ' ';
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += '\t';
      else if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t n = utf8::sequenceLength(text, i, &cp);
    if (n == 0) {
      // Not UTF-8: a lone byte such as 0x9b is a control sequence to some
      // terminals.
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
      ++i;
    } else if (actsOnTerminal(cp)) {
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(cp));
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
}

void Logger::log(std::string_view message) const {
  std::string line = prefix_;
  // Lines carry outside text (file names, plugin errors, tool arguments):
  // bounded, and with whatever a terminal would act on escaped.
  if (message.size() > kMaxLogMessage) sanitizeLogTextInto(line, text::clip(message, kMaxLogMessage));
  else sanitizeLogTextInto(line, message);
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
