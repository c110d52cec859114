// Pages: switching, adding, deleting and renaming them, the canonical
// three-page document, and saved versions of the file.
#include <algorithm>

#include "sim/ops.hpp"
#include "sim/ops_common.hpp"

namespace vd::sim {

namespace {

using bridge::BridgeRequest;

// Maps each page op onto the document's page list. Lookups find a page by ID or by name, and the
// add, delete and rename ops guard the three canonical page names. setup_design_document reshapes
// any document into exactly those three pages, in this list's order, followed only by surplus
// pages that still hold content. Every op changes the Document it is given directly and returns a
// JSON summary of what changed.
const std::vector<std::string> kCanonicalPages = {"Theme, design tokens", "Shared components", "Screens, Frames and UIs"};

// Exact, case-sensitive match, so a page whose name differs only in case is not canonical.
bool isCanonical(const std::string& name) {
  return std::find(kCanonicalPages.begin(), kCanonicalPages.end(), name) != kCanonicalPages.end();
}

// True only when every canonical name is carried by at least one page; extra pages and duplicates
// don't matter.
bool hasCanonicalPages(const Document& d) {
  for (const auto& name : kCanonicalPages) {
    bool found = false;
    for (const auto& id : d.pages()) found = found || d.find(id)->name == name;
    if (!found) return false;
  }
  return true;
}

// The page named by pageId, else by pageName.
Result<Node*> findPage(Document& d, const BridgeRequest& r) {
  std::string id = paramString(r, "pageId"), name = paramString(r, "pageName");
  if (id.empty() && name.empty()) return Error("pageId or pageName is required", ErrorKind::InvalidArgument);
  for (const auto& p : d.pages()) {
    Node* page = d.find(p);
    // An ID, when given, wins outright and the name is ignored, so a wrong ID fails even if the
    // name would match. With only a name, the first page in order that carries it is returned.
    if ((!id.empty() && p == id) || (id.empty() && page->name == name)) return page;
  }
  return Error("Page not found: " + (id.empty() ? name : id), ErrorKind::NotFound);
}

Json pageList(const Document& d) {
  Json out = Json::array();
  for (const auto& id : d.pages()) out.push_back({{"id", id}, {"name", d.find(id)->name}});
  return out;
}

// The index counts positions after the page is taken out, and anything past the end is clamped so
// the page is appended; with four pages, moving one to index 9 puts it last.
void movePage(Document& d, const std::string& pageId, size_t index) {
  auto& pages = d.find(d.rootId())->children;
  std::erase(pages, pageId);
  pages.insert(pages.begin() + static_cast<long>(std::min(index, pages.size())), pageId);
}

Result<Json> setupDesignDocument(Document& d, const BridgeRequest&) {
  Json created = Json::array(), renamed = Json::array(), removed = Json::array(), kept = Json::array();
  std::vector<std::string> chosen;
  // Pages that already carry a canonical name keep it.
  for (const auto& name : kCanonicalPages) {
    std::string id;
    // The last page in order with this name wins; earlier duplicates stay unchosen and can be
    // renamed below.
    for (const auto& p : d.pages())
      if (d.find(p)->name == name) id = p;
    chosen.push_back(id);
  }
  // Then other pages are renamed, in order, for the missing names; pages are
  // created only when none is left.
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (!chosen[i].empty()) continue;
    // Any unchosen page qualifies, whatever its name. With pages "Home" and "Shared components",
    // chosen starts as ["", id of Shared, ""]: Home is renamed to "Theme, design tokens", and the
    // third page is created.
    for (const auto& p : d.pages()) {
      if (std::find(chosen.begin(), chosen.end(), p) != chosen.end()) continue;
      renamed.push_back({{"id", p}, {"from", d.find(p)->name}, {"to", kCanonicalPages[i]}});
      d.find(p)->name = kCanonicalPages[i];
      chosen[i] = p;
      break;
    }
    if (chosen[i].empty()) {
      chosen[i] = d.addPage(kCanonicalPages[i]).id;
      created.push_back({{"id", chosen[i]}, {"name", kCanonicalPages[i]}});
    }
  }
  // Placing chosen[i] at index i in turn leaves the three canonical pages first, in canonical
  // order.
  for (size_t i = 0; i < chosen.size(); ++i) movePage(d, chosen[i], i);
  d.setCurrentPage(chosen[2]);
  // Copied because removePage changes the page list during the loop; at least three pages exist
  // here, since chosen holds three distinct IDs.
  std::vector<std::string> surplus(d.pages().begin() + 3, d.pages().end());
  for (const auto& p : surplus) {
    Node* page = d.find(p);
    // Only pages without children are deleted, so no content is lost; the others are reported
    // under kept.
    if (page->children.empty()) {
      removed.push_back({{"id", p}, {"name", page->name}});
      if (auto st = d.removePage(p); !st) return st.error();
    } else {
      kept.push_back({{"id", p}, {"name", page->name}, {"reason", "page has content"}});
    }
  }
  Json out = {{"pages", pageList(d)}, {"currentPageId", d.currentPage()}, {"created", created},
              {"renamed", renamed}, {"removed", removed}};
  if (!kept.empty()) {
    out["kept"] = kept;
    out["warning"] = "Surplus pages with content were not deleted; move their content and delete them.";
  }
  return out;
}

Result<Json> addPage(Document& d, const BridgeRequest& r) {
  // Once all three canonical pages exist, adding any page is refused.
  if (hasCanonicalPages(d))
    return Error("This document already has the three canonical pages; organise content with Sections instead of adding a page",
                 ErrorKind::InvalidArgument);
  std::string name = paramString(r, "name").empty() ? "Page" : paramString(r, "name");
  Node& page = d.addPage(name);
  std::string id = page.id;
  // A non-numeric index is ignored and the page stays where addPage put it; fractional values are
  // truncated by the cast.
  if (const Json* index = param(r, "index"); index && index->is_number()) {
    double i = index->get<double>();
    if (i < 0) return Error("index cannot be negative", ErrorKind::InvalidArgument);
    movePage(d, id, static_cast<size_t>(i));
  }
  auto& pages = d.pages();
  // Reports the real position, which is smaller than the requested index when that was past the
  // end.
  return Json{{"id", id}, {"name", name},
              {"index", std::find(pages.begin(), pages.end(), id) - pages.begin()}};
}

}  // namespace

