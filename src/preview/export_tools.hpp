#pragma once
// The export tools: get_screenshot (inline images), save_screenshots (files
// under the working directory) and export_frames_to_pdf (one merged PDF).
#include <filesystem>

#include "coord/node.hpp"
#include "mcp/types.hpp"
#include "util/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::preview {

// Images per get_screenshot result: VELLUMDOCK_MAX_SCREENSHOT_IMAGES, then
// LOOM_INK_MAX_SCREENSHOT_IMAGES, else 4; read once.
int maxScreenshotImages();

// The working directory that paths are resolved against.
Result<std::filesystem::path> workingDirectory();

mcp::ToolResult executeGetScreenshot(const ContextPtr& ctx, coord::Node& node, const Json& args, int cap);
mcp::ToolResult executeSaveScreenshots(const ContextPtr& ctx, coord::Node& node, const Json& args);
mcp::ToolResult executeExportFramesToPDF(const ContextPtr& ctx, coord::Node& node, const Json& args);

}  // namespace vd::preview
