/*
 * Builds the prompt catalogue from the fixed kRows table. Each row's text comes from the embedded
 * prompt files, and rows flagged withTargetStack also get the bundled target-stack reference
 * appended. Every prompt gets a handler that returns a result prepared once, when the catalogue is
 * built.
 */
#include "clientconfig/prompts.hpp"

#include <memory>

#include "clientconfig/skill_bundle.hpp"

namespace vd::clientconfig {
namespace {

struct PromptRow {
  const char* name;
  // listed is the description shown in the catalogue; result, when set, replaces it in the
  // returned result.
  const char* listed;
  const char* result;  // nullptr: the listed description
  const char* file;    // the text under prompts/
  // Rows with this flag also share one prebuilt result.
  bool withTargetStack;
};

// clang-format off
const PromptRow kRows[] = {
  {"read_design_strategy", "Best practices for reading Figma designs with Vellumdock",
   "Best practices for reading Figma designs", "read_design_strategy.md", false},
  {"design_strategy", "Best practices for working with Figma designs", nullptr, "design_strategy.md", false},
  {"text_replacement_strategy", "Systematic approach for replacing text in Figma designs", nullptr,
   "text_replacement_strategy.md", false},
  {"annotation_conversion_strategy", "Strategy for converting manual annotations to Figma's native annotations",
   nullptr, "annotation_conversion_strategy.md", false},
  {"swap_overrides_instances", "Strategy for transferring overrides between component instances in Figma", nullptr,
   "swap_overrides_instances.md", false},
  {"reaction_to_connector_strategy",
   "Strategy for analyzing Figma prototype reactions and mapping interaction flows", nullptr,
   "reaction_to_connector_strategy.md", false},
  {"style_audit_strategy", "Audit a design for nodes using raw values instead of linked styles or variables",
   nullptr, "style_audit_strategy.md", false},
  {"bulk_rename_strategy", "Rename nodes across a design following a naming convention", nullptr,
   "bulk_rename_strategy.md", false},
  {"design_token_generation_strategy",
   "Extract raw values from an existing design and build a structured variable + style token system", nullptr,
   "design_token_generation_strategy.md", false},
  {"generate_color_palette",
   "Generate a complete semantic color palette (primitive scale + semantic aliases) from one or more brand colors",
   "Generate a complete semantic color palette from brand colors", "generate_color_palette.md", false},
  {"generate_type_scale", "Generate a complete typography scale (text styles) from a base font and size",
   "Generate a complete typography scale from a base font and size", "generate_type_scale.md", false},
  {"generate_component_variants",
   "Generate design variants of an existing component or frame (size, color, state, theme)",
   "Generate design variants of an existing component or frame", "generate_component_variants.md", false},
  {"figma_to_code",
   "Generate repository-native components from a Figma node: detect the stack (React, Vue, Svelte, Angular, plain "
   "HTML, Flutter, SwiftUI, Compose), reuse existing components and tokens, match typography and behavior",
   "Generate repository-native components from a Figma node in the repository's own stack", "figma_to_code.md",
   true},
  {"figma_to_react", "Alias of figma_to_code",
   "Generate repository-native components from a Figma node in the repository's own stack", "figma_to_code.md",
   true},
  {"html_to_figma",
   "Rebuild HTML/CSS pages as a full Figma design: token variables, shared components, and auto-layout screen "
   "frames",
   "Rebuild HTML/CSS pages as a full Figma design system, components, and screen frames", "html_to_figma.md",
   false},
};
// clang-format on

std::string promptText(std::string_view file) {
  // Matches by exact path; an unknown file gives empty text, and the prompt still registers with
  // an empty message.
  for (const auto& f : prompttexts::promptFiles())
    if (f.path == file) return std::string(f.data);
  return {};
}

}  // namespace

std::vector<mcp::Prompt> promptCatalogue() {
  std::vector<mcp::Prompt> out;
  // figma_to_code and its alias share one handler, built once.
  std::shared_ptr<const mcp::PromptResult> codeResult;
  for (const auto& row : kRows) {
    std::string text = promptText(row.file);
    if (row.withTargetStack) {
      // If the bundle lacks the reference, the text stays without it.
      if (auto stack = bundleFile("references/target-stack.md")) text += "\n\n" + *stack;
    }
    auto result = std::make_shared<mcp::PromptResult>();
    result->description = row.result ? row.result : row.listed;
    result->messages.push_back(mcp::PromptMessage{"user", std::move(text)});
    if (row.withTargetStack) {
      // Only the first flagged row's result is kept, and later flagged rows reuse it. So
      // figma_to_react returns figma_to_code's description and text, whatever its own row says.
      if (!codeResult) codeResult = result;
      // The cast is needed because codeResult points to const, while result is a non-const
      // pointer.
      result = std::const_pointer_cast<mcp::PromptResult>(codeResult);
    }
    mcp::Prompt p;
    p.name = row.name;
    p.description = row.listed;
    // The handler ignores the context and the arguments and returns a copy of the captured result
    // on each call.
    p.handler = [result](const ContextPtr&, const std::map<std::string, std::string>&) -> Result<mcp::PromptResult> {
      return *result;
    };
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace vd::clientconfig
