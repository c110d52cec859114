// Tool groups not yet written; each moves to its own file when it lands.
#include "tools/register.hpp"

namespace vd::tools {
void registerDocumentReadTools(mcp::Server&, coord::Node&) {}
void registerStyleReadTools(mcp::Server&, coord::Node&) {}
void registerBatchTools(mcp::Server&, coord::Node&) {}
void registerCreationTools(mcp::Server&, coord::Node&) {}
void registerScreenStateTools(mcp::Server&, coord::Node&) {}
void registerArrangementTools(mcp::Server&, coord::Node&) {}
void registerModificationTools(mcp::Server&, coord::Node&) {}
void registerStyleTools(mcp::Server&, coord::Node&) {}
void registerVariableTools(mcp::Server&, coord::Node&) {}
void registerComponentTools(mcp::Server&, coord::Node&) {}
void registerReactionTools(mcp::Server&, coord::Node&) {}
void registerPageTools(mcp::Server&, coord::Node&) {}
}  // namespace vd::tools
