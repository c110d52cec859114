#pragma once
// The MCP server's hooks that feed the usage statistics: the client's name
// from initialize, and each tool call's duration, parameter names and failure.
#include "mcp/types.hpp"
#include "telemetry/recorder.hpp"

namespace vd::cli {

// The hooks keep `recorder` (a handle sharing its records) alive.
mcp::Hooks telemetryHooks(telemetry::Recorder recorder);

}  // namespace vd::cli
