// Whole screens on the canvas: a full-screen state composed inside a clone of
// its host screen, and the arrangement of sibling frames without overlaps.
#include <set>

#include "tools/tool_def.hpp"
#include "catalogue/register.hpp"
#include "validate/validate.hpp"

namespace vd::tools {

namespace {

using mcp::Prop;

// Only arrangeRequest uses this default; create_screen_state forwards its gutter exactly as given.
constexpr double kDefaultGutter = 120;

// The host and state IDs always travel, normalised, inside the parameters.
Result<PluginRequest> screenStateRequest(const Args& a) {
  PluginRequest r;
  // All arguments are forwarded when they form an object, so placement, scrim, offsets and gutter
  // reach the plugin unchanged, with no defaults added here.
  if (a.all().is_object()) r.params = a.all();
  // Both IDs are then overwritten with normalised forms and are set even when the argument is
  // missing. r.nodeIds stays empty, so the IDs travel only inside params.
  r.params["hostFrameId"] = validate::normalizeNodeID(a.strOr("hostFrameId"));
  r.params["stateNodeId"] = validate::normalizeNodeID(a.strOr("stateNodeId"));
  return r;
}

// Fills in the mode, gutter and sort order the plugin expects and refuses
// what it cannot arrange by; checks run in this order so the first problem
// reported is the mode's.
Result<PluginRequest> arrangeRequest(const Args& a) {
  // The accepted values are built once and checked with count; any other string is refused with
  // the value quoted in the error.
  static const std::set<std::string> kModes = {"detect", "grid", "row", "column"};
  static const std::set<std::string> kSortOrders = {"position", "name", "none"};

  PluginRequest r;
  // Starting from every argument lets the fields that are not validated here (parentId, maxWidth,
  // startX, startY, fitParent) pass through unchanged. The steps below write only mode, a default
  // gutter and sortBy.
  if (a.all().is_object()) r.params = a.all();

  std::string mode = a.strOr("mode");
  // An absent or empty mode becomes grid. Example: "" becomes grid, while "stack" returns the
  // error naming stack.
  if (mode.empty()) mode = "grid";
  if (!kModes.count(mode)) return Error("mode must be detect, grid, row, or column (got " + mode + ")");
  r.params["mode"] = mode;

  // A gutter that is given is only checked and left as sent, so -5 fails and 0 passes. Only a
  // missing gutter gets kDefaultGutter written.
  if (auto gutter = a.num("gutter")) {
    if (*gutter < 0) return Error("gutter cannot be negative");
  } else {
    r.params["gutter"] = kDefaultGutter;
  }

  // columns is only checked and never given a default. Example: 0.5 fails for being below 1, while
  // 2.5 passes through unchanged.
  if (auto columns = a.num("columns"); columns && *columns < 1) return Error("columns must be at least 1");

  std::string sortBy = a.strOr("sortBy");
  // An absent or empty sortBy becomes position, the first order the description lists.
  if (sortBy.empty()) sortBy = "position";
  if (!kSortOrders.count(sortBy)) return Error("sortBy must be position, name, or none (got " + sortBy + ")");
  r.params["sortBy"] = sortBy;

  // nodeIds also go in the request's own list; the copy of the arguments above already left them
  // in params as well.
  r.nodeIds = a.strings("nodeIds");
  return r;
}

}  // namespace

// The one tool here creates a new frame on each call, so its annotations mark it as neither
// destructive nor idempotent. All checks and defaults are left to the plugin, because
// screenStateRequest only normalises the two IDs.
void registerScreenStateTools(mcp::Server& server, coord::Node& node) {
  addTools(server, node, {
    {
      .name = "create_screen_state",
      .description = R"(Create a full-screen UI state by cloning a real host screen and composing transient UI (dialog, modal, sheet, popover, menu, toast, settings panel) inside the clone. The host, component master and overlay source stay untouched. COMPONENT/COMPONENT_SET sources are placed as instances; others are cloned. The result is one viewport frame in the host's container, clear of existing content.

scrim is required: it records whether the source really dims its backdrop; the tool never invents one. Call setup_design_document first. Not for library specimens: keep masters on "Shared components" and use create_instance for ordinary reuse. A prototype-only overlay may stay standalone, but "Screens, Frames and UIs" must also contain the state created here.)",
      .params = {
          {"hostFrameId", Prop::string("Host screen FRAME ID (colon format) to clone").required()},
          {"stateNodeId", Prop::string("COMPONENT, COMPONENT_SET, INSTANCE, FRAME, GROUP, or other scene-node ID to place inside the cloned screen").required()},
          {"name", Prop::string("Name for the cloned screen state (default '<host name> · <state name>')")},
          {"placement", Prop::string("State placement inside the screen: center (default), top, bottom, top-left, top-right, bottom-left, bottom-right, fullscreen, or custom")},
          {"x", Prop::number("Parent-relative X inside the screen; required when placement=custom")},
          {"y", Prop::number("Parent-relative Y inside the screen; required when placement=custom")},
          {"offsetX", Prop::number("Horizontal adjustment after automatic placement (default 0); final position is clamped inside the viewport")},
          {"offsetY", Prop::number("Vertical adjustment after automatic placement (default 0); final position is clamped inside the viewport")},
          {"inset", Prop::number("Distance from the selected screen edge for top/bottom/corner placements (default 0)")},
          {"scrim", Prop::boolean("Whether the source state dims its host. Pass true for modal backdrops and false for toasts, menus, edge cards, inline expansion, and any source state without dimming; this is required so the tool never fabricates a backdrop.").required()},
          {"scrimColor", Prop::string("Scrim color as hex (default #000000)")},
          {"scrimOpacity", Prop::number("Scrim opacity from 0 to 1 (default 0.4)")},
          {"gutter", Prop::number("Canvas gap between the host and cloned state screen (default 120)")},
      },
      .annotations = writeTool({.destructive = false, .idempotent = false}),
      .shape = screenStateRequest,
    },
  });
}

