#pragma once
// The tool catalogue's registration, group by group, in the order the agent
// sees them.
#include "coord/node.hpp"
#include "mcp/server.hpp"

namespace vd::tools {

// Registers the whole catalogue, then wraps every tool with file routing.
void RegisterTools(mcp::Server& server, coord::Node& node);

// Read tools.
void registerDocumentReadTools(mcp::Server& server, coord::Node& node);
void registerStyleReadTools(mcp::Server& server, coord::Node& node);
// Write tools.
void registerBatchTools(mcp::Server& server, coord::Node& node);
void registerCreationTools(mcp::Server& server, coord::Node& node);
void registerScreenStateTools(mcp::Server& server, coord::Node& node);
void registerArrangementTools(mcp::Server& server, coord::Node& node);
void registerModificationTools(mcp::Server& server, coord::Node& node);
void registerStyleTools(mcp::Server& server, coord::Node& node);
void registerVariableTools(mcp::Server& server, coord::Node& node);
void registerComponentTools(mcp::Server& server, coord::Node& node);
void registerReactionTools(mcp::Server& server, coord::Node& node);
void registerPageTools(mcp::Server& server, coord::Node& node);
// File tools and routing.
void registerFileTools(mcp::Server& server, coord::Node& node);
void routeFiles(mcp::Server& server, coord::Node& node);

}  // namespace vd::tools

namespace vd::preview {
void registerExportTools(mcp::Server& server, coord::Node& node);
void registerPreviewTool(mcp::Server& server, coord::Node& node);
}  // namespace vd::preview

namespace vd::workflow {
void registerWireflowTools(mcp::Server& server, coord::Node& node);
void registerDesignPlanTools(mcp::Server& server, coord::Node& node);
void registerSessionTools(mcp::Server& server, coord::Node& node);
}  // namespace vd::workflow
