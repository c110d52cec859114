// Local styles (paint, text, effect, layout grid), applying them, effects
// set directly on nodes, and binding variables to node properties.
#include "tools/tool_def.hpp"
#include "catalogue/register.hpp"

namespace vd::tools {

using mcp::Prop;

void registerStyleTools(mcp::Server& server, coord::Node& node) {
  // The four create_* tools share this value: each call adds another style, so they are marked
  // non-destructive and non-idempotent.
  const auto creates = writeTool({.destructive = false, .idempotent = false});
  const auto sets = writeTool({.destructive = false, .idempotent = true});
  // The other five tools build their annotations inline, and each is marked destructive and
  // idempotent, since they overwrite, link, bind or delete existing state. The style-level tools
  // send wholeArguments(noTargets()). The three node tools (apply_style_to_node, set_effects,
  // bind_variable_to_node) pass nodeId through oneId with Ids::Normalised and copy only their
  // named fields.
  addTools(server, node, {
    {
      .name = "create_paint_style",
      .description = R"(Create a new local paint style with a solid fill color.)",
      .params = {
          {"name", Prop::string("Style name e.g. 'Brand/Primary'").required()},
          {"color", Prop::string("Fill color as hex e.g. #FF5733").required()},
          {"description", Prop::string("Optional description shown in the Figma style panel")},
      },
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "create_text_style",
      .description = R"(Create a new local text style (typography preset). Returns the new style's ID. Apply it to nodes with apply_style_to_node. Use get_styles to list existing text styles.)",
      .params = {
          {"name", Prop::string("Style name — use slash notation to organise into groups e.g. 'Heading/H1', 'Body/Regular'").required()},
          {"fontSize", Prop::number("Font size in pixels (default 16)")},
          {"fontFamily", Prop::string("Font family name (default Inter)")},
          {"fontStyle", Prop::string("Font style variant (default Regular)")},
          {"textDecoration", Prop::string("Text decoration: NONE (default), UNDERLINE, or STRIKETHROUGH")},
          {"lineHeightValue", Prop::number("Line-height value")},
          {"lineHeightUnit", Prop::string("Line-height unit: PIXELS (default) or PERCENT")},
          {"letterSpacingValue", Prop::number("Letter-spacing value")},
          {"letterSpacingUnit", Prop::string("Letter-spacing unit: PIXELS (default) or PERCENT")},
          {"description", Prop::string("Optional human-readable description shown in the Figma style panel")},
      },
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "create_effect_style",
      .description = R"(Create a new local effect style (drop shadow, inner shadow, or blur).)",
      .params = {
          {"name", Prop::string("Style name e.g. 'Shadow/Card'").required()},
          {"type", Prop::string("Effect type: DROP_SHADOW (default), INNER_SHADOW, LAYER_BLUR, or BACKGROUND_BLUR")},
          {"color", Prop::string("Shadow color as hex (default #000000, shadows only)")},
          {"opacity", Prop::number("Shadow opacity 0–1 (default 0.25, shadows only)")},
          {"radius", Prop::number("Blur radius in pixels (default 8 for shadows, 4 for blurs)")},
          {"offsetX", Prop::number("Shadow X offset in pixels (default 0)")},
          {"offsetY", Prop::number("Shadow Y offset in pixels (default 4)")},
          {"spread", Prop::number("Shadow spread in pixels (default 0)")},
          {"description", Prop::string("Optional description shown in the Figma style panel")},
      },
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "create_grid_style",
      .description = R"(Create a new local layout grid style.)",
      .params = {
          {"name", Prop::string("Style name e.g. 'Grid/12 columns'").required()},
          {"pattern", Prop::string("Grid pattern: GRID (default), COLUMNS, or ROWS")},
          {"count", Prop::number("Number of columns or rows (default 12; COLUMNS/ROWS only)")},
          {"gutterSize", Prop::number("Gutter between columns or rows in pixels (default 16; COLUMNS/ROWS only)")},
          {"offset", Prop::number("Offset from the frame edge in pixels (default 0; COLUMNS/ROWS only)")},
          {"alignment", Prop::string("Alignment: STRETCH (default), CENTER, MIN, or MAX (COLUMNS/ROWS only)")},
          {"sectionSize", Prop::number("Cell size in pixels (default 8; GRID only)")},
          {"color", Prop::string("Grid color as hex (default #FF0000; GRID only)")},
          {"opacity", Prop::number("Grid opacity 0–1 (default 0.1; GRID only)")},
          {"description", Prop::string("Optional description shown in the Figma style panel")},
      },
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "update_paint_style",
      .description = R"(Update an existing paint style's name, color, or description. Only paint styles support in-place updates — to modify text, effect, or grid styles, use delete_style and recreate them.)",
      .params = {
          {"styleId", Prop::string("Paint style ID (from get_styles)").required()},
          {"name", Prop::string("New style name")},
          {"color", Prop::string("New fill color as hex e.g. #FF5733")},
          {"description", Prop::string("New description")},
      },
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "delete_style",
      .description = R"(Delete a style (paint, text, effect, or grid) by its ID.)",
      .params = {{"styleId", Prop::string("Style ID to delete (from get_styles)").required()}},
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "apply_style_to_node",
      .description = R"(Apply an existing local style (paint, text, effect, or grid) to a node, linking the node to that style.)",
      .params = {
          {"nodeId", nodeIdParam().required()},
          {"styleId", Prop::string("Style ID to apply (from get_styles)").required()},
          {"target", Prop::string("For paint styles only — apply to 'fill' (default) or 'stroke'")},
      },
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(oneId("nodeId", Ids::Normalised), {copy::unchanged("styleId"), copy::whenPresent("target")}),
    },
    {
      .name = "set_effects",
      .description = R"(Apply one or more effects (drop shadow, inner shadow, layer blur, background blur) directly to a node. Replaces all existing effects. Pass an empty array to clear all effects.)",
      .params = {
          {"nodeId", nodeIdParam().required()},
          {"effects", Prop::array("Array of effect objects. Each has: type (DROP_SHADOW | INNER_SHADOW | LAYER_BLUR | BACKGROUND_BLUR), radius, color (hex, shadows only), opacity (0–1, shadows only), offsetX, offsetY (shadows only), spread (shadows only), visible (default true)",
                                  mcp::itemObject()).required()},
      },
      // Every existing effect is replaced.
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(oneId("nodeId", Ids::Normalised), {copy::unchanged("effects")}),
    },
    {
      .name = "bind_variable_to_node",
      .description = R"(Bind a local variable to a node property so the property is driven by the variable's value. COLOR variables: use fillColor or strokeColor. BOOLEAN variables: use visible. FLOAT variables: use opacity, rotation, width, height, cornerRadius, topLeftRadius, topRightRadius, bottomLeftRadius, bottomRightRadius, strokeWeight, itemSpacing, paddingTop, paddingRight, paddingBottom, paddingLeft.)",
      .params = {
          {"nodeId", nodeIdParam().required()},
          {"variableId", Prop::string("Variable ID to bind (from get_variable_defs)").required()},
          {"field", Prop::string("Node property to drive: fillColor or strokeColor (COLOR); visible (BOOLEAN); opacity, rotation, width, height, cornerRadius, topLeftRadius, topRightRadius, bottomLeftRadius, bottomRightRadius, strokeWeight, itemSpacing, paddingTop, paddingRight, paddingBottom, or paddingLeft (FLOAT)").required()},
      },
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(oneId("nodeId", Ids::Normalised), {copy::unchanged("variableId"), copy::unchanged("field")}),
    },
  });
}

}  // namespace vd::tools
