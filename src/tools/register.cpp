/*
 * Registers each tool group with the server in a fixed order, then wraps them all with file
 * routing.
 */
#include "tools/register.hpp"

namespace vd::tools {

void RegisterTools(mcp::Server& server, coord::Node& node) {
  // Read tools.
  registerDocumentReadTools(server, node);
  registerStyleReadTools(server, node);
  preview::registerExportTools(server, node);
  preview::registerPreviewTool(server, node);
  // Write tools.
  registerBatchTools(server, node);
  registerCreationTools(server, node);
  registerScreenStateTools(server, node);
  workflow::registerWireflowTools(server, node);
  registerArrangementTools(server, node);
  registerModificationTools(server, node);
  registerStyleTools(server, node);
  registerVariableTools(server, node);
  registerComponentTools(server, node);
  registerReactionTools(server, node);
  registerPageTools(server, node);
  workflow::registerDesignPlanTools(server, node);
  workflow::registerSessionTools(server, node);
  // Files last: routing wraps everything registered before it.
  registerFileTools(server, node);
  // Routing edits the tools already registered, so any group added after this call gets no fileId
  // argument and no file resolution.
  routeFiles(server, node);
}

}  // namespace vd::tools
