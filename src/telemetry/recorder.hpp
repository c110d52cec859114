#pragma once
// Usage statistics: per-tool counts, durations and failures. (Filled in by the
// usage-statistics work; until then nothing is recorded.)
#include <string>

#include "mcp/types.hpp"

namespace vd::telemetry {

class Recorder {
 public:
  explicit Recorder(std::string version) : version_(std::move(version)) {}
  // The MCP hooks that feed this recorder.
  mcp::Hooks Hooks() { return {}; }

 private:
  std::string version_;
};

}  // namespace vd::telemetry
