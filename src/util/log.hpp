#pragma once
// Named loggers. Every line goes to one sink as a whole line. The default sink
// writes standard error from its own thread through a bounded queue: an MCP
// client that pipes our standard error and stops reading must never stall a
// tool call, so lines are dropped (and counted) when the queue is full.
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // `line` carries no newline; the sink adds it.
  virtual void write(std::string_view line) = 0;
};

// Writes to a file descriptor from a background thread.
class AsyncFdSink : public LogSink {
 public:
  explicit AsyncFdSink(int fd, size_t maxQueuedLines = 4096);
  ~AsyncFdSink() override;
  void write(std::string_view line) override;
  uint64_t dropped() const;
  // Waits (at most `ms` milliseconds) until the queue is empty.
  void flush(int ms = 500);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Keeps every line in memory; for tests.
class CaptureSink : public LogSink {
 public:
  void write(std::string_view line) override;
  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// The process-wide sink (standard error unless replaced). Replacing returns
// the previous sink; tests use it to capture log lines.
std::shared_ptr<LogSink> logSink();
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink);
// Flushes the standard-error sink before the process exits.
void flushLogs();

// The longest message a logger writes; longer ones are cut.
inline constexpr size_t kMaxLogMessage = 16 * 1024;

// How much of one argument (tool parameters, node lists) a log line shows.
inline constexpr size_t kMaxLogArgument = 2048;

// `text` with newlines turned into spaces and everything a terminal would act
// on (other control characters, C1 controls, bidirectional overrides, bytes
// that are not UTF-8) escaped as \xNN, \r or \uNNNN.
std::string sanitizeLogText(std::string_view text);
// The same, appended to `out`.
void sanitizeLogTextInto(std::string& out, std::string_view text);

class Logger {
 public:
  // A logger with a fixed prefix, writing to `sink`, or to the process-wide
  // sink when none is given.
  explicit Logger(std::string prefix = {}, std::shared_ptr<LogSink> sink = nullptr)
      : prefix_(std::move(prefix)), sink_(std::move(sink)) {}

  void log(std::string_view message) const;

  template <class... Args>
  void logf(fmt::format_string<Args...> f, Args&&... args) const {
    log(fmt::format(f, std::forward<Args>(args)...));
  }

  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::shared_ptr<LogSink> sink_;
};

namespace logs {
const Logger& bridge();    // "[bridge] "
const Logger& election();  // "[election] "
const Logger& follower();  // "[follower] "
const Logger& leader();    // "[leader] "
const Logger& node();      // "[node] "
}  // namespace logs

}  // namespace vd
