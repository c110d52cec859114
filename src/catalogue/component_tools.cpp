// Page navigation, groups, component instances, component sets and
// detaching.
#include "tools/tool_def.hpp"
#include "catalogue/register.hpp"

namespace vd::tools {

namespace {

using mcp::Prop;

// create_instance and set_instance_properties both use this text through componentProperties(), so
// the two tools describe the override map in the same words. The schema built in
// componentProperties enforces the string-or-boolean split that the text states, but not the rule
// against repeating a variantProperties key.
const char* const kComponentPropertiesText =
    "Exposed component-property overrides keyed by exact property name/key. Use strings for TEXT and "
    "INSTANCE_SWAP properties and booleans for BOOLEAN properties. Do not repeat a key supplied in "
    "variantProperties.";

// Builds an object schema whose values must each be a string, so a variant axis given as a number
// or a boolean fails the schema. Each caller passes its own description: create_instance gives an
// example for selecting a variant, and set_instance_properties gives one for updating a variant.
Prop variantProperties(std::string description) {
  return Prop::objectOf(std::move(description), OrderedJson{{"type", "string"}});
}

// Each value must match one branch of anyOf, either a string or a boolean. A value such as
// {"Label":"OK","Icon":true} passes, while a number or a nested object matches neither branch.
Prop componentProperties() {
  return Prop::objectOf(kComponentPropertiesText,
                        OrderedJson{{"anyOf", OrderedJson::array({OrderedJson{{"type", "string"}},
                                                                  OrderedJson{{"type", "boolean"}}})}});
}

}  // namespace

// Registers eight tools. navigate_to_page copies pageId and pageName only when they are non-empty
// strings, so a call with neither sends empty params. group_nodes and ungroup_nodes pass their ID
// lists without Ids::Normalised, unlike combine_as_variants and detach_instance. Only
// combine_as_variants sets minItems(2) in its schema; group_nodes states its minimum in the
// description alone. swap_component copies componentId through stringOrEmpty rather than ifString.
// create_instance is the only one marked non-destructive; every other tool here is annotated
// destructive.
void registerComponentTools(mcp::Server& server, coord::Node& node) {
  addTools(server, node, {
    {
      .name = "navigate_to_page",
      .description = R"(Switch the active Figma page. For product UI work, first call setup_design_document, then navigate only among its exact pages: 'Theme, design tokens', 'Shared components', and 'Screens, Frames and UIs'. Provide either pageId or pageName.)",
      .params = {
          {"pageId", Prop::string("ID of the page to switch to")},
          {"pageName", Prop::string("Exact name of the page to switch to (alternative to pageId)")},
      },
      // Changes which page is active, not the document.
      .annotations = writeTool({.destructive = false, .idempotent = true}),
      .shape = request(noTargets(), {copy::ifNonEmptyString("pageId"), copy::ifNonEmptyString("pageName")}),
    },
    {
      .name = "group_nodes",
      .description = R"(Group two or more nodes into a GROUP. All nodes must share the same parent.)",
      .params = {
          {"nodeIds", nodeIdsParam("Node IDs to group (at least 2, sharing one parent), colon format e.g. 12:34").required()},
          {"name", Prop::string("Group name")},
      },
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .shape = request(idList("nodeIds"), {copy::ifNonEmptyString("name")}),
    },
    {
      .name = "ungroup_nodes",
      .description = R"(Ungroup one or more GROUP nodes, moving their children to the parent and removing the group.)",
      .params = {{"nodeIds", nodeIdsParam("GROUP node IDs (colon format, e.g. 12:34)").required()}},
      // The groups themselves are removed.
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(idList("nodeIds")),
    },
    {
      .name = "create_instance",
      .description = R"(Create an INSTANCE of an existing COMPONENT or COMPONENT_SET variant on the current page or inside a parent node. Use variantProperties to choose a component-set variant and componentProperties to override its exposed text, boolean, or instance-swap properties. This is the correct way to reuse ordinary design-system components — always prefer placing an instance over recreating a similar frame. For a dialog, sheet, popover, toast, cast guide, or other transient state that needs its host context, use create_screen_state instead. Find componentIds and their available properties with get_local_components.)",
      .params = {
          {"componentId", Prop::string("COMPONENT or COMPONENT_SET node ID in colon format e.g. '4029:12345' (from get_local_components)").required()},
          {"x", Prop::number("X position in pixels (default: keep the component's position)")},
          {"y", Prop::number("Y position in pixels (default: keep the component's position)")},
          {"name", Prop::string("Instance name (defaults to the component's name)")},
          {"parentId", parentIdParam()},
          {"variantProperties", variantProperties(R"(Variant axis/value map used to select a matching variant, e.g. {"State":"Hover","Size":"Large"}. Axis and value names must match get_local_components exactly.)")},
          {"componentProperties", componentProperties()},
      },
      .annotations = writeTool({.destructive = false, .idempotent = false}),
      .shape = request(noTargets(), {copy::ifString("componentId", Ids::Normalised), copy::ifNumber("x"),
                                     copy::ifNumber("y"), copy::ifNonEmptyString("name"),
                                     copy::ifNonEmptyString("parentId", Ids::Normalised),
                                     copy::ifObject("variantProperties"), copy::ifObject("componentProperties")}),
    },
    {
      .name = "set_instance_properties",
      .description = R"(Update variant axes and/or exposed component properties on an existing INSTANCE. Use exact property names and values returned by get_local_components.)",
      .params = {
          {"nodeId", nodeIdParam("INSTANCE node ID (colon format, e.g. 12:34)").required()},
          {"variantProperties", variantProperties(R"(Variant axis/value updates, e.g. {"State":"Disabled"}.)")},
          {"componentProperties", componentProperties()},
      },
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(oneId("nodeId", Ids::Normalised),
                       {copy::ifObject("variantProperties"), copy::ifObject("componentProperties")}),
    },
    {
      .name = "combine_as_variants",
      .description = R"(Combine two or more existing COMPONENT nodes into a COMPONENT_SET. The components are moved into the new set and their comma-separated names define variant axes, following Figma's combine-as-variants behavior.)",
      .params = {
          {"componentIds", nodeIdsParam("COMPONENT node IDs to combine (minimum 2), in colon format.").required().minItems(2)},
          {"name", Prop::string("Name of the component set")},
          {"parentId", Prop::string("Parent node ID for the component set (colon format). Defaults to the first component's parent.")},
      },
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .shape = request(idList("componentIds", Ids::Normalised),
                       {copy::ifNonEmptyString("name"), copy::ifNonEmptyString("parentId", Ids::Normalised)}),
    },
    {
      .name = "swap_component",
      .description = R"(Swap the main component of an existing INSTANCE node, replacing it with a different component while keeping position and size.)",
      .params = {
          {"nodeId", nodeIdParam("INSTANCE node ID (colon format, e.g. 12:34)").required()},
          {"componentId", Prop::string("COMPONENT node ID to swap in, colon format e.g. '4029:12345'").required()},
      },
      // The instance's content is replaced by the new component's.
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(oneId("nodeId", Ids::Normalised), {copy::stringOrEmpty("componentId", Ids::Normalised)}),
    },
    {
      .name = "detach_instance",
      .description = R"(Detach one or more component instances, converting them to plain frames. The link to the main component is broken; all visual properties are preserved.)",
      .params = {{"nodeIds", nodeIdsParam("INSTANCE node IDs (colon format, e.g. 12:34)").required()}},
      // The link to the main component cannot be restored.
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(idList("nodeIds", Ids::Normalised)),
    },
  });
}

}  // namespace vd::tools