void registerPageOps(OpRegistry& ops) {
  ops.add("navigate_to_page", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto page = findPage(d, r);
    if (!page) return page.error();
    d.setCurrentPage((*page)->id);
    return Json{{"id", (*page)->id}, {"name", (*page)->name}};
  });
  ops.add("setup_design_document", setupDesignDocument);
  ops.add("add_page", addPage);
  ops.add("delete_page", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto page = findPage(d, r);
    if (!page) return page.error();
    // Protection goes by name only, so a duplicate page carrying a canonical name is refused too.
    if (isCanonical((*page)->name))
      return Error("Cannot delete the canonical page \"" + (*page)->name + "\"", ErrorKind::InvalidArgument);
    // Built before removePage so the response never reads the removed page.
    Json out = {{"deleted", (*page)->id}, {"name", (*page)->name}};
    if (auto st = d.removePage((*page)->id); !st) return st.error();
    // Read after removal, so it reports whichever page the document made current.
    out["currentPageId"] = d.currentPage();
    return out;
  });
  ops.add("rename_page", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto page = findPage(d, r);
    if (!page) return page.error();
    std::string name = paramString(r, "newName");
    if (name.empty()) return Error("newName is required", ErrorKind::InvalidArgument);
    // Only the old name is checked, so renaming an ordinary page to a canonical name is allowed.
    if (isCanonical((*page)->name))
      return Error("Cannot rename the canonical page \"" + (*page)->name + "\"", ErrorKind::InvalidArgument);
    Json out = {{"id", (*page)->id}, {"oldName", (*page)->name}, {"name", name}};
    (*page)->name = name;
    return out;
  });
  ops.add("save_version", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    std::string title = paramString(r, "title");
    // The title may be empty; the version is stored in the document's "versions" registry under
    // the new ID.
    std::string id = nextRegistryId(d, "");
    registry(d, "versions")[id] = {{"id", id}, {"title", title}};
    return Json{{"id", id}, {"title", title}};
  });
}

}  // namespace vd::sim
