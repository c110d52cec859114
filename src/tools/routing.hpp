#pragma once
// File routing: every tool registered so far, but the file tools, gets an
// optional fileId and runs with its target file resolved in the call context.
#include "coord/node.hpp"
#include "mcp/server.hpp"

namespace vd::tools {

void routeFiles(mcp::Server& server, coord::Node& node);

}  // namespace vd::tools
