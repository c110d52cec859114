#pragma once
// show_preview: a local page with the question, a flow diagram laid out here
// (or a Mermaid source) and rows of screenshot cards, written to a fresh
// temporary folder and opened in the default browser.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "coord/node.hpp"
#include "mcp/types.hpp"
#include "util/context.hpp"
#include "util/json.hpp"

namespace vd::preview {

// At most this many different design nodes are exported for one page.
inline constexpr size_t kMaxPreviewShots = 24;
// Screenshots are exported so that their longer side is at most this.
inline constexpr double kMaxPreviewEdge = 480;

struct NodeBounds {
  double width = 0;
  double height = 0;
};

// The export scale for a node whose longer side is `edge` (0 when unknown).
double previewScale(double edge);

// Node sizes from one get_design_context request for all IDs, or, when that
// fails, one request per ID. Unknown nodes are left out.
std::map<std::string, NodeBounds> previewNodeSizes(const ContextPtr& ctx, coord::Node& node,
                                                   const std::vector<std::string>& ids);

mcp::ToolResult executeShowPreview(const ContextPtr& ctx, coord::Node& node, const Json& args);

}  // namespace vd::preview
