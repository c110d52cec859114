#pragma once
// create_wireflow (a whole flow, tied to the product-ui session's plan) and
// the two low-level repair primitives create_connector and
// create_shape_with_text. All three relay to the plugin, which draws.
#include "coord/node.hpp"
#include "mcp/types.hpp"
#include "util/context.hpp"
#include "util/json.hpp"

namespace vd::workflow {

mcp::ToolResult createWireflow(coord::Node& node, const ContextPtr& ctx, const Json& args);
mcp::ToolResult createConnector(coord::Node& node, const ContextPtr& ctx, const Json& args);
mcp::ToolResult createShapeWithText(coord::Node& node, const ContextPtr& ctx, const Json& args);

}  // namespace vd::workflow