// The shape function runs its checks before anything is sent. A bad mode, a negative gutter,
// columns below 1 or an unknown sortBy therefore each return an Error from arrangeRequest.
void registerArrangementTools(mcp::Server& server, coord::Node& node) {
  addTools(server, node, {
    {
      .name = "arrange_frames",
      .description = R"(Detect and fix overlapping frames. Run after creating any batch of frames or sections and before declaring a layout done.

Modes: detect (report overlaps and the fix; move nothing), grid (default; wraps at maxWidth or columns), row, column.

Scope: direct children of the current page; parentId arranges inside one section/frame, nodeIds an explicit set. Only siblings are compared. Sections move as units with their children. fitParent anchors children one gutter inside the parent and resizes the parent to wrap them with that gutter.)",
      .params = {
          {"mode", Prop::string("detect | grid (default) | row | column")},
          {"nodeIds", Prop::stringArray("Explicit frames/sections to arrange. Omit to use every direct child of the scope.")},
          {"parentId", Prop::string("Arrange the direct children of this section/frame. Defaults to the current page.")},
          {"gutter", Prop::number("Gap between frames in pixels (default 120)")},
          {"columns", Prop::number("Force this many columns in grid mode. Omit to wrap at maxWidth.")},
          {"maxWidth", Prop::number("Row width budget before wrapping in grid mode (default 8000)")},
          {"startX", Prop::number("Left edge of the arranged block (default: current leftmost frame)")},
          {"startY", Prop::number("Top edge of the arranged block (default: current topmost frame)")},
          {"sortBy", Prop::string("Order frames by: position (default, current reading order top-to-bottom then left-to-right) | name | none (keep child order)")},
          {"fitParent", Prop::boolean("After arranging, resize the parent section/frame to wrap its children with gutter padding (default false)")},
      },
      // Arranging an arranged layout moves nothing more.
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = arrangeRequest,
    },
  });
}

}  // namespace vd::tools
