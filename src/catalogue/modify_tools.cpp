// Changing existing nodes: text and typography, paints, geometry, names,
// clones, layout, deletion, visibility, locking, stacking, blending,
// constraints, reparenting and renaming in bulk.
#include "tools/tool_def.hpp"
#include "catalogue/register.hpp"
#include "validate/validate.hpp"

namespace vd::tools {

namespace {

using mcp::Prop;

// The text properties set_text_properties forwards, in the order they are
// read; anything else in the arguments stays here.
const std::vector<std::string>& textPropertyKeys() {
  // A function-local static is built once, on first use; C++ guarantees that initialization is
  // thread-safe. Every caller shares this one vector through the returned reference. nodeId is not
  // listed because it goes into nodeIds, and clearMaxLines is not listed because it is turned into
  // a maxLines value rather than forwarded under its own name.
  static const std::vector<std::string> kKeys = {
      "width",          "height",          "fontSize",           "fontFamily",        "fontStyle",
      "textAutoResize", "textTruncation",  "maxLines",           "lineHeightValue",   "lineHeightUnit",
      "letterSpacingValue", "letterSpacingUnit", "textAlignHorizontal", "textAlignVertical", "textCase",
      "textDecoration"};
  // Returning a reference to the static is valid for the whole run of the program.
  return kKeys;
}

// Shape function for set_text_properties, used in place of the request(...) helper the other tools
// use. It builds a PluginRequest that targets exactly one node and copies the chosen typography
// keys into params. Every path returns a request; this function never returns an error.
Result<PluginRequest> textPropertiesRequest(const Args& a) {
  PluginRequest r;
  // The single nodeId is normalised before it becomes the only entry in nodeIds.
  r.nodeIds = {validate::normalizeNodeID(a.strOr("nodeId"))};
  // raw() gives a pointer that is null for a missing key, so absent keys never appear in params.
  // Present values are copied as the JSON they arrived as: {"fontSize":16} becomes params fontSize
  // 16, and no type conversion happens here. The clearMaxLines step runs after this loop. So
  // {"maxLines":3,"clearMaxLines":true} first copies 3 and then overwrites it with null. If
  // clearMaxLines is missing, value_or(false) skips that step.
  for (const auto& key : textPropertyKeys())
    if (const Json* v = a.raw(key)) r.params[key] = *v;
  // clearMaxLines is how the agent asks for "no line limit"; the plugin
  // only knows maxLines null.
  if (a.boolean("clearMaxLines").value_or(false)) r.params["maxLines"] = nullptr;
  // The result holds at most sixteen copied keys plus the one target ID.
  return r;
}

// Schema for set_text_properties. It must stay in step with textPropertyKeys. Besides nodeId and
// clearMaxLines, every key declared here is one that textPropertiesRequest forwards. A key added
// only here would pass the schema but never reach the plugin, and a key added only to the list
// would be forwarded without being advertised.
Params textPropertyParams() {
  // Only nodeId is required, so a call can name a node and change nothing else. The pairing rules
  // in the descriptions, such as textAutoResize against width and height, or maxLines needing
  // ENDING truncation, are guidance for the agent; textPropertiesRequest copies values without
  // checking them.
  return {
      {"nodeId", nodeIdParam().required()},
      {"width", Prop::number("Text-box width in pixels")},
      {"height", Prop::number("Text-box height in pixels")},
      {"fontSize", Prop::number("Font size in pixels")},
      {"fontFamily", Prop::string("Font family. On mixed-font text, provide fontStyle too.")},
      {"fontStyle", Prop::string("Font style. On mixed-font text, provide fontFamily too.")},
      {"textAutoResize",
       Prop::string("Text-box sizing behavior. HEIGHT cannot be combined with height; WIDTH_AND_HEIGHT cannot be "
                    "combined with width or height.")
           .enumOf(kTextAutoResize)},
      {"textTruncation", Prop::string("Text truncation: DISABLED or ENDING (ellipsis)").enumOf(kTextTruncation)},
      {"maxLines", Prop::number("Maximum visible lines before ellipsis; integer >= 1 and requires textTruncation=ENDING")},
      {"clearMaxLines", Prop::boolean("Set maxLines to null, removing the line limit")},
      {"lineHeightValue", Prop::number("Line-height value; omit when lineHeightUnit=AUTO")},
      {"lineHeightUnit", Prop::string("Line-height unit").enumOf(kLineHeightUnits)},
      {"letterSpacingValue", Prop::number("Letter-spacing value")},
      {"letterSpacingUnit", Prop::string("Letter-spacing unit").enumOf(kLetterSpacingUnits)},
      {"textAlignHorizontal", Prop::string("Horizontal text alignment").enumOf(kTextAlignHorizontal)},
      {"textAlignVertical", Prop::string("Vertical text alignment").enumOf(kTextAlignVertical)},
      {"textCase", Prop::string("Text case transform").enumOf(kTextCases)},
      {"textDecoration", Prop::string("Text decoration").enumOf(kTextDecorations)},
  };
}

// Parameters for set_auto_layout: the target nodeId first, followed by the shared auto-layout
// properties from autoLayoutParams(false). The tool forwards its whole arguments, so every
// property listed here reaches the plugin under the same name.
Params autoLayoutToolParams() {
  // The accepted node types appear only in the description text. This schema does not restrict the
  // type of the node.
  Params p = {{"nodeId", nodeIdParam("FRAME, COMPONENT, COMPONENT_SET, or INSTANCE node ID in colon format e.g. '4029:12345'").required()}};
  // Each property is moved out of the temporary vector that autoLayoutParams returns, which is
  // dropped afterwards. Appending after nodeId keeps nodeId first in the schema.
  for (auto& prop : autoLayoutParams(false)) p.push_back(std::move(prop));
  return p;
}

// Parameters for set_corner_radius. Only nodeIds is required, so a uniform radius, any mix of
// per-corner radii, or none at all passes the schema. Each radius is copied only as the ifNumber
// rule allows.
Params cornerRadiusParams() {
  return {
      {"nodeIds", nodeIdsParam().required()},
      {"cornerRadius", Prop::number("Uniform corner radius in pixels")},
      {"topLeftRadius", Prop::number("Top-left corner radius in pixels")},
      {"topRightRadius", Prop::number("Top-right corner radius in pixels")},
      {"bottomLeftRadius", Prop::number("Bottom-left corner radius in pixels")},
      {"bottomRightRadius", Prop::number("Bottom-right corner radius in pixels")},
  };
}

}  // namespace

// Registers the tools that change existing nodes as declarative entries. Each entry supplies a
// schema, annotations and a shape that turns arguments into a plugin request. Most shapes pair a
// target rule with copy rules. The target rule is oneId for one node, idList for several,
// optionalId for an optional scope, or noTargets. Required parameters use the OrZero, OrEmpty or
// OrFalse copy forms, as with opacity, rotation and visible. Optional ones use the if… forms, as
// with x, y and the corner radii.
void registerModificationTools(mcp::Server& server, coord::Node& node) {
  // Setting an absolute value again changes nothing more.
  // Each sets a value the node already has, replacing it.
  const auto sets = writeTool({.destructive = true, .idempotent = true});
  // All twenty-three entries share this one node. Only set_text_properties uses a custom shape
  // function and sets validate; set_auto_layout is the only one to use wholeArguments.
  // Ids::Normalised is applied to the parentId of reparent_nodes and to the optional root nodeId
  // of find_replace_text. find and replace in find_replace_text use copy::unchanged rather than
  // the if… or OrEmpty forms. The descriptions allow an empty replace string there.
  addTools(server, node, {
    {
      .name = "set_text",
      .description = R"(Update the text content of an existing TEXT node.)",
      .params = {
          {"nodeId", nodeIdParam().required()},
          {"text", Prop::string("New text content").required()},
      },
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(oneId("nodeId"), {copy::stringOrEmpty("text")}),
    },
    {
      .name = "set_text_properties",
      .description = R"(Update typography, alignment, truncation, auto-resize, or exact text-box dimensions on an existing TEXT node without changing its content. Requested fonts are loaded automatically.)",
      .params = textPropertyParams(),
      .annotations = sets,
      .shape = textPropertiesRequest,
      .validate = true,
    },
    {
      .name = "set_fills",
      .description = R"(Set the fill color on a single node (takes one nodeId, not an array). Use mode='append' to stack a new fill on top of existing fills instead of replacing them.)",
      .params = {
          {"nodeId", nodeIdParam().required()},
          {"color", Prop::string("Fill color as hex: #RRGGBB e.g. #FF5733 or #RRGGBBAA e.g. #FF573380 for 50% alpha").required()},
          {"opacity", Prop::number("Fill opacity 0–1 (default 1). Combines multiplicatively with any alpha in the color hex.")},
          {"mode", Prop::string("'replace' (default) overwrites all existing fills; 'append' stacks this fill on top of existing ones")},
      },
      // The default mode throws away every existing fill.
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .shape = request(oneId("nodeId"), {copy::unchanged("color"), copy::ifNumber("opacity"), copy::ifString("mode")}),
    },
    {
      .name = "set_strokes",
      .description = R"(Set the stroke color and weight on a single node (takes one nodeId, not an array). Use mode='append' to stack a new stroke on top of existing strokes instead of replacing them.)",
      .params = {
          {"nodeId", nodeIdParam().required()},
          {"color", Prop::string("Stroke color as hex e.g. #000000").required()},
          {"strokeWeight", Prop::number("Stroke weight in pixels (default 1)")},
          {"mode", Prop::string("'replace' (default) overwrites all strokes; 'append' stacks on top of existing strokes")},
      },
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .shape = request(oneId("nodeId"), {copy::unchanged("color"), copy::ifNumber("strokeWeight"), copy::ifString("mode")}),
    },
    {
      .name = "move_nodes",
      .description = R"(Move one or more nodes to a position. The same x/y is applied to every node independently (not a relative offset from current position). x/y default to absolute page coordinates and are converted to parent-relative internally; pass space='parent' to supply an offset inside the node's existing parent instead. The result echoes both spaces. Fails per node when the parent is an auto-layout frame, which owns child position.)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"x", Prop::number("Target X, in the coordinate space given by `space`")},
          {"y", Prop::number("Target Y, in the coordinate space given by `space`")},
          {"space", Prop::string("Coordinate space of x/y: 'page' (default, absolute page coordinates) or 'parent' (offset inside the node's current parent — the same space get_node/search_nodes report bounds in, so use this when nudging a node by the bounds you just read)")},
      },
      .annotations = sets,
      .shape = request(idList("nodeIds"), {copy::ifNumber("x"), copy::ifNumber("y"), copy::ifNonEmptyString("space")}),
    },
    {
      .name = "resize_nodes",
      .description = R"(Resize one or more nodes. The same width/height is applied to every node in the list independently. Provide width, height, or both.)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"width", Prop::number("New width in pixels")},
          {"height", Prop::number("New height in pixels")},
      },
      .annotations = sets,
      .shape = request(idList("nodeIds"), {copy::ifNumber("width"), copy::ifNumber("height")}),
    },
    {
      .name = "rename_node",
      .description = R"(Rename a single node by ID. Returns the updated node with its new name. Use batch_rename_nodes to rename multiple nodes at once or to apply find/replace patterns across many nodes.)",
      .params = {
          {"nodeId", nodeIdParam().required()},
          {"name", Prop::string("New name for the node. Figma supports slash-separated path notation e.g. 'Icons/Arrow/Left' to organise nodes in component panels.").required()},
      },
      .annotations = sets,
      .shape = request(oneId("nodeId"), {copy::stringOrEmpty("name")}),
    },
    {
      .name = "clone_node",
      .description = R"(Clone an existing node, optionally repositioning it or placing it in a new parent.)",
      .params = {
          {"nodeId", nodeIdParam().required()},
          {"x", Prop::number("X position of the clone")},
          {"y", Prop::number("Y position of the clone")},
          {"parentId", Prop::string("Parent node ID for the clone. Defaults to same parent as source.")},
      },
      .annotations = writeTool({.destructive = false, .idempotent = false}),
      .shape = request(oneId("nodeId"), {copy::ifNumber("x"), copy::ifNumber("y"), copy::ifNonEmptyString("parentId")}),
    },
    {
      .name = "set_opacity",
      .description = R"(Set the opacity of one or more nodes (0 = fully transparent, 1 = fully opaque).)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"opacity", Prop::number("Opacity value between 0 and 1").required()},
      },
      .annotations = sets,
      .shape = request(idList("nodeIds"), {copy::numberOrZero("opacity")}),
    },
    {
      .name = "set_corner_radius",
      .description = R"(Set corner radius on one or more nodes. Provide a uniform cornerRadius or individual per-corner values.)",
      .params = cornerRadiusParams(),
      .annotations = sets,
      .shape = request(idList("nodeIds"), {copy::ifNumber("cornerRadius"), copy::ifNumber("topLeftRadius"),
                                           copy::ifNumber("topRightRadius"), copy::ifNumber("bottomLeftRadius"),
                                           copy::ifNumber("bottomRightRadius")}),
    },
    {
      .name = "set_auto_layout",
      .description = R"(Set or update auto-layout (flex) properties on an existing frame, component, or instance.)",
      .params = autoLayoutToolParams(),
      .annotations = sets,
      // nodeId travels both as the target and inside the parameters.
      .shape = wholeArguments(oneId("nodeId")),
    },
    {
      .name = "set_layout_sizing",
      .description = R"(Set responsive child sizing (Fill container / Hug contents / Fixed) on nodes inside auto-layout frames. FILL makes a child stretch to fill its parent — essential for responsive/mobile layouts. Works on any node type inside an auto-layout parent (frames, text, rectangles, instances).)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"horizontal", Prop::string("Horizontal sizing: FIXED, HUG (auto-layout frames and text only), or FILL (requires an auto-layout parent)")},
          {"vertical", Prop::string("Vertical sizing: FIXED, HUG (auto-layout frames and text only), or FILL (requires an auto-layout parent)")},
      },
      .annotations = sets,
      .shape = request(idList("nodeIds"), {copy::ifNonEmptyString("horizontal"), copy::ifNonEmptyString("vertical")}),
    },
    {
      .name = "delete_nodes",
      .description = R"(Delete one or more nodes. Deleting pre-existing content cannot be undone via MCP (rollback_changes only removes nodes created in a session) — use with care, ideally inside a change session with a version checkpoint.)",
      .params = {{"nodeIds", nodeIdsParam().required()}},
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(idList("nodeIds")),
    },
    {
      .name = "set_visible",
      .description = R"(Show or hide one or more nodes by setting their visibility.)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"visible", Prop::boolean("true to show the nodes, false to hide them").required()},
      },
      .annotations = sets,
      .shape = request(idList("nodeIds"), {copy::booleanOrFalse("visible")}),
    },
    {
      .name = "lock_nodes",
      .description = R"(Lock one or more nodes to prevent accidental edits in Figma.)",
      .params = {{"nodeIds", nodeIdsParam().required()}},
      .annotations = sets,
      .shape = request(idList("nodeIds")),
    },
    {
      .name = "unlock_nodes",
      .description = R"(Unlock one or more nodes, allowing them to be edited again.)",
      .params = {{"nodeIds", nodeIdsParam().required()}},
      .annotations = sets,
      .shape = request(idList("nodeIds")),
    },
    {
      .name = "rotate_nodes",
      .description = R"(Rotate one or more nodes to an absolute angle in degrees.)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"rotation", Prop::number("Rotation angle in degrees (positive = counter-clockwise in Figma)").required()},
      },
      .annotations = sets,
      .shape = request(idList("nodeIds"), {copy::numberOrZero("rotation")}),
    },
    {
      .name = "reorder_nodes",
      .description = R"(Change the z-order (layer stack position) of one or more nodes.)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"order", Prop::string("Stacking change: bringToFront, sendToBack, bringForward, or sendBackward").required()},
      },
      // bringForward and sendBackward move one step further on every call.
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .shape = request(idList("nodeIds"), {copy::stringOrEmpty("order")}),
    },
    {
      .name = "set_blend_mode",
      .description = R"(Set the blend mode of one or more nodes (e.g. MULTIPLY, SCREEN, OVERLAY).)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"blendMode", Prop::string("Blend mode: NORMAL, MULTIPLY, SCREEN, OVERLAY, DARKEN, LIGHTEN, COLOR_DODGE, COLOR_BURN, HARD_LIGHT, SOFT_LIGHT, DIFFERENCE, EXCLUSION, HUE, SATURATION, COLOR, LUMINOSITY, or PASS_THROUGH").required()},
      },
      .annotations = sets,
      .shape = request(idList("nodeIds"), {copy::stringOrEmpty("blendMode")}),
    },
    {
      .name = "set_constraints",
      .description = R"(Set layout constraints (pinning behaviour) on one or more nodes relative to their parent.)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"horizontal", Prop::string("Horizontal constraint: MIN (left), MAX (right), CENTER, STRETCH, or SCALE")},
          {"vertical", Prop::string("Vertical constraint: MIN (top), MAX (bottom), CENTER, STRETCH, or SCALE")},
      },
      .annotations = sets,
      .shape = request(idList("nodeIds"), {copy::ifNonEmptyString("horizontal"), copy::ifNonEmptyString("vertical")}),
    },
    {
      .name = "reparent_nodes",
      .description = R"(Move one or more nodes to a different parent frame, group, or section. Keeps each node's on-canvas position by default (x/y are rewritten relative to the new parent) — set preservePosition=false to keep the raw x/y numbers instead, which teleports the node by the delta between the two parents' origins.)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"parentId", Prop::string("Target parent node ID in colon format e.g. '4029:99'").required()},
          {"preservePosition", Prop::boolean("Keep the node where it appears on canvas (default true). Ignored when the new parent is an auto-layout frame.")},
      },
      .annotations = sets,
      .shape = request(idList("nodeIds"), {copy::stringOrEmpty("parentId", Ids::Normalised), copy::ifBoolean("preservePosition")}),
    },
    {
      .name = "batch_rename_nodes",
      .description = R"(Rename multiple nodes using find/replace, regex substitution, or prefix/suffix addition.)",
      .params = {
          {"nodeIds", nodeIdsParam().required()},
          {"find", Prop::string("String (or regex pattern when useRegex=true) to search for in the node name")},
          {"replace", Prop::string("Replacement string. Required when find is provided.")},
          {"useRegex", Prop::boolean("Treat find as a regular expression (default false)")},
          {"regexFlags", Prop::string("Regex flags e.g. 'gi' (default 'g'). Only used when useRegex=true.")},
          {"prefix", Prop::string("Text to add at the start of every name")},
          {"suffix", Prop::string("Text to add at the end of every name")},
      },
      // A prefix or suffix is added again on every call.
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .shape = request(idList("nodeIds"), {copy::ifString("find"), copy::ifString("replace"), copy::ifString("regexFlags"),
                                           copy::ifString("prefix"), copy::ifString("suffix"), copy::ifBoolean("useRegex")}),
    },
    {
      .name = "find_replace_text",
      .description = R"(Find and replace text content across all TEXT nodes in a subtree. Searches the entire current page if no nodeId is given.)",
      .params = {
          {"find", Prop::string("Text (or regex pattern when useRegex=true) to search for").required()},
          {"replace", Prop::string("Replacement string (use empty string to delete matches)").required()},
          {"nodeId", nodeIdParam("Root node ID to scope the search. Defaults to the entire current page.")},
          {"useRegex", Prop::boolean("Treat find as a regular expression (default false)")},
          {"regexFlags", Prop::string("Regex flags e.g. 'gi' (default 'g'). Only used when useRegex=true.")},
      },
      // Rewrites text content across a whole subtree.
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .shape = request(optionalId("nodeId", Ids::Normalised), {copy::unchanged("find"), copy::unchanged("replace"),
                                                              copy::ifBoolean("useRegex"), copy::ifNonEmptyString("regexFlags")}),
    },
  });
}

}  // namespace vd::tools
