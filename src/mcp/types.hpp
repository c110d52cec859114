#pragma once
// The MCP vocabulary shared by the server layer and everything that registers
// tools and prompts.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::mcp {

// One item of a tool result: text, or an image (base64 data and MIME type).
struct Content {
  std::string type;  // "text" or "image"
  std::string text;
  std::string data;
  std::string mimeType;

  static Content textItem(std::string t) { return Content{"text", std::move(t), {}, {}}; }
  static Content image(std::string base64, std::string mime) {
    return Content{"image", {}, std::move(base64), std::move(mime)};
  }
};

struct ToolResult {
  std::vector<Content> content;
  bool isError = false;

  // Not built from a braced list: its elements would be copied, and a text
  // can be a whole document.
  static ToolResult text(std::string t) { return single(Content::textItem(std::move(t)), false); }
  static ToolResult error(std::string message) { return single(Content::textItem(std::move(message)), true); }
  static ToolResult single(Content item, bool isError) {
    ToolResult r;
    r.content.push_back(std::move(item));
    r.isError = isError;
    return r;
  }
  // The first text item, or "" when there is none.
  std::string firstText() const {
    for (const auto& c : content)
      if (c.type == "text") return c.text;
    return {};
  }
};

struct ToolRequest {
  std::string name;
  // Always an object (absent or non-object arguments become {}); every
  // number is a double.
  Json arguments = Json::object();
  // The JSON-RPC id of the call (number or string).
  Json id;
};

using ToolHandler = std::function<ToolResult(const ContextPtr&, const ToolRequest&)>;

// Hands an asynchronous call's result back: once, from any thread.
using ToolCompletion = std::function<void(ToolResult)>;
// Starts a call that only waits on something else (a plugin's answer)
// without holding a thread meanwhile. It runs on the thread that reads the
// client's messages, so it must not block. Either it takes the call and
// returns true, and `done` is called exactly once (at once or later, from
// the thread that ends the wait), or it returns false having done nothing,
// and the call runs through the tool's handler on a worker as usual.
using AsyncToolHandler = std::function<bool(const ContextPtr&, const ToolRequest&, ToolCompletion done)>;

// Tool annotations as MCP defines them; unset hints are left out.
struct ToolAnnotations {
  std::optional<std::string> title;
  std::optional<bool> readOnlyHint;
  std::optional<bool> destructiveHint;
  std::optional<bool> idempotentHint;
  std::optional<bool> openWorldHint;
};

struct Tool {
  std::string name;
  std::string description;
  // A JSON schema of type "object" (see schema.hpp for the builders).
  OrderedJson inputSchema;
  ToolAnnotations annotations;
  ToolHandler handler;
  // Optional: the same call without a worker, when it can (see above).
  AsyncToolHandler startAsync;
};

// Wraps the handler of every tool call (the one middleware of the server).
// A call that ran asynchronously passes its result through it as what
// `next` returns, on the thread that completed the call.
using Middleware = std::function<ToolHandler(ToolHandler next)>;

struct PromptArgument {
  std::string name;
  std::string description;
  bool required = false;
};

struct PromptMessage {
  std::string role = "user";
  std::string text;
};

struct PromptResult {
  std::string description;
  std::vector<PromptMessage> messages;
};

using PromptHandler =
    std::function<Result<PromptResult>(const ContextPtr&, const std::map<std::string, std::string>& args)>;

struct Prompt {
  std::string name;
  std::string description;
  std::vector<PromptArgument> arguments;
  PromptHandler handler;
};

// Hooks around calls. All are optional and may run on any worker thread;
// exceptions thrown inside a hook are contained by the server.
struct Hooks {
  // After a successful `initialize`.
  std::function<void(const Json& id, const Json& initializeParams)> afterInitialize;
  // Before a tools/call runs (also for unknown tools, before the protocol error).
  std::function<void(const ContextPtr&, const Json& id, const ToolRequest&)> beforeToolCall;
  // After a tools/call produced a result.
  std::function<void(const ContextPtr&, const Json& id, const ToolRequest&, const ToolResult&)> afterToolCall;
  // When a request ends in a JSON-RPC error. `method` is the request's method;
  // for tools/call, `request` names the tool (possibly unknown).
  std::function<void(const ContextPtr&, const Json& id, const std::string& method,
                     const ToolRequest* request, int code, const std::string& message)>
      onError;
};

// The longest input line (one message) the server reads; longer lines are
// refused with an invalid-request error without being kept in memory.
inline constexpr size_t kMaxMessageBytes = 64u << 20;

struct ServerOptions {
  std::string instructions;
  Middleware middleware;  // may be empty
  Hooks hooks;
  size_t maxMessageBytes = kMaxMessageBytes;
};

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

}  // namespace vd::mcp
