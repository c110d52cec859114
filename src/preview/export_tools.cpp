#include "preview/export_tools.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "mcp/schema.hpp"
#include "mcp/server.hpp"
#include "preview/output_file.hpp"
#include "preview/output_path.hpp"
#include "preview/pdf_merge.hpp"
#include "preview/screenshot.hpp"
#include "tools/framework.hpp"
#include "tools/register.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vd::preview {
namespace {

using mcp::ToolResult;
using tools::Args;

std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The MIME type of a format get_screenshot may return inline, or "".
std::string inlineMime(const std::string& format) {
  std::string f = upper(text::trim(format));
  if (f.empty() || f == "PNG") return "image/png";
  if (f == "JPG" || f == "JPEG") return "image/jpeg";
  return {};
}

std::string fixed0(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

std::string withheldNote(size_t returned, const std::vector<std::string>& withheld, int cap) {
  return fmt::format(
      "{} of {} nodes returned (cap {}). Not returned: {}. Re-call with the next batch, or use save_screenshots "
      "to write them all to disk and read them selectively.",
      returned, returned + withheld.size(), cap, text::join(withheld, ", "));
}

void addGetScreenshot(mcp::Server& server, coord::Node& node) {
  mcp::Tool t;
  t.name = "get_screenshot";
  t.description =
      "Export a screenshot of one or more nodes and return it as a viewable image (raster PNG/JPG only). Each "
      "image costs roughly 1.5-2k tokens and stays in context for the rest of the session, so use this only for "
      "nodes you are about to judge or repair. To collect an evidence set, or for SVG/PDF, use save_screenshots, "
      "which writes to disk and returns only file metadata.";
  t.inputSchema = mcp::objectSchema({
      {"nodeIds",
       mcp::Prop::stringArray("Optional node IDs to export, colon format. If empty, exports current selection.")},
      {"format", mcp::Prop::string("Export format: PNG (default) or JPG. For SVG/PDF use save_screenshots.")},
      {"scale", mcp::Prop::number("Export scale (default 1). Clamped so the long edge stays at or under 1568px, "
                                  "above which the image is downsampled before the model sees it and the extra "
                                  "pixels cost bytes for no detail.")},
  });
  t.annotations.readOnlyHint = true;
  t.handler = [&node](const ContextPtr& ctx, const mcp::ToolRequest& req) {
    return executeGetScreenshot(ctx, node, req.arguments, maxScreenshotImages());
  };
  server.addTool(std::move(t));
}

void addSaveScreenshots(mcp::Server& server, coord::Node& node) {
  mcp::Tool t;
  t.name = "save_screenshots";
  t.description =
      "Export screenshots for multiple nodes and write them to the local filesystem. Returns file metadata (path, "
      "size, dimensions) \u2014 no base64 in the response. Use get_screenshot instead when you need the image data "
      "in memory.";
  OrderedJson item = mcp::objectSchema({
      {"nodeId", mcp::Prop::string("Node ID in colon format e.g. '4029:12345'").required()},
      {"outputPath", mcp::Prop::string("File path to write the image to").required()},
      {"format", mcp::Prop::string("Export format: PNG, SVG, JPG, or PDF")},
      {"scale", mcp::Prop::number("Export scale for raster formats")},
  });
  t.inputSchema = mcp::objectSchema({
      {"items", mcp::Prop::array("List of {nodeId, outputPath, format?, scale?} objects", item).required()},
      {"format", mcp::Prop::string("Default export format: PNG (default), SVG, JPG, or PDF")},
      {"scale", mcp::Prop::number("Default export scale for raster formats (default 2)")},
  });
  t.annotations.destructiveHint = false;
  t.handler = [&node](const ContextPtr& ctx, const mcp::ToolRequest& req) {
    return executeSaveScreenshots(ctx, node, req.arguments);
  };
  server.addTool(std::move(t));
}

void addExportFramesToPDF(mcp::Server& server, coord::Node& node) {
  mcp::Tool t;
  t.name = "export_frames_to_pdf";
  t.description =
      "Export multiple frames as a single multi-page PDF file. Each frame becomes one page in order. Ideal for "
      "pitch decks, proposals, and slide exports.";
  t.inputSchema = mcp::objectSchema({
      {"nodeIds", mcp::Prop::stringArray("Ordered list of frame node IDs to export as PDF pages, colon format e.g. "
                                         "'4029:12345'")
                      .required()},
      {"outputPath", mcp::Prop::string("File path to write the PDF to, must end in .pdf (relative to working "
                                       "directory or absolute)")
                         .required()},
  });
  t.annotations.destructiveHint = false;
  t.handler = [&node](const ContextPtr& ctx, const mcp::ToolRequest& req) {
    return executeExportFramesToPDF(ctx, node, req.arguments);
  };
  server.addTool(std::move(t));
}

}  // namespace

int maxScreenshotImages() {
  static const int cap = envInt("VELLUMDOCK_MAX_SCREENSHOT_IMAGES", envInt("LOOM_INK_MAX_SCREENSHOT_IMAGES", 4));
  return cap;
}

Result<std::filesystem::path> workingDirectory() {
  if (auto r = fs::roots(); r && !r->cwd.empty()) return r->cwd;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return fs::fsError(ec, "getwd");
  return cwd;
}

ToolResult executeGetScreenshot(const ContextPtr& ctx, coord::Node& node, const Json& arguments, int cap) {
  Args args(arguments);
  std::string format = args.strOr("format");
  std::string mime = inlineMime(format);
  if (mime.empty())
    return ToolResult::error(fmt::format(
        "get_screenshot returns viewable raster images only (PNG, JPG); {} is not viewable in memory. Use "
        "save_screenshots to write it to disk.",
        text::quote(format)));

  std::vector<std::string> ids = args.strings("nodeIds");
  std::vector<std::string> withheld;
  if (cap >= 0 && ids.size() > static_cast<size_t>(cap)) {
    withheld.assign(ids.begin() + cap, ids.end());
    ids.resize(static_cast<size_t>(cap));
  }
  Json params = {{"clampToVision", true}};
  if (!format.empty()) params["format"] = format;
  if (auto scale = args.num("scale"); scale && *scale > 0) params["scale"] = *scale;

  auto data = sendForData(ctx, node, "get_screenshot", ids, std::move(params));
  if (!data) return ToolResult::error(data.error().message());
  auto exports = extractScreenshotExports(*data);
  if (!exports) return ToolResult::error(exports.error().message());

  ToolResult result;
  for (const auto& e : *exports) {
    result.content.push_back(mcp::Content::textItem(
        fmt::format("{} ({}) \u2014 {}\u00d7{}", e.nodeName, e.nodeId, fixed0(e.width), fixed0(e.height))));
    result.content.push_back(mcp::Content::image(e.base64, mime));
  }
  if (!withheld.empty())
    result.content.push_back(mcp::Content::textItem(withheldNote(exports->size(), withheld, cap)));
  return result;
}

ToolResult executeSaveScreenshots(const ContextPtr& ctx, coord::Node& node, const Json& arguments) {
  Args args(arguments);
  const Json* items = args.array("items");
  std::string format = args.strOr("format");
  double scale = args.num("scale").value_or(0);
  auto workDir = workingDirectory();
  if (!workDir) return ToolResult::error("getwd: " + workDir.error().message());

  OrderedJson results = OrderedJson::array();
  int failed = 0, succeeded = 0, total = 0;
  if (items) {
    for (const Json& raw : *items) {
      int i = total++;
      saveResult r;
      if (auto item = decodeSaveItem(raw); item) {
        r = saveScreenshotItem(ctx, node, *item, i, *workDir, format, scale);
      } else {
        r.index = i;
        r.error = item.error().message();
      }
      (r.success ? succeeded : failed)++;
      results.push_back(toJson(r));
    }
  }
  OrderedJson out = OrderedJson::object();
  out["failed"] = failed;
  out["hasErrors"] = failed > 0;
  out["results"] = std::move(results);
  out["succeeded"] = succeeded;
  out["total"] = total;
  auto text = json::tryEncode(out, json::Escape::HtmlSafe);
  if (!text) return ToolResult::error("marshal results: " + text.error().message());
  return ToolResult::text(*text);
}

ToolResult executeExportFramesToPDF(const ContextPtr& ctx, coord::Node& node, const Json& arguments) {
  Args args(arguments);
  std::string outputPath = args.strOr("outputPath");
  if (outputPath.empty()) return ToolResult::error("outputPath is required");
  auto workDir = workingDirectory();
  if (!workDir) return ToolResult::error("getwd: " + workDir.error().message());
  auto resolved = resolveOutputPath(outputPath, *workDir);
  if (!resolved) return ToolResult::error(resolved.error().message());
  if (text::toLower(lastExtension(resolved->string())) != ".pdf")
    return ToolResult::error("outputPath must have a .pdf extension");

  auto data = sendForData(ctx, node, "export_frames_to_pdf", args.strings("nodeIds"), Json::object());
  if (!data) return ToolResult::error(data.error().message());
  auto frames = extractFramePDFs(*data);
  if (!frames) return ToolResult::error(frames.error().message());
  auto merged = mergePDFPages(*frames);
  if (!merged) return ToolResult::error("merge PDFs: " + merged.error().message());

  if (auto made = makeFolders(resolved->parent_path()); !made)
    return ToolResult::error("mkdir: " + made.error().message());
  // Created exclusively: the existence check and the creation are one step.
  auto written = writeNewFile(*resolved, *merged);
  if (!written && written.error().is(ErrorKind::AlreadyExists))
    return ToolResult::error("file already exists: " + resolved->string());
  if (!written) return ToolResult::error("write file: " + written.error().message());

  OrderedJson out = OrderedJson::object();
  out["bytesWritten"] = *written;
  out["outputPath"] = resolved->string();
  out["pageCount"] = frames->size();
  out["success"] = true;
  return tools::jsonResult(out);
}

void registerExportTools(mcp::Server& server, coord::Node& node) {
  addGetScreenshot(server, node);
  addSaveScreenshots(server, node);
  addExportFramesToPDF(server, node);
}

}  // namespace vd::preview
