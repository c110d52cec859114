#pragma once
// What every tool shares: turning a plugin answer into a tool result (with
// the size cap and the oversize summary), results computed here, and reading
// arguments by key and kind.
#include <optional>
#include <string>
#include <vector>

#include "bridge/messages.hpp"
#include "mcp/types.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::tools {

// The size cap in bytes of encoded JSON (VELLUMDOCK_MAX_RESPONSE_CHARS and its
// older names; 150000 by default), read once.
size_t maxResponseChars();

// The standard end of every handler that sends to the plugin: the answer's
// data, or the error's message (a plugin's failure shows its own text).
mcp::ToolResult renderResponse(const Result<Json>& outcome);
mcp::ToolResult renderResponse(const Result<Json>& outcome, size_t cap);
// The same end for an answer already encoded (Node::sendText): the text
// passes as it is, and is decoded only for the summary when it is too large.
mcp::ToolResult renderText(Result<std::string> outcome);
mcp::ToolResult renderText(Result<std::string> outcome, size_t cap);

// Compact JSON without HTML-safe escaping, object keys in byte order.
Result<std::string> marshalUnescaped(const Json& value);

mcp::ToolResult oversizeResult(const Json& data, size_t size, size_t cap);
std::vector<OrderedJson> summarizeNodes(const Json& data);

// A result computed here: compact JSON with HTML-safe escaping, no cap.
mcp::ToolResult jsonResult(const Json& value);
mcp::ToolResult jsonResult(const OrderedJson& value);

// Reads tool arguments by key and kind; a value of another kind counts as
// absent.
class Args {
 public:
  explicit Args(const Json& arguments) : a_(arguments) {}
  bool has(const std::string& key) const;  // present, whatever its kind
  std::optional<std::string> str(const std::string& key) const;
  std::string strOr(const std::string& key, std::string fallback = {}) const;
  std::optional<double> num(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  const Json* array(const std::string& key) const;
  const Json* object(const std::string& key) const;
  const Json* raw(const std::string& key) const;  // any kind
  // The string elements of an array argument (others skipped).
  std::vector<std::string> strings(const std::string& key) const;
  const Json& all() const { return a_; }

 private:
  const Json& a_;
};

}  // namespace vd::tools
