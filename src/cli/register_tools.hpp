#pragma once
// The whole tool catalogue in the order the agent sees it: the relayed
// catalogue's groups with the preview and workflow groups between them, and
// file routing around everything.
#include "coord/node.hpp"
#include "mcp/server.hpp"

namespace vd::cli {

// Registers the whole catalogue, then wraps every tool with file routing.
void registerTools(mcp::Server& server, coord::Node& node);

}  // namespace vd::cli
