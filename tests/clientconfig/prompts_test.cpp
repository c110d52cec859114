// The prompt catalogue: order, descriptions, texts, and the alias.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "clientconfig/prompts.hpp"
#include "clientconfig/skill_bundle.hpp"
#include "mcp/server.hpp"
#include "util/context.hpp"
#include "util/text.hpp"

namespace vd::clientconfig {
namespace {

struct Row {
  std::string name, listed, result;
};

const std::vector<Row> kTable = {
    {"read_design_strategy", "Best practices for reading Figma designs with Vellumdock",
     "Best practices for reading Figma designs"},
    {"design_strategy", "Best practices for working with Figma designs", ""},
    {"text_replacement_strategy", "Systematic approach for replacing text in Figma designs", ""},
    {"annotation_conversion_strategy", "Strategy for converting manual annotations to Figma's native annotations", ""},
    {"swap_overrides_instances", "Strategy for transferring overrides between component instances in Figma", ""},
    {"reaction_to_connector_strategy", "Strategy for analyzing Figma prototype reactions and mapping interaction flows",
     ""},
    {"style_audit_strategy", "Audit a design for nodes using raw values instead of linked styles or variables", ""},
    {"bulk_rename_strategy", "Rename nodes across a design following a naming convention", ""},
    {"design_token_generation_strategy",
     "Extract raw values from an existing design and build a structured variable + style token system", ""},
    {"generate_color_palette",
     "Generate a complete semantic color palette (primitive scale + semantic aliases) from one or more brand colors",
     "Generate a complete semantic color palette from brand colors"},
    {"generate_type_scale", "Generate a complete typography scale (text styles) from a base font and size",
     "Generate a complete typography scale from a base font and size"},
    {"generate_component_variants",
     "Generate design variants of an existing component or frame (size, color, state, theme)",
     "Generate design variants of an existing component or frame"},
    {"figma_to_code",
     "Generate repository-native components from a Figma node: detect the stack (React, Vue, Svelte, Angular, plain "
     "HTML, Flutter, SwiftUI, Compose), reuse existing components and tokens, match typography and behavior",
     "Generate repository-native components from a Figma node in the repository's own stack"},
    {"figma_to_react", "Alias of figma_to_code",
     "Generate repository-native components from a Figma node in the repository's own stack"},
    {"html_to_figma",
     "Rebuild HTML/CSS pages as a full Figma design: token variables, shared components, and auto-layout screen frames",
     "Rebuild HTML/CSS pages as a full Figma design system, components, and screen frames"},
};

// Runs the prompt's handler with a background context and no arguments unless given. A failed
// handler records a non-fatal failure tagged with the prompt name and yields a default-constructed
// PromptResult, so the calling test keeps going.
mcp::PromptResult get(const mcp::Prompt& p, const std::map<std::string, std::string>& args = {}) {
  auto r = p.handler(Context::background(), args);
  EXPECT_TRUE(r) << p.name;
  return r ? *r : mcp::PromptResult{};
}

// Matches the catalogue to kTable by position, so reordering either one fails every later row, not
// just the moved one.
TEST(Prompts, CatalogueInTableOrderWithItsDescriptions) {
  auto prompts = promptCatalogue();
  ASSERT_EQ(prompts.size(), kTable.size());
  for (size_t i = 0; i < kTable.size(); ++i) {
    SCOPED_TRACE(kTable[i].name);
    EXPECT_EQ(prompts[i].name, kTable[i].name);
    EXPECT_EQ(prompts[i].description, kTable[i].listed);
    // No prompt declares arguments. The arguments test below relies on the handlers ignoring
    // whatever is passed.
    EXPECT_TRUE(prompts[i].arguments.empty());
    auto r = get(prompts[i]);
    // An empty result column means the handler repeats the listed description. For example,
    // design_strategy must return its listed text, while read_design_strategy returns the shorter
    // "Best practices for reading Figma designs".
    EXPECT_EQ(r.description, kTable[i].result.empty() ? kTable[i].listed : kTable[i].result);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].role, "user");
    // The lower bound catches a prompt whose embedded text is empty or truncated. The upper bound
    // is 32 KiB + 8 KiB = 40960 bytes.
    EXPECT_GE(r.messages[0].text.size(), 2000u) << "prompt text is missing or too thin";
    EXPECT_LE(r.messages[0].text.size(), 32u * 1024u + 8u * 1024u);
  }
}

// figma_to_react must be a full alias: same text and same result description as figma_to_code,
// though its listed description differs.
TEST(Prompts, AliasEqualsFigmaToCodeAndEndsWithTheTargetStackReference) {
  auto prompts = promptCatalogue();
  const mcp::Prompt* code = nullptr;
  const mcp::Prompt* react = nullptr;
  for (const auto& p : prompts) {
    if (p.name == "figma_to_code") code = &p;
    if (p.name == "figma_to_react") react = &p;
  }
  // Both prompts must be found before they are dereferenced.
  ASSERT_TRUE(code && react);
  auto a = get(*code), b = get(*react);
  EXPECT_EQ(a.messages[0].text, b.messages[0].text);
  EXPECT_EQ(a.description, b.description);
  auto stack = bundleFile("references/target-stack.md");
  ASSERT_TRUE(stack);
  // The target-stack reference from the skill bundle is appended verbatim after a blank line. Any
  // edit to that bundle file changes the prompt text with it.
  EXPECT_TRUE(text::endsWith(a.messages[0].text, "\n\n" + *stack));
}

