#pragma once
// An MCP server over newline-delimited JSON-RPC 2.0 (the stdio transport).
// Tool calls run on a pool of worker threads, except those a tool can start
// without blocking (Tool::startAsync), which the reader starts and the
// thread that completes them answers; everything else is answered by the
// reader. Standard output carries only whole messages, written under one
// lock.
//
// Protocol errors: malformed JSON -32700 (id null); a message that is not a
// request object, a batch, a line over ServerOptions::maxMessageBytes or JSON
// nested deeper than 512 levels -32600; an unknown method -32601; bad params
// -32602, among them an unknown tool ("tool not found: <name>") and an
// unknown prompt ("prompt not found: <name>"). Notifications are never
// answered. A call cancelled with notifications/cancelled sees its context
// end and gets no answer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mcp/types.hpp"
#include "util/context.hpp"
#include "util/result.hpp"

namespace vd::mcp {

// The protocol revisions we speak, newest first.
const std::vector<std::string>& supportedProtocolVersions();

inline constexpr int kMaxWorkers = 100;

// Bounds on tool calls not yet answered: those waiting for a worker, in
// count, and the messages of all of them, in bytes (their decoded arguments
// stay in memory until the answer). A call beyond either is refused at once
// with kServerBusy; nothing else is dropped, and a call alone is always
// admitted whatever its size.
inline constexpr size_t kMaxWaitingCalls = 1024;
inline constexpr size_t kMaxHeldCallBytes = 4 * kMaxMessageBytes;
// JSON-RPC's implementation-defined server error.
inline constexpr int kServerBusy = -32000;

struct CallLimits {
  size_t maxWaiting = kMaxWaitingCalls;
  size_t maxHeldBytes = kMaxHeldCallBytes;
};

class Server {
 public:
  Server(std::string name, std::string version, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers a tool; a tool of the same name is replaced in its place.
  void addTool(Tool tool);
  // Changes every registered tool in place, in registration order; `edit`
  // keeps each tool's name. Wrapping the whole catalogue this way copies no
  // tool.
  void editTools(const std::function<void(Tool&)>& edit);
  // Replaces the default call limits (before serve).
  void setCallLimits(CallLimits limits);
  void addPrompt(Prompt prompt);

  // Runs `build` (which registers tools and prompts) on a thread of its own,
  // so that the catalogue is assembled while the program goes on starting
  // and initialize and ping are answered without waiting for it. Everything
  // that reads tools or prompts (tools/list, tools/call, prompts/list,
  // prompts/get and the accessors below) waits until `build` has returned;
  // `build` itself reads and replaces what it registered without waiting.
  // One build at a time: a second call first waits for the one running.
  void buildCatalogue(std::function<void(Server&)> build);

  // Registered tools in registration order (copies).
  std::vector<Tool> tools() const;
  // Their names, in the same order, without copying the tools.
  std::vector<std::string> toolNames() const;
  std::vector<Prompt> prompts() const;
  std::optional<Tool> findTool(const std::string& name) const;

  // Runs one tool call as tools/call would (middleware included, hooks not);
  // for tests and benchmarks.
  ToolResult callTool(const ContextPtr& ctx, const ToolRequest& request) const;

  // Serves until the input ends (ok, once every call already read has been
  // answered), reading or writing fails (an Io error), or ctx ends (the
  // context's error, at once: calls in flight see their context end and are
  // not answered). `workers` is capped at kMaxWorkers with the log line
  // "Worker pool size %d exceeds maximum (%d), using maximum"; below 1 it
  // is 1.
  Status serve(const ContextPtr& ctx, int inFd, int outFd, int64_t workers);
  Status serveStdio(const ContextPtr& ctx, int64_t workers) { return serve(ctx, 0, 1, workers); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vd::mcp
