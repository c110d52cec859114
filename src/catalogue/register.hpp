#pragma once
// The relayed tool catalogue's registration, group by group. The program's
// start-up (cli/register_tools.cpp) puts these in the order the agent sees
// them, between the preview and workflow groups.
#include "coord/node.hpp"
#include "mcp/server.hpp"

namespace vd::tools {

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
// File tools (list_files, select_file).
void registerFileTools(mcp::Server& server, coord::Node& node);

}  // namespace vd::tools
