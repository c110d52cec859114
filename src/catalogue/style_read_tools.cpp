// Reading styles, variables, components, annotations and design tokens.
#include "tools/tool_def.hpp"
#include "catalogue/register.hpp"

namespace vd::tools {

using mcp::Prop;

// get_styles, get_variable_defs and get_local_components declare no params and no shape.
// get_annotations and export_tokens each pass their single optional argument through
// copy::ifNonEmptyString with noTargets(). Every entry is marked readOnlyTool.
void registerStyleReadTools(mcp::Server& server, coord::Node& node) {
  addTools(server, node, {
    {
      .name = "get_styles",
      .description = R"(Get all local styles in the document (paint, text, effect, and grid). Returns each style's ID, name, type, and properties. Use the style ID with apply_style_to_node or update_paint_style. For design tokens (variables), use get_variable_defs instead.)",
      .annotations = readOnlyTool(),
    },
    {
      .name = "get_variable_defs",
      .description = R"(Get all local variable definitions: collections, modes, and values. Variables are Figma's design token system.)",
      .annotations = readOnlyTool(),
    },
    {
      .name = "get_local_components",
      .description = R"(Get all local COMPONENT and COMPONENT_SET definitions across the file, including page metadata, descriptions, exposed component-property definitions, child variants, and variant axes/values. Use the returned IDs and exact property names with create_instance or set_instance_properties instead of recreating shared UI.)",
      .annotations = readOnlyTool(),
    },
    {
      .name = "get_annotations",
      .description = R"(Get dev-mode annotations in the current document or scoped to a specific node. Returns annotation objects with label text, measurement type, and the ID of the annotated node. Omit nodeId to retrieve all annotations on the current page.)",
      .params = {{"nodeId", nodeIdParam("Optional — scope results to annotations on this node and its descendants, colon format e.g. '4029:12345'")}},
      .annotations = readOnlyTool(),
      .shape = request(noTargets(), {copy::ifNonEmptyString("nodeId")}),
    },
    {
      .name = "export_tokens",
      .description = R"(Export all design tokens (variables and paint styles) as JSON, CSS custom properties, a shadcn/ui globals.css block (:root + .dark, HSL channel tokens), or a Tailwind v4 @theme block. Ideal for bridging Figma variables into your codebase.)",
      .params = {{"format", Prop::string("Output format: json (default), css, shadcn, or tailwind")}},
      .annotations = readOnlyTool(),
      .shape = request(noTargets(), {copy::ifNonEmptyString("format")}),
    },
  });
}

}  // namespace vd::tools
