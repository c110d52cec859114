// Pages: the canonical three-page document, and adding, deleting and
// renaming pages outside it.
#include "tools/tool_def.hpp"
#include "catalogue/register.hpp"

namespace vd::tools {

using mcp::Prop;

// Registers four page tools. setup_design_document declares no parameters and no shape, which
// makes it the only entry here without a shape. The other three use noTargets(), so their requests
// name pages through copied parameters rather than node IDs. The three canonical page names and
// the rules about a fourth page appear only in description text; no step in this file checks them.
void registerPageTools(mcp::Server& server, coord::Node& node) {
  // add_page is the only entry marked non-destructive and non-idempotent. delete_page and
  // rename_page accept either pageId or pageName, and each is copied only under ifNonEmptyString.
  // newName in rename_page uses ifString instead, so it follows a different copy rule from the
  // page selectors even though it is the one required parameter.
  addTools(server, node, {
    {
      .name = "setup_design_document",
      .description = R"(ALWAYS call this once before creating or redesigning product UI. It idempotently enforces exactly three pages, in this order:
1. Theme, design tokens
2. Shared components
3. Screens, Frames and UIs

The tool reuses and renames existing pages, creates missing pages, removes only surplus EMPTY pages, refuses to delete surplus pages that contain content, and switches to the Screens, Frames and UIs page. Never add another design page. Use Sections only to organize that page; create each flow map with create_wireflow as one enclosing Flow/<name> FRAME.)",
      // Renames pages and removes surplus empty ones.
      .annotations = writeTool({.destructive = true, .idempotent = true}),
    },
    {
      .name = "add_page",
      .description = R"(Add a page only for a user-requested exception in a non-canonical document. For product UI work, ALWAYS use setup_design_document instead; once its exact three-page contract exists, this tool refuses a fourth page. Organize content with Sections and Frames on the canonical pages; every flow map is one Flow/<name> FRAME created by create_wireflow.)",
      .params = {
          {"name", Prop::string("Page name (default 'Page')")},
          {"index", Prop::number("Position index to insert the page (0 = first). Defaults to last position.")},
      },
      .annotations = writeTool({.destructive = false, .idempotent = false}),
      .shape = request(noTargets(), {copy::ifNonEmptyString("name"), copy::ifNumber("index")}),
    },
    {
      .name = "delete_page",
      .description = R"(Delete a page from a non-canonical Figma document. Never delete any page established by setup_design_document: 'Theme, design tokens', 'Shared components', or 'Screens, Frames and UIs'. Cannot delete the only remaining page.)",
      .params = {
          {"pageId", Prop::string("ID of the page to delete")},
          {"pageName", Prop::string("Name of the page to delete (alternative to pageId)")},
      },
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(noTargets(), {copy::ifNonEmptyString("pageId"), copy::ifNonEmptyString("pageName")}),
    },
    {
      .name = "rename_page",
      .description = R"(Rename a page in a non-canonical Figma document. Never rename the exact pages established by setup_design_document: 'Theme, design tokens', 'Shared components', and 'Screens, Frames and UIs'.)",
      .params = {
          {"pageId", Prop::string("ID of the page to rename")},
          {"pageName", Prop::string("Current name of the page (alternative to pageId)")},
          {"newName", Prop::string("New page name").required()},
      },
      .annotations = writeTool({.destructive = true, .idempotent = true}),
      .shape = request(noTargets(), {copy::ifNonEmptyString("pageId"), copy::ifNonEmptyString("pageName"), copy::ifString("newName")}),
    },
  });
}

}  // namespace vd::tools
