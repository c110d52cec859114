// Variables (design tokens): collections, modes, variables and their values.
#include "tools/tool_def.hpp"
#include "catalogue/register.hpp"

namespace vd::tools {

using mcp::Prop;

// Registers five variable tools on the server against the given node: three that create
// (collection, mode, variable) and two that change existing data (set a value, delete). Every
// entry uses the same shape, wholeArguments(noTargets()). Each value parameter is a string, even
// for FLOAT and BOOLEAN variables, so the agent sends '16' or 'true' as text; the format for each
// type is given only in the parameter descriptions.
void registerVariableTools(mcp::Server& server, coord::Node& node) {
  // Shared by the three create tools, which are marked non-destructive but not idempotent. Calling
  // create_variable twice with the name 'Color/Primary' makes a second variable rather than
  // returning the first. set_variable_value and delete_variable are instead annotated destructive
  // and idempotent, because repeating them with the same arguments leaves the same end state.
  const auto creates = writeTool({.destructive = false, .idempotent = false});
  // Each entry pairs a name and an agent-facing description with params, where required() marks
  // the arguments the agent must supply. delete_variable marks neither of its two IDs required, so
  // its exactly-one rule appears only in the description and nothing in this schema enforces it.
  // The collection, mode and variable IDs the other tools take are the ones the agent first reads
  // through get_variable_defs.
  addTools(server, node, {
    {
      .name = "create_variable_collection",
      .description = R"(Create a new local variable collection with an optional initial mode name. NOTE — Figma free plan limits each collection to 1 mode. If you need Light/Dark (or any multi-mode) theming and the user is on the free plan, do NOT try to call add_variable_mode; instead use the name-prefix workaround: create all variables in a single collection and prefix each variable name with its mode, e.g. 'light/color-bg' and 'dark/color-bg'. Inform the user of this limitation.)",
      .params = {
          {"name", Prop::string("Collection name e.g. 'Brand tokens'").required()},
          {"initialModeName", Prop::string("Name of the collection's first mode (default 'Mode 1')")},
      },
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "add_variable_mode",
      .description = R"(Add a new mode to an existing variable collection (e.g. Light/Dark, Desktop/Mobile). IMPORTANT — Figma free plan only allows 1 mode per collection; calling this tool on a free-plan account will return the error 'Limited to 1 modes only'. If that error occurs, stop retrying and switch to the name-prefix workaround: keep the single default mode and create variables prefixed by mode, e.g. 'light/color-bg' and 'dark/color-bg' in the same collection. Tell the user that native multi-mode variables require a paid Figma plan (Professional or above).)",
      .params = {
          {"collectionId", Prop::string("Variable collection ID (from get_variable_defs)").required()},
          {"modeName", Prop::string("Name of the new mode e.g. 'Dark'").required()},
      },
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "create_variable",
      .description = R"(Create a new variable (design token) inside an existing collection. Returns the new variable's ID. Use get_variable_defs to find collection IDs, set_variable_value to set values per mode, and bind_variable_to_node to apply the variable to a node property.)",
      .params = {
          {"name", Prop::string("Variable name — use slash notation to group e.g. 'Color/Primary', 'Spacing/MD'").required()},
          {"collectionId", Prop::string("Variable collection ID (from get_variable_defs)").required()},
          {"type", Prop::string("Variable type: COLOR (hex color), FLOAT (numeric dimension/spacing), STRING (text), or BOOLEAN (true/false toggle)").required()},
          {"value", Prop::string("Initial value for the first mode. COLOR: hex e.g. #FF5733. FLOAT: number e.g. 16. STRING: text. BOOLEAN: true or false.")},
      },
      .annotations = creates,
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "set_variable_value",
      .description = R"(Set a variable's value for a specific mode.)",
      .params = {
          {"variableId", Prop::string("Variable ID (from get_variable_defs)").required()},
          {"modeId", Prop::string("Mode ID (from get_variable_defs)").required()},
          {"value", Prop::string("Value to set. COLOR: hex e.g. #FF5733. FLOAT: number e.g. 16. STRING: text. BOOLEAN: true or false.").required()},
      },
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = wholeArguments(noTargets()),
    },
    {
      .name = "delete_variable",
      .description = R"(Delete a single variable (provide variableId) or an entire collection and all its variables (provide collectionId). Provide exactly one of the two — not both.)",
      .params = {
          {"variableId", Prop::string("ID of the variable to delete (from get_variable_defs)")},
          {"collectionId", Prop::string("ID of the collection to delete with all its variables (from get_variable_defs)")},
      },
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = wholeArguments(noTargets()),
    },
  });
}

}  // namespace vd::tools
