/*
 * Builds the server's full tool catalogue against one coordination node. Read groups come first,
 * then write groups with the preview and workflow groups placed among the catalogue groups, then
 * the file tools. Last of all, file routing wraps every tool registered so far.
 */
#include "cli/register_tools.hpp"

#include "catalogue/register.hpp"
#include "preview/register.hpp"
#include "tools/routing.hpp"
#include "workflow/register.hpp"

namespace vd::cli {

// The call order here is the order the agent sees the tools in. routeFiles has to stay the final
// call, because a group registered after it would not be wrapped.
void registerTools(mcp::Server& server, coord::Node& node) {
  // Read tools.
  tools::registerDocumentReadTools(server, node);
  tools::registerStyleReadTools(server, node);
  preview::registerExportTools(server, node);
  preview::registerPreviewTool(server, node);
  // Write tools.
  tools::registerBatchTools(server, node);
  tools::registerCreationTools(server, node);
  tools::registerScreenStateTools(server, node);
  workflow::registerWireflowTools(server, node);
  tools::registerArrangementTools(server, node);
  tools::registerModificationTools(server, node);
  tools::registerStyleTools(server, node);
  tools::registerVariableTools(server, node);
  tools::registerComponentTools(server, node);
  tools::registerReactionTools(server, node);
  tools::registerPageTools(server, node);
  workflow::registerDesignPlanTools(server, node);
  workflow::registerSessionTools(server, node);
  // Files last: routing wraps everything registered before it.
  tools::registerFileTools(server, node);
  tools::routeFiles(server, node);
}

}  // namespace vd::cli
