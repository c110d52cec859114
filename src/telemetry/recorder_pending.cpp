// Placeholder until usage statistics land: records nothing.
#include "telemetry/recorder.hpp"

namespace vd::telemetry {

// An empty state: the constructor allocates it and nothing reads it.
struct Recorder::Impl {};

Recorder::Recorder(std::string, Clock) : impl_(std::make_shared<Impl>()) {}
mcp::Hooks Recorder::Hooks() { return {}; }
void Recorder::SetClient(const std::string&) {}
void Recorder::Record(const std::string&, std::chrono::milliseconds, std::vector<std::string>, bool,
                      const std::string&) {}
// Drain always gives an empty batch, so flushUpstream never posts.
TelemetryBatch Recorder::Drain() { return {}; }
void Recorder::Merge(const TelemetryBatch&) {}
OrderedJson toJson(const TelemetryBatch&) { return OrderedJson::object(); }
// Any JSON is accepted as an empty batch.
Result<TelemetryBatch> batchFromJson(const Json&) { return TelemetryBatch{}; }

}  // namespace vd::telemetry
