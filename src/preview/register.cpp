// Registration of the export tools and show_preview: names, descriptions and
// parameter schemas as the agent sees them.
#include <fmt/format.h>

#include "mcp/schema.hpp"
#include "mcp/server.hpp"
#include "preview/export_tools.hpp"
#include "preview/flow.hpp"
#include "preview/preview_tool.hpp"
#include "preview/register.hpp"
#include "tools/tool_def.hpp"

namespace vd::preview {
namespace {

// get_screenshot puts image data into the conversation, so its description steers agents to
// save_screenshots for evidence sets and for SVG or PDF. The scale text explains the 1568 px clamp
// on the long edge.
tools::ToolDef getScreenshot() {
  return {
      .name = "get_screenshot",
      .description =
          "Export a screenshot of one or more nodes and return it as a viewable image (raster PNG/JPG only). Each "
          "image costs roughly 1.5-2k tokens and stays in context for the rest of the session, so use this only "
          "for nodes you are about to judge or repair. To collect an evidence set, or for SVG/PDF, use "
          "save_screenshots, which writes to disk and returns only file metadata.",
      .params = {
          {"nodeIds",
           mcp::Prop::stringArray("Optional node IDs to export, colon format. If empty, exports current selection.")},
          {"format", mcp::Prop::string("Export format: PNG (default) or JPG. For SVG/PDF use save_screenshots.")},
          {"scale", mcp::Prop::number("Export scale (default 1). Clamped so the long edge stays at or under 1568px, "
                                      "above which the image is downsampled before the model sees it and the extra "
                                      "pixels cost bytes for no detail.")},
      },
      .annotations = tools::readOnlyTool(),
      .handler = [](coord::Node& node) -> mcp::ToolHandler {
        // The handler captures node by reference, so the Node given to addTools must outlive every
        // call the server routes to this tool. maxScreenshotImages() is read on each call and
        // passed to executeGetScreenshot.
        return [&node](const ContextPtr& ctx, const mcp::ToolRequest& req) {
          return executeGetScreenshot(ctx, node, req.arguments, maxScreenshotImages());
        };
      },
  };
}

// The export tools write files below the working directory but never over
// one: a repeated call is refused where the first one wrote.
// The files are written at the caller's paths, replacing any file already there.
mcp::ToolAnnotations exportFileHints() { return tools::writeTool({.destructive = true, .idempotent = true}); }

// Each item must name a nodeId and an outputPath. Its own format and scale are optional, and the
// top-level format and scale are described as the defaults (PNG and 2).
tools::ToolDef saveScreenshots() {
  OrderedJson item = mcp::objectSchema({
      {"nodeId", mcp::Prop::string("Node ID in colon format e.g. '4029:12345'").required()},
      {"outputPath", mcp::Prop::string("File path to write the image to").required()},
      {"format", mcp::Prop::string("Export format: PNG, SVG, JPG, or PDF")},
      {"scale", mcp::Prop::number("Export scale for raster formats")},
  });
  // The description says the reply holds only file metadata, with no base64. That difference from
  // get_screenshot is what the agent chooses between.
  return {
      .name = "save_screenshots",
      .description =
          "Export screenshots for multiple nodes and write them to the local filesystem. Returns file metadata "
          "(path, size, dimensions) \u2014 no base64 in the response. Use get_screenshot instead when you need the "
          "image data in memory.",
      .params = {
          {"items", mcp::Prop::array("List of {nodeId, outputPath, format?, scale?} objects", item).required()},
          {"format", mcp::Prop::string("Default export format: PNG (default), SVG, JPG, or PDF")},
          {"scale", mcp::Prop::number("Default export scale for raster formats (default 2)")},
      },
      .annotations = exportFileHints(),
      .handler = [](coord::Node& node) -> mcp::ToolHandler {
        // Same by-reference capture of node as get_screenshot; the arguments go to the executor as
        // received.
        return [&node](const ContextPtr& ctx, const mcp::ToolRequest& req) {
          return executeSaveScreenshots(ctx, node, req.arguments);
        };
      },
  };
}

// The order of nodeIds becomes the page order of the merged PDF. outputPath is described as ending
// in .pdf and as either relative to the working directory or absolute.
tools::ToolDef exportFramesToPDF() {
  return {
      .name = "export_frames_to_pdf",
      .description =
          "Export multiple frames as a single multi-page PDF file. Each frame becomes one page in order. Ideal for "
          "pitch decks, proposals, and slide exports.",
      .params = {
          {"nodeIds", mcp::Prop::stringArray("Ordered list of frame node IDs to export as PDF pages, colon format "
                                             "e.g. '4029:12345'")
                          .required()},
          {"outputPath", mcp::Prop::string("File path to write the PDF to, must end in .pdf (relative to working "
                                           "directory or absolute)")
                             .required()},
      },
      .annotations = exportFileHints(),
      .handler = [](coord::Node& node) -> mcp::ToolHandler {
        return [&node](const ContextPtr& ctx, const mcp::ToolRequest& req) {
          return executeExportFramesToPDF(ctx, node, req.arguments);
        };
      },
  };
}

// The kind enum comes from flowKindNames(), so the schema offers exactly the names that list
// holds. Each node needs only an id and a label, and each edge a from and a to.
OrderedJson flowSchema() {
  OrderedJson node = mcp::objectSchema({
      {"id", mcp::Prop::string("Short local key that edges use, e.g. 'home'").required()},
      {"label", mcp::Prop::string("Node title, e.g. 'Settings'").required()},
      {"nodeId", mcp::Prop::string("Figma node shown inside the node as a screenshot, colon format; omit for "
                                   "screens not built yet")},
      {"kind", mcp::Prop::string("screen (default); overlay for sheets and dialogs; state for in-place states and "
                                 "toggles; external for destinations not on this board")
                   .enumOf(flowKindNames())},
      {"note", mcp::Prop::string("One line under the title, e.g. the diff against the base state")},
      {"badge", mcp::Prop::string("Short tag, e.g. 'NEW' or 'CHANGED'")},
  });
  // The label text tells the agent that a label repeating the target's label is hidden, and
  // inferred edges are drawn dashed.
  OrderedJson edge = mcp::objectSchema({
      {"from", mcp::Prop::string("Source node id").required()},
      {"to", mcp::Prop::string("Target node id").required()},
      {"label", mcp::Prop::string("Trigger, e.g. 'gear'; hidden when it repeats the target's label")},
      {"inferred", mcp::Prop::boolean("True for a transition with no prototype reaction, inferred from notes, "
                                      "names, or numbering; drawn dashed")},
  });
  // The node and edge arrays are assembled as plain JSON and passed through Prop::raw. The outer
  // object marks neither nodes nor edges as required.
  OrderedJson schema = OrderedJson::object();
  schema["type"] = "array";
  schema["items"] = node;
  OrderedJson edges = OrderedJson::object();
  edges["type"] = "array";
  edges["items"] = edge;
  return mcp::objectSchema({{"nodes", mcp::Prop::raw(schema)}, {"edges", mcp::Prop::raw(edges)}});
}

// Each group needs a label and an items array, and each item a nodeId and a caption; note is
// optional.
OrderedJson groupSchema() {
  OrderedJson item = mcp::objectSchema({
      {"nodeId", mcp::Prop::string("Node to screenshot, colon format").required()},
      {"caption", mcp::Prop::string("Card title, e.g. '3 · confirm-unsaved'").required()},
      {"note", mcp::Prop::string("One line under the caption, e.g. the diff against the base state")},
  });
  OrderedJson items = OrderedJson::object();
  items["type"] = "array";
  items["items"] = item;
  return mcp::objectSchema({
      {"label", mcp::Prop::string("Row label, e.g. 'States' or 'Component sets'").required()},
      {"items", mcp::Prop::raw(items).required()},
  });
}

}  // namespace

// Registers the three export tools. Each handler factory receives the Node that plugin requests
// are sent through.
void registerExportTools(mcp::Server& server, coord::Node& node) {
  tools::addTools(server, node, {getScreenshot(), saveScreenshots(), exportFramesToPDF()});
}

// The descriptions embed kMaxFlowNodes and kMaxPreviewShots through fmt::format, so the limits
// stated to the agent follow those constants.
void registerPreviewTool(mcp::Server& server, coord::Node& node) {
  // title and question carry minLength 1 in the schema. executeShowPreview also refuses them when
  // they are only whitespace.
  tools::addTools(server, node, {
    {
      .name = "show_preview",
      .description =
          "Show the user a local preview page before asking them to confirm a board map, plan, flow, or screen. "
          "The page holds a screen-flow diagram whose nodes can hold screenshots of real Figma nodes, plus "
          "screenshot cards in labeled rows. Screenshots go straight to disk and never enter the model's context, "
          "so a preview costs only this call. Opens the page in the default browser and returns {path, url}. Ask "
          "the question in your reply as well: the user answers in the conversation.",
      .params = {
          {"title",
           mcp::Prop::string("Page title, e.g. 'Board map · Header Firm Switcher'").required().set("minLength", 1)},
          {"question", mcp::Prop::string("The decision you need, e.g. 'Build these 4 states and 2 component sets?'")
                           .required()
                           .set("minLength", 1)},
          {"stack", mcp::Prop::string("Detected target stack, shown as a chip, e.g. 'Target: Vue 3 · Tailwind 4 · "
                                      "src/components'")},
          {"flow", mcp::Prop::raw(flowSchema(),
                                  fmt::format("Screen-flow diagram drawn by the server; nodes with a nodeId show "
                                              "that node's screenshot. At most {} nodes. List the entry screen "
                                              "first. Prefer this to mermaid; not together with mermaid.",
                                              kMaxFlowNodes))},
          {"mermaid", mcp::Prop::string("Optional Mermaid source, for callers that do not pass flow; draw inferred "
                                        "transitions as dotted arrows (-.->)")},
          {"groups", mcp::Prop::array(fmt::format("Rows of screenshot cards. At most {} different nodeIds across "
                                                  "flow and groups",
                                                  kMaxPreviewShots),
                                      groupSchema())},
          {"open", mcp::Prop::boolean("Open the page in the default browser (default true)")},
      },
      // Every call writes a fresh page folder and opens it; the design is
      // only read.
      .annotations = tools::writeTool({.destructive = false, .idempotent = false}),
      .handler = [](coord::Node& node) -> mcp::ToolHandler {
        // Like the export handlers, this captures node by reference and hands the arguments to
        // executeShowPreview unchanged.
        return [&node](const ContextPtr& ctx, const mcp::ToolRequest& req) {
          return executeShowPreview(ctx, node, req.arguments);
        };
      },
    },
  });
}

}  // namespace vd::preview
