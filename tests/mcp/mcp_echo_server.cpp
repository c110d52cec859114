// A minimal MCP server on standard input and output for tests of the MCP
// layer against real clients and for its benchmark: an `echo` tool, a `fail`
// tool and one prompt. Test-only; never part of the product.
#include <csignal>
#include <cstdlib>

#include "mcp/schema.hpp"
#include "mcp/server.hpp"
#include "util/log.hpp"

using namespace vd;
using namespace vd::mcp;

// The optional first argument sets the worker count for serveStdio, 4 by default; atoi yields 0
// for text that is not a number.
int main(int argc, char** argv) {
  // Ignoring SIGPIPE turns a write to a closed output into a write error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  int workers = argc > 1 ? std::atoi(argv[1]) : 4;

  ServerOptions options;
  options.instructions = "Echoes text back. For tests of the MCP layer only.";
  Server server("mcp-echo", VD_VERSION, std::move(options));

  ToolAnnotations readOnly;
  readOnly.readOnlyHint = true;
  server.addTool(Tool{
      "echo", "Returns the given text unchanged.",
      objectSchema({{"text", Prop::string("Text to send back").required()}}), readOnly,
      [](const ContextPtr&, const ToolRequest& req) {
        // A missing or non-string text comes back as a tool error result rather than a protocol
        // error.
        auto it = req.arguments.find("text");
        if (it == req.arguments.end() || !it->is_string()) return ToolResult::error("text is required");
        return ToolResult::text(it->get<std::string>());
      }});
  server.addTool(Tool{"fail", "Always fails with the given message.",
                      objectSchema({{"message", Prop::string("The error text")}}), {},
                      [](const ContextPtr&, const ToolRequest& req) {
                        // Without a message argument the tool fails with the text "failed".
                        return ToolResult::error(req.arguments.value("message", std::string("failed")));
                      }});
  server.addPrompt(Prompt{"greet",
                          "Asks the agent to greet someone.",
                          {{"name", "Who to greet", true}},
                          [](const ContextPtr&, const std::map<std::string, std::string>& args)
                              -> Result<PromptResult> {
                            // The greeting is a single user message built from the name argument.
                            return PromptResult{"A greeting", {{"user", "Say hello to " + args.at("name") + "."}}};
                          }});

  Status st = server.serveStdio(Context::background(), workers);
  // A failed serve is logged, and the logs are flushed before exit so the message is not lost; the
  // exit code is 0 on success and 1 on failure.
  if (!st) Logger("").logf("mcp-echo: {}", st.error().message());
  flushLogs();
  return st ? 0 : 1;
}
