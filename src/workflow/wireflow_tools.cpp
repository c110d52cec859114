/*
 * Validates the arguments of three drawing tools and relays each one to the plugin through the
 * coordinator node, returning the plugin's answer rendered as a tool result. Arguments that are
 * not a JSON object are treated as an empty object, so validation reports what is missing instead
 * of failing on type. createWireflow normalizes IDs, validates the parameters, checks the plan
 * against the caller's session and canonicalizes the name before relaying; the other two tools
 * only check their own fields.
 */
#include "workflow/wireflow_tools.hpp"

#include <algorithm>

#include "tools/framework.hpp"
#include "util/text.hpp"
#include "workflow/session.hpp"
#include "validate/workflow_validators.hpp"
#include "validate/wireflow.hpp"

namespace vd::workflow {
namespace {

bool isOneOf(const std::vector<std::string>& set, const std::string& v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// Sends with an empty node-ID list; the parameters are moved into the send.
mcp::ToolResult relay(coord::Node& node, const ContextPtr& ctx, const std::string& type, Json params) {
  return tools::renderResponse(node.send(ctx, type, {}, std::move(params)));
}

// Returns an empty string when the endpoints are acceptable. Giving exactly one node ID is an
// error; giving both accepts the call without looking at coordinates. With neither, all four
// coordinates are required, and the first missing one in x, y, x2, y2 order is named.
std::string connectorEndpointsError(const tools::Args& args) {
  bool from = !args.strOr("fromNodeId").empty();
  bool to = !args.strOr("toNodeId").empty();
  if (from != to)
    return "fromNodeId and toNodeId must be given together — pass both, or pass x, y, x2, y2 instead";
  if (from) return {};
  for (const char* k : {"x", "y", "x2", "y2"})
    if (!args.num(k))
      return std::string("give either fromNodeId + toNodeId, or all four of x, y, x2, y2 (page coordinates) — missing ") + k;
  return {};
}

// Only a–z change, and other bytes pass through, so "rounded_rectangle" becomes
// "ROUNDED_RECTANGLE".
std::string asciiUpper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

mcp::ToolResult createWireflow(coord::Node& node, const ContextPtr& ctx, const Json& arguments) {
  Json args = arguments.is_object() ? arguments : Json::object();
  validate::normalizeWireflowIDs(args);
  if (auto msg = validate::validateWireflowParams(args); !msg.empty()) return mcp::ToolResult::error(msg);
  tools::Args a(args);
  // Runs only after parameter validation has passed, so a malformed call never reaches the session
  // lookup.
  if (auto st = sessionsOf(node, ctx)->validateWireflowPlan(a.strOr("planId")); !st)
    return mcp::ToolResult::error(st.error().message());
  // The plugin receives the canonical form of the name, not the text the agent sent.
  args["name"] = validate::canonicalWireflowName(a.strOr("name"));
  return relay(node, ctx, "create_wireflow", std::move(args));
}

mcp::ToolResult createConnector(coord::Node& node, const ContextPtr& ctx, const Json& arguments) {
  Json args = arguments.is_object() ? arguments : Json::object();
  tools::Args a(args);
  if (auto msg = connectorEndpointsError(a); !msg.empty()) return mcp::ToolResult::error(msg);
  std::string route = a.strOr("route");
  // An empty or absent route skips the check.
  if (!route.empty() && !isOneOf(validate::connectorRoutes(), route))
    return mcp::ToolResult::error("route must be auto, straight, elbow-h, or elbow-v (got " + route + ")");
  return relay(node, ctx, "create_connector", std::move(args));
}

mcp::ToolResult createShapeWithText(coord::Node& node, const ContextPtr& ctx, const Json& arguments) {
  Json args = arguments.is_object() ? arguments : Json::object();
  tools::Args a(args);
  std::string shape = a.strOr("shape");
  // Checked case-insensitively, sent as the agent wrote it.
  if (!shape.empty() && !isOneOf(validate::flowShapes(), asciiUpper(shape)))
    return mcp::ToolResult::error("shape must be DIAMOND, ELLIPSE, ROUNDED_RECTANGLE, or SQUARE (got " + shape + ")");
  return relay(node, ctx, "create_shape_with_text", std::move(args));
}

}  // namespace vd::workflow
