#pragma once
// Usage statistics: per-tool counts, durations and failures, bounded, drained
// in batches and handed onward (follower → leader → one plugin).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::telemetry {

struct TelemetryCall {
  std::string tool, client, cli;
  int64_t calls = 0, errors = 0, totalMs = 0, maxMs = 0;
};

struct TelemetryError {
  std::string source, tool, client, cli, message;
  std::vector<std::string> paramKeys;
  std::string at;  // UTC, RFC 3339 whole seconds, Z
};

struct TelemetryBatch {
  std::vector<TelemetryCall> calls;
  std::vector<TelemetryError> errors;
  int64_t since = 0;
  bool empty() const { return calls.empty() && errors.empty(); }
};

OrderedJson toJson(const TelemetryBatch& b);
Result<TelemetryBatch> batchFromJson(const Json& j);

class Recorder {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit Recorder(std::string version, Clock now = nullptr);

  // A tool call with JSON-RPC id `id` starts now (1 and "1" are different
  // ids). TakeDuration gives the time since its start, 0 when none is known,
  // and forgets it. The MCP server's hooks (cli/telemetry_hooks.hpp) call
  // these and Record.
  void markStart(const Json& id);
  std::chrono::milliseconds takeDuration(const Json& id);
  void setClient(const std::string& name);
  void record(const std::string& tool, std::chrono::milliseconds duration,
              std::vector<std::string> paramKeys, bool failed, const std::string& message);
  TelemetryBatch drain();
  void merge(const TelemetryBatch& batch);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vd::telemetry
