#pragma once
// Registration of the wireflow, design-plan and change-session tools.
#include "coord/node.hpp"
#include "mcp/server.hpp"

namespace vd::workflow {

void registerWireflowTools(mcp::Server& server, coord::Node& node);
void registerDesignPlanTools(mcp::Server& server, coord::Node& node);
void registerSessionTools(mcp::Server& server, coord::Node& node);

}  // namespace vd::workflow
