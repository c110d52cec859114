/*
 * Runs the three export tools against a coord::Node. Each one reads its arguments, sends one
 * request to the plugin through node.send, extracts the returned data and builds a ToolResult,
 * returning every failure as an error result. get_screenshot caps the node list and returns images
 * inline. save_screenshots decodes and saves each item separately and totals the successes and
 * failures. export_frames_to_pdf resolves an output path under the working directory, merges the
 * frame PDFs with progress reporting, and writes a file that must not already exist.
 */
#include "preview/export_tools.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "preview/output_file.hpp"
#include "preview/output_path.hpp"
#include "preview/pdf_merge.hpp"
#include "preview/screenshot.hpp"
#include "tools/framework.hpp"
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
  // An empty or blank format is treated as PNG.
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

}  // namespace

int maxScreenshotImages() {
  // The function-local static reads the environment once. The second name is the default of the
  // first, and 4 is the default of the second.
  static const int cap = envInt("VELLUMDOCK_MAX_SCREENSHOT_IMAGES", envInt("LOOM_INK_MAX_SCREENSHOT_IMAGES", 4));
  return cap;
}

Result<std::filesystem::path> workingDirectory() {
  // A working directory named by fs::roots() takes precedence; otherwise the process's current
  // path is used.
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
  // A negative cap means no limit. With a cap of 4 and six IDs, the last two are withheld and
  // named in a closing note.
  if (cap >= 0 && ids.size() > static_cast<size_t>(cap)) {
    withheld.assign(ids.begin() + cap, ids.end());
    ids.resize(static_cast<size_t>(cap));
  }
  // clampToVision is always sent; format and scale are sent only when given, and scale only when
  // it is positive.
  Json params = {{"clampToVision", true}};
  if (!format.empty()) params["format"] = format;
  if (auto scale = args.num("scale"); scale && *scale > 0) params["scale"] = *scale;

  auto data = node.send(ctx, "get_screenshot", ids, std::move(params));
  if (!data) return ToolResult::error(data.error().message());
  auto exports = extractScreenshotExports(*data);
  if (!exports) return ToolResult::error(exports.error().message());

  ToolResult result;
  for (const auto& e : *exports) {
    result.content.push_back(mcp::Content::textItem(
        fmt::format("{} ({}) \u2014 {}\u00d7{}", e.nodeName, e.nodeId, fixed0(e.width), fixed0(e.height))));
    result.content.push_back(mcp::Content::image(e.base64, mime));
  }
  // The note counts the exports actually returned, which can differ from the number of IDs sent.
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
      // Indices count every item, including ones that fail to decode, so each result lines up with
      // its position in items.
      int i = total++;
      SaveResult r;
      // A decode failure becomes a failed result for that item instead of ending the call, so
      // later items still run.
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
  // Keys are inserted in alphabetical order into an ordered object, so the output keeps that
  // order.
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

// Progress of the merge for a client that asked for progress: it goes on
// from wherever the plugin's export reports left off and stays short of
// 100 until the file is written, so a client that restarts its time-out on
// progress keeps waiting through a long merge.
static MergeProgress mergeProgress(const ContextPtr& ctx) {
  auto sink = ctx->progressSink();
  if (!sink) return {};
  const double from = sink->reported();
  return [ctx, from](size_t merged, size_t total) {
    // Dividing by total + 1 keeps the share below 1: starting from 40 with 3 of 3 merged gives 40
    // + 60 × 0.75 = 85.
    double share = static_cast<double>(merged) / static_cast<double>(total + 1);
    reportProgress(*ctx, from + (100 - from) * share,
                   "merged " + std::to_string(merged) + " of " + std::to_string(total) + " frames");
  };
}

ToolResult executeExportFramesToPDF(const ContextPtr& ctx, coord::Node& node, const Json& arguments) {
  Args args(arguments);
  std::string outputPath = args.strOr("outputPath");
  if (outputPath.empty()) return ToolResult::error("outputPath is required");
  auto workDir = workingDirectory();
  if (!workDir) return ToolResult::error("getwd: " + workDir.error().message());
  auto target = resolveOutputTarget(outputPath, *workDir);
  if (!target) return ToolResult::error(target.error().message());
  const std::filesystem::path resolved = target->full();
  // The extension check is case-insensitive, so "Deck.PDF" is accepted.
  if (text::toLower(lastExtension(resolved.string())) != ".pdf")
    return ToolResult::error("outputPath must have a .pdf extension");

  auto data = node.send(ctx, "export_frames_to_pdf", args.strings("nodeIds"), Json::object());
  if (!data) return ToolResult::error(data.error().message());
  auto frames = extractFramePDFs(*data);
  if (!frames) return ToolResult::error(frames.error().message());
  // When the client asked for no progress, an empty callback is passed.
  auto merged = mergePDFPages(*frames, mergeProgress(ctx));
  if (!merged) return ToolResult::error("merge PDFs: " + merged.error().message());

  // Created exclusively (the existence check and the creation are one
  // step) below the checked root, without following links: a folder swapped
  // for a link while the plugin was exporting is refused.
  WriteStep step;
  auto written = writeNewFileBeneath(target->root, target->rel, *merged, &step);
  // Failures are told apart by step and kind: folder creation first, then an existing file, then
  // any other write error.
  if (!written && step == WriteStep::Folders) return ToolResult::error("mkdir: " + written.error().message());
  if (!written && written.error().is(ErrorKind::AlreadyExists))
    return ToolResult::error("file already exists: " + resolved.string());
  if (!written) return ToolResult::error("write file: " + written.error().message());

  OrderedJson out = OrderedJson::object();
  out["bytesWritten"] = *written;
  out["outputPath"] = resolved.string();
  out["pageCount"] = frames->size();
  out["success"] = true;
  return tools::jsonResult(out);
}

}  // namespace vd::preview
