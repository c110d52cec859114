/*
 * Builds MCP hooks that feed a telemetry Recorder. afterInitialize stores the client's name,
 * beforeToolCall marks a start keyed by request id, and afterToolCall or onError takes that
 * duration and records the tool name, its argument names and whether it failed. Each hook body
 * catches std::exception, so such errors stay inside the telemetry.
 */
#include "cli/telemetry_hooks.hpp"

#include <exception>
#include <string>
#include <vector>

#include "util/text.hpp"

namespace vd::cli {

namespace {

// The MCP library reports an unknown tool name as invalid params whose text
// names the tool as unknown or not found.
bool isToolNotFound(int code, const std::string& message) {
  if (code != mcp::kInvalidParams) return false;
  // Lowercasing makes the match case-insensitive, so "Unknown tool: foo" with code kInvalidParams
  // counts as not found.
  std::string m = text::toLower(message);
  return m.find("tool") != std::string::npos &&
         (m.find("not found") != std::string::npos || m.find("unknown") != std::string::npos);
}

}  // namespace

mcp::Hooks telemetryHooks(telemetry::Recorder self) {
  // `self` shares the records: the hooks keep the recorder alive.
  auto finish = [self](const Json& id, const mcp::ToolRequest* request, bool failed,
                       const std::string& message) mutable {
    // onError may pass no request, in which case nothing is recorded.
    if (!request) return;
    auto duration = self.takeDuration(id);
    std::vector<std::string> names;
    // Only argument names are recorded, never their values; non-object arguments give an empty
    // list.
    if (request->arguments.is_object())
      for (auto it = request->arguments.begin(); it != request->arguments.end(); ++it)
        names.push_back(it.key());
    self.record(request->name, duration, std::move(names), failed, message);
  };

  mcp::Hooks h;
  h.afterInitialize = [self](const Json&, const Json& params) mutable {
    try {
      if (!params.is_object()) return;
      auto info = params.find("clientInfo");
      if (info == params.end() || !info->is_object()) return;
      auto name = info->find("name");
      if (name != info->end() && name->is_string()) self.setClient(name->get<std::string>());
    } catch (const std::exception&) {
    }
  };
  h.beforeToolCall = [self](const ContextPtr&, const Json& id, const mcp::ToolRequest&) mutable {
    try {
      self.markStart(id);
    } catch (const std::exception&) {
    }
  };
  h.afterToolCall = [finish](const ContextPtr&, const Json& id, const mcp::ToolRequest& req,
                             const mcp::ToolResult& result) mutable {
    try {
      bool failed = result.isError;
      // The message is recorded only for a failed result, as the result's first text.
      finish(id, &req, failed, failed ? result.firstText() : std::string());
    } catch (const std::exception&) {
    }
  };
  h.onError = [finish](const ContextPtr&, const Json& id, const std::string& method,
                       const mcp::ToolRequest* request, int code, const std::string& message) mutable {
    try {
      // Errors from methods other than tools/call are not recorded.
      if (method != "tools/call") return;
      // An unknown tool is recorded under the name "unknown" rather than under the name the client
      // sent.
      if (request && isToolNotFound(code, message)) {
        mcp::ToolRequest unknown;
        unknown.name = "unknown";
        unknown.id = request->id;
        finish(id, &unknown, true, message);
        return;
      }
      finish(id, request, true, message);
    } catch (const std::exception&) {
    }
  };
  return h;
}

}  // namespace vd::cli
