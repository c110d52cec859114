// Export and preview tools not yet written.
#include "tools/register.hpp"

namespace vd::preview {
void registerExportTools(mcp::Server&, coord::Node&) {}
void registerPreviewTool(mcp::Server&, coord::Node&) {}
}  // namespace vd::preview
