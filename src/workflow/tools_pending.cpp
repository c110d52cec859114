// Workflow tools not yet written.
#include "tools/register.hpp"

namespace vd::workflow {
void registerWireflowTools(mcp::Server&, coord::Node&) {}
void registerDesignPlanTools(mcp::Server&, coord::Node&) {}
void registerSessionTools(mcp::Server&, coord::Node&) {}
}  // namespace vd::workflow
