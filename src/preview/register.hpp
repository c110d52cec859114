#pragma once
// Registration of the export tools and show_preview.
#include "coord/node.hpp"
#include "mcp/server.hpp"

namespace vd::preview {

void registerExportTools(mcp::Server& server, coord::Node& node);
void registerPreviewTool(mcp::Server& server, coord::Node& node);

}  // namespace vd::preview
