// Creating nodes: frames, rectangles, ellipses, text, imported images and SVG,
// components made from frames, and sections.
#include "tools/tool_def.hpp"
#include "catalogue/register.hpp"

namespace vd::tools {

namespace {

using mcp::Prop;

// Schema for create_frame, sent whole through wholeArguments. It lists the basic geometry and
// fillColor, then the auto-layout fields, then parentId. The defaults in the descriptions
// (position 0, size 100) are text only; nothing here fills them in.
Params frameParams() {
  Params p = {
      {"x", Prop::number("X position in pixels (default 0)")},
      {"y", Prop::number("Y position in pixels (default 0)")},
      {"width", Prop::number("Width in pixels (default 100)")},
      {"height", Prop::number("Height in pixels (default 100)")},
      {"name", Prop::string("Node name shown in the layers panel")},
      {"fillColor",
       Prop::string("Fill color as hex e.g. #FFFFFF. A frame nested inside another frame, group, component, or "
                    "instance is transparent without this, so layout scaffolding cannot paint white bands over "
                    "the surface behind it; pass it for a real surface such as a card, and a frame on a page or "
                    "in a section keeps Figma's own default.")},
  };
  // Appending the auto-layout properties to this list lets one create_frame call carry both the
  // frame's geometry and its layout settings.
  for (auto& prop : autoLayoutParams(true)) p.push_back(std::move(prop));
  // parentId comes after the auto-layout fields, so it is always the last property in the frame
  // schema.
  p.emplace_back("parentId", parentIdParam());
  return p;
}

// Shared by create_rectangle, which passes true, and create_ellipse, which passes false. The two
// schemas differ only in cornerRadius.
Params shapeParams(bool withCornerRadius) {
  Params p = {
      {"x", Prop::number("X position in pixels (default 0)")},
      {"y", Prop::number("Y position in pixels (default 0)")},
      {"width", Prop::number("Width in pixels (default 100)")},
      {"height", Prop::number("Height in pixels (default 100)")},
      {"name", Prop::string("Node name shown in the layers panel")},
      {"fillColor", Prop::string("Fill color as hex e.g. #FFFFFF")},
  };
  // cornerRadius is inserted before parentId, so parentId stays last in both variants.
  if (withCornerRadius) p.emplace_back("cornerRadius", Prop::number("Corner radius in pixels"));
  p.emplace_back("parentId", parentIdParam());
  return p;
}

// text is the only required field. Rules between fields live in the descriptions: a width or
// height without textAutoResize means NONE, HEIGHT needs a width, HEIGHT and WIDTH_AND_HEIGHT
// exclude height, and maxLines is an integer of at least 1 that needs textTruncation ENDING. The
// enumerated fields use enumOf, so their allowed values appear in the schema itself.
Params textParams() {
  return {
      {"text", Prop::string("Text content").required()},
      {"x", Prop::number("X position relative to the parent's origin (default 0)")},
      {"y", Prop::number("Y position relative to the parent's origin (default 0)")},
      {"fontSize", Prop::number("Font size in pixels (default 14)")},
      {"width",
       Prop::number("Text-box width in pixels. Required for textAutoResize HEIGHT. Providing a dimension without "
                    "textAutoResize defaults the node to NONE (fixed box).")},
      {"height",
       Prop::number("Text-box height in pixels. Valid for fixed boxes, not HEIGHT or WIDTH_AND_HEIGHT auto-resize.")},
      {"fontFamily",
       Prop::string("Font family name e.g. 'Inter', 'Roboto', 'SF Pro Display' (default Inter). Must be a font "
                    "installed in Figma.")},
      {"fontStyle",
       Prop::string("Font style variant e.g. 'Regular', 'Bold', 'Italic', 'Medium', 'SemiBold' (default Regular). "
                    "Must match an available style for the chosen fontFamily.")},
      {"textAutoResize",
       Prop::string("Text-box sizing: NONE=fixed box, WIDTH_AND_HEIGHT=hug both axes, HEIGHT=fixed width and "
                    "growing height. Defaults to WIDTH_AND_HEIGHT unless width or height is provided, then NONE.")
           .enumOf(kTextAutoResize)},
      {"textTruncation", Prop::string("Text truncation: DISABLED (default) or ENDING (ellipsis)").enumOf(kTextTruncation)},
      {"maxLines", Prop::number("Maximum visible lines before ellipsis; integer >= 1 and requires textTruncation=ENDING")},
      {"lineHeightValue", Prop::number("Line height value; omit when lineHeightUnit=AUTO")},
      {"lineHeightUnit", Prop::string("Line-height unit (default PIXELS when value is provided)").enumOf(kLineHeightUnits)},
      {"letterSpacingValue", Prop::number("Letter spacing value")},
      {"letterSpacingUnit", Prop::string("Letter-spacing unit (default PIXELS)").enumOf(kLetterSpacingUnits)},
      {"textAlignHorizontal", Prop::string("Horizontal text alignment").enumOf(kTextAlignHorizontal)},
      {"textAlignVertical", Prop::string("Vertical text alignment").enumOf(kTextAlignVertical)},
      {"textCase", Prop::string("Text case transform").enumOf(kTextCases)},
      {"textDecoration", Prop::string("Text decoration").enumOf(kTextDecorations)},
      {"fillColor", Prop::string("Text color as hex e.g. #000000 (default black)")},
      {"name", Prop::string("Node name shown in the layers panel (defaults to the text content)")},
      {"parentId", parentIdParam()},
  };
}

}  // namespace

// Registers eight creation tools. Frame, rectangle, ellipse and text forward the whole argument
// object through wholeArguments(noTargets()); the others list copy rules, so only the named keys
// are sent. Of the copy-rule tools, only create_component passes Ids::Normalised, and only for its
// nodeId; the parentId of import_image, import_svg and create_section is copied without it.
// create_text alone sets validate. import_image's imageData payload is refused inside apply_ops,
// so that tool can only be called on its own.
void registerCreationTools(mcp::Server& server, coord::Node& node) {
  // Seven of the eight tools share this non-destructive, non-idempotent annotation.
  // create_component alone is marked destructive, because it replaces its frame.
  const auto creates = writeTool({.destructive = false, .idempotent = false});
  addTools(server, node, {
    {
      .name = "create_frame",
      .description = R"(Create a new frame on the current page or inside a parent node. For product UI work, call setup_design_document first. Ordinary screen frames belong on "Screens, Frames and UIs" and must be complete viewports; use create_screen_state to show transient UI in its real host screen.

Do not hand-build a flow map from loose top-level frames. Use create_wireflow, which creates the required single enclosing Flow/<name> FRAME with all screens, arrows, labels, and decision blocks inside it.)",
      .params = frameParams(),
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "create_rectangle",
      .description = R"(Create a new rectangle on the current page or inside a parent node.)",
      .params = shapeParams(true),
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "create_ellipse",
      .description = R"(Create a new ellipse (circle/oval) on the current page or inside a parent node.)",
      .params = shapeParams(false),
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "create_text",
      .description = R"(Create a fully specified text node on the current page or inside a parent node. The font is loaded automatically. Typography is applied before box sizing so fixed text bounds remain exact. Use set_text for content-only updates and set_text_properties for typography or sizing updates.)",
      .params = textParams(),
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
      .validate = true,
    },
    {
      .name = "import_image",
      .description = R"(Import a base64-encoded image into Figma as a rectangle with an image fill. Use get_screenshot to capture images or provide your own base64 PNG/JPG.)",
      .params = {
          {"imageData", Prop::string("Base64-encoded PNG or JPG image data").required()},
          {"x", Prop::number("X position in pixels (default 0)")},
          {"y", Prop::number("Y position in pixels (default 0)")},
          {"width", Prop::number("Width in pixels (default 200)")},
          {"height", Prop::number("Height in pixels (default 200)")},
          {"name", Prop::string("Node name shown in the layers panel")},
          {"scaleMode", Prop::string("How the image fills the rectangle: FILL (default), FIT, CROP, or TILE")},
          {"parentId", parentIdParam()},
      },
      .annotations = creates,
      .shape = request(noTargets(), {copy::unchanged("imageData"), copy::ifNumber("x"), copy::ifNumber("y"),
                                     copy::ifNumber("width"), copy::ifNumber("height"), copy::ifNonEmptyString("name"),
                                     copy::ifNonEmptyString("scaleMode"), copy::ifNonEmptyString("parentId")}),
    },
    {
      .name = "import_svg",
      .description = R"(Import SVG markup as a Figma vector node (frame containing vector paths). For icons, reuse the repository/product's exact established icon set or SVG asset; choose a consistent free set only when no product set exists and the user approves that direction. NEVER use emoji or letter placeholders as icons. Replace 'currentColor' in the SVG with the intended hex color before importing.)",
      .params = {
          {"svg", Prop::string(R"(SVG markup string e.g. '<svg viewBox="0 0 24 24" ...>...</svg>')").required()},
          {"x", Prop::number("X position in pixels (default 0)")},
          {"y", Prop::number("Y position in pixels (default 0)")},
          {"width", Prop::number("Resize to this width in pixels (keeps SVG proportions if height omitted)")},
          {"height", Prop::number("Resize to this height in pixels (keeps SVG proportions if width omitted)")},
          {"name", Prop::string("Node name e.g. 'Icon/<repository-set>/search' (defaults to 'SVG')")},
          {"parentId", parentIdParam()},
          {"asGroup",
           Prop::boolean("Return a GROUP instead of the default FRAME wrapper (default false). Do not use imported "
                         "SVG to hand-roll flow-map arrows or decision blocks; use create_wireflow for a grouped "
                         "flow map.")},
      },
      .annotations = creates,
      .shape = request(noTargets(), {copy::unchanged("svg"), copy::ifTrue("asGroup"), copy::ifNumber("x"),
                                     copy::ifNumber("y"), copy::ifNumber("width"), copy::ifNumber("height"),
                                     copy::ifNonEmptyString("name"), copy::ifNonEmptyString("parentId")}),
    },
    {
      .name = "create_component",
      .description = R"(Convert an existing FRAME node into a reusable COMPONENT. The frame is replaced in place by the new component. For product UI work, call setup_design_document first and keep every reusable master on the exact page 'Shared components'; place ordinary instances with create_instance, and place transient UI in a contextual full-screen state with create_screen_state.)",
      .params = {
          {"nodeId", nodeIdParam("ID of the FRAME to convert, colon format e.g. '4029:12345'").required()},
          {"name", Prop::string("Component name (defaults to the frame's name)")},
      },
      // The frame itself is replaced by the component.
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .shape = request(oneId("nodeId", Ids::Normalised), {copy::ifNonEmptyString("name")}),
    },
    {
      .name = "create_section",
      .description = R"(Create a Figma Section node to organize related frames on one of the three canonical pages. On "Screens, Frames and UIs", Sections may separate features or collect several wireflows.

A Section is NEVER the root of a wireflow or flow map. Each flow must remain one enclosing FRAME named Flow/<name>, created with create_wireflow, with its screens, arrows, visible labels, and decision blocks inside that FRAME.

Sections must never overlap: two on top of each other hide each other's screens. Omit x to have the section placed after the last section in its row with a 120px gutter — do not stride x by a constant of your own, because every section is a different width. An explicit x that lands inside a sibling section is rejected and names the free coordinate.)",
      .params = {
          {"name", Prop::string("Section name (default 'Section')")},
          {"x", Prop::number("X relative to parentId origin. Omit to place after the last section in the row (recommended for per-screen lanes).")},
          {"y", Prop::number("Y relative to parentId origin (default 0)")},
          {"width", Prop::number("Width in pixels")},
          {"height", Prop::number("Height in pixels")},
          {"parentId", Prop::string("Parent SECTION node ID in colon format, to nest this section inside it. Defaults to current page.")},
      },
      .annotations = creates,
      .shape = request(noTargets(), {copy::ifNonEmptyString("name"), copy::ifNonEmptyString("parentId"),
                                     copy::ifNumber("x"), copy::ifNumber("y"), copy::ifNumber("width"),
                                     copy::ifNumber("height")}),
    },
  });
}

}  // namespace vd::tools