// Extra or unknown arguments, including a node-like value, must not change the text or
// description. Repeated calls must also give identical output.
TEST(Prompts, ArgumentsAreIgnoredAndTextsAreStable) {
  for (const auto& p : promptCatalogue()) {
    auto plain = get(p);
    auto withArgs = get(p, {{"anything", "value"}, {"node", "1:2"}});
    EXPECT_EQ(plain.messages[0].text, withArgs.messages[0].text) << p.name;
    EXPECT_EQ(plain.description, withArgs.description) << p.name;
  }
}

TEST(Prompts, TextsNameOnlyToolsThatExist) {
  // The tool catalogue as agents see it; texts must not send agents to tools
  // that do not exist.
  const std::set<std::string> tools = {
      "list_files", "select_file", "get_document", "get_pages", "get_metadata", "get_selection", "get_viewport",
      "get_fonts", "get_styles", "get_variable_defs", "get_local_components", "get_node", "get_reactions",
      "get_nodes_info", "search_nodes", "scan_text_nodes", "scan_nodes_by_types", "get_annotations", "export_tokens",
      "create_frame", "create_rectangle", "create_ellipse", "create_text", "import_image", "import_svg",
      "create_component", "create_section", "set_text", "set_text_properties", "set_fills", "set_strokes",
      "move_nodes", "resize_nodes", "rename_node", "clone_node", "set_opacity", "set_corner_radius",
      "set_auto_layout", "set_layout_sizing", "delete_nodes", "set_visible", "lock_nodes", "unlock_nodes",
      "rotate_nodes", "reorder_nodes", "set_blend_mode", "set_constraints", "reparent_nodes", "batch_rename_nodes",
      "find_replace_text", "create_paint_style", "create_text_style", "create_effect_style", "create_grid_style",
      "update_paint_style", "delete_style", "apply_style_to_node", "set_effects", "bind_variable_to_node",
      "create_variable_collection", "add_variable_mode", "create_variable", "set_variable_value", "delete_variable",
      "navigate_to_page", "group_nodes", "ungroup_nodes", "create_instance", "set_instance_properties",
      "combine_as_variants", "swap_component", "detach_instance", "setup_design_document", "add_page", "delete_page",
      "rename_page", "set_reactions", "remove_reactions", "apply_ops", "arrange_frames", "create_screen_state",
      "begin_change_session", "end_change_session", "list_change_sessions", "rollback_changes",
      "create_design_plan", "update_design_plan", "get_design_plan", "run_design_audit", "approve_design_waiver",
      "finalize_design_plan", "create_wireflow", "create_connector", "create_shape_with_text", "show_preview",
      "get_screenshot", "save_screenshots", "export_frames_to_pdf",
  };
  // Backticked snake_case words that look like tool names (verbs we use).
  const std::regex toolish("`((get|set|create|update|delete|list|select|search|scan|export|import|apply|bind|add|"
                           "rename|clone|move|resize|group|ungroup|swap|detach|combine|begin|end|rollback|run|"
                           "approve|finalize|show|save|arrange|find|batch|remove|navigate|lock|unlock|rotate|"
                           "reorder|reparent|setup)_[a-z_]+)`");
  // Each regex match's group 1 is the name without backticks, and it must be in the tools set. The
  // where label is the prompt name or bundle path. Only fully backticked lowercase snake_case
  // words starting with a listed verb are checked: `get_node` is checked, while `get_node(id)` or
  // `Foo_bar` are not.
  auto check = [&](const std::string& where, const std::string& body) {
    for (std::sregex_iterator it(body.begin(), body.end(), toolish), end; it != end; ++it)
      EXPECT_TRUE(tools.count((*it)[1].str())) << where << " names unknown tool " << (*it)[1].str();
  };
  // Both the rendered prompt texts and every embedded skill bundle file are held to the same tool
  // list.
  for (const auto& p : promptCatalogue()) check(p.name, get(p).messages[0].text);
  auto files = bundleFiles();
  ASSERT_TRUE(files);
  for (const auto& [path, body] : *files) check(path, body);
}

// registerPrompts must add the whole catalogue to the server in kTable order. The handlers must
// still work when fetched back through server.prompts().
TEST(Prompts, RegisteredOnTheServerInOrder) {
  mcp::Server server("vellumdock", "test");
  registerPrompts(server);
  auto prompts = server.prompts();
  ASSERT_EQ(prompts.size(), kTable.size());
  for (size_t i = 0; i < kTable.size(); ++i) {
    EXPECT_EQ(prompts[i].name, kTable[i].name);
    EXPECT_EQ(get(prompts[i]).messages.size(), 1u);
  }
}

}  // namespace
}  // namespace vd::clientconfig
