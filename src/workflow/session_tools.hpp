#pragma once
// The four change-session tools. They run here and reach the plugin only
// through the node's send path (version checkpoints, the product-ui final
// audit, rollback deletions).
#include "coord/node.hpp"
#include "mcp/types.hpp"
#include "util/context.hpp"
#include "util/json.hpp"
#include "workflow/session.hpp"

namespace vd::workflow {

mcp::ToolResult beginChangeSession(coord::Node& node, const ContextPtr& ctx, const Json& args);
mcp::ToolResult endChangeSession(coord::Node& node, const ContextPtr& ctx);
mcp::ToolResult listChangeSessions(coord::Node& node, const ContextPtr& ctx);
mcp::ToolResult rollbackChanges(coord::Node& node, const ContextPtr& ctx, const Json& args);

// The title of a version-history restore point, e.g.
// "mcp checkpoint: login redesign (2025-03-07 14:05)".
std::string checkpointTitle(const std::string& sessionName, WallClock::time_point now);

}  // namespace vd::workflow
