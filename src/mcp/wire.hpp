#pragma once
// The JSON forms of tools, tool results and prompts as MCP clients read them.
#include "mcp/types.hpp"
#include "util/json.hpp"

namespace vd::mcp::wire {

// An input schema every client accepts: an object schema. A missing schema
// becomes {"type":"object","properties":{}}, a missing "type" is added, and
// a schema of another type is replaced (clients reject the whole list for
// one such schema).
OrderedJson objectInputSchema(const OrderedJson& schema);

// {name, description?, inputSchema, annotations?}
OrderedJson tool(const Tool& t);
// {content: [...], isError?}
OrderedJson toolResult(const ToolResult& r);
// The JSON-RPC answer (newline-terminated) whose result is toolResult(r):
// the same text as encoding it and wrapping it in the envelope, written once
// into a buffer of the right size, so a large text is neither copied into a
// JSON value nor moved between strings.
std::string toolResultAnswer(const Json& id, const ToolResult& r);
// {name, description?, arguments?}
OrderedJson prompt(const Prompt& p);
// {description?, messages: [{role, content: {type: "text", text}}]}
OrderedJson promptResult(const PromptResult& r);

}  // namespace vd::mcp::wire
