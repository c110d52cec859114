// Reading the document and the basic writes: pages, metadata, nodes, frames,
// rectangles, text and deletion (fills are with the other paints in ops_modify). The shared helpers are in ops_common.

#include "sim/ops.hpp"
#include "sim/ops_common.hpp"

namespace vd::sim {

namespace {

using bridge::BridgeRequest;

}  // namespace

Result<Json> createShape(Document& d, const BridgeRequest& r, const std::string& type, const std::string& defName) {
  Json props = paramsExcept(r, {"parentId", "name", "fillColor"});
  props["x"] = paramNumber(r, "x", 0);
  props["y"] = paramNumber(r, "y", 0);
  props["width"] = paramNumber(r, "width", 100);
  props["height"] = paramNumber(r, "height", 100);
  std::string fill = paramString(r, "fillColor");
  if (!fill.empty()) {
    auto c = parseHexColor(fill);
    if (!c) return c.error();
    props["fills"] = Json::array({solidPaint(*c, 1)});
  }
  std::string name = paramString(r, "name");
  auto n = d.create(type, paramString(r, "parentId"), name.empty() ? defName : name, std::move(props));
  if (!n) return n.error();
  return Json{{"id", (*n)->id}, {"name", (*n)->name}, {"type", type}, {"parentId", (*n)->parentId}};
}

namespace {

Result<Json> createText(Document& d, const BridgeRequest& r) {
  if (!r.params.is_object() || !r.params.contains("text") || !r.params["text"].is_string())
    return Error("text is required", ErrorKind::InvalidArgument);
  std::string text = r.params["text"].get<std::string>();
  Json props = paramsExcept(r, {"parentId", "name", "text", "fillColor"});
  props["characters"] = text;
  props["x"] = paramNumber(r, "x", 0);
  props["y"] = paramNumber(r, "y", 0);
  double size = paramNumber(r, "fontSize", 14);
  props["fontSize"] = size;
  props["fontName"] = {{"family", paramString(r, "fontFamily").empty() ? "Inter" : paramString(r, "fontFamily")},
                       {"style", paramString(r, "fontStyle").empty() ? "Regular" : paramString(r, "fontStyle")}};
  // A rough box: 0.6 em per character, one line.
  props["width"] = paramNumber(r, "width", 0.6 * size * static_cast<double>(text.size()));
  props["height"] = paramNumber(r, "height", 1.2 * size);
  auto color = parseHexColor(paramString(r, "fillColor").empty() ? "#000000" : paramString(r, "fillColor"));
  if (!color) return color.error();
  props["fills"] = Json::array({solidPaint(*color, 1)});
  std::string name = paramString(r, "name");
  auto n = d.create("TEXT", paramString(r, "parentId"), name.empty() ? text : name, std::move(props));
  if (!n) return n.error();
  return Json{{"id", (*n)->id}, {"name", (*n)->name}, {"type", "TEXT"}, {"parentId", (*n)->parentId},
              {"characters", text}};
}

}  // namespace

void registerDocumentOps(OpRegistry& ops) {
  ops.add("get_document", [](Document& d, const BridgeRequest&) -> Result<Json> {
    return d.describe(d.currentPage());
  });
  ops.add("get_pages", [](Document& d, const BridgeRequest&) -> Result<Json> {
    Json pages = Json::array();
    for (const auto& id : d.pages()) {
      const Node* p = d.find(id);
      pages.push_back({{"id", id}, {"name", p->name}, {"childCount", p->children.size()}});
    }
    return Json{{"pages", pages}, {"currentPageId", d.currentPage()}};
  });
  ops.add("get_metadata", [](Document& d, const BridgeRequest&) -> Result<Json> {
    Json pages = Json::array();
    for (const auto& id : d.pages()) pages.push_back({{"id", id}, {"name", d.find(id)->name}});
    const Node* cur = d.find(d.currentPage());
    return Json{{"fileName", d.fileName()},
                {"pages", pages},
                {"currentPage", {{"id", d.currentPage()}, {"name", cur ? cur->name : ""}}},
                {"nodeCount", d.size()}};
  });
  ops.add("get_node", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto id = singleTarget(r);
    if (!id) return id.error();
    auto n = d.require(*id);
    if (!n) return n.error();
    return d.describe(*id);
  });
  ops.add("get_nodes_info", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    if (r.nodeIds.empty()) return Error("nodeIds is required", ErrorKind::InvalidArgument);
    Json out = Json::array();
    for (const auto& id : r.nodeIds) {
      auto n = d.require(id);
      if (!n) return n.error();
      out.push_back(d.describe(id));
    }
    return out;
  });
  ops.add("create_frame", [](Document& d, const BridgeRequest& r) { return createShape(d, r, "FRAME", "Frame"); });
  ops.add("create_rectangle",
          [](Document& d, const BridgeRequest& r) { return createShape(d, r, "RECTANGLE", "Rectangle"); });
  ops.add("create_text", createText);
  ops.add("delete_nodes", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    if (r.nodeIds.empty()) return Error("nodeIds is required", ErrorKind::InvalidArgument);
    // Every target is checked before the first one goes: a refused request deletes nothing.
    for (const auto& id : r.nodeIds) {
      const Node* n = d.find(id);
      if (!n) return Error(notFoundMessage(id), ErrorKind::NotFound);
      if (n->type == "PAGE")
        return Error("Node " + id + " is a PAGE; delete pages with delete_page", ErrorKind::InvalidArgument);
      if (n->type == "DOCUMENT") return Error("The document itself cannot be deleted", ErrorKind::InvalidArgument);
    }
    Json deleted = Json::array();
    for (const auto& id : r.nodeIds) {
      if (!d.find(id)) continue;  // inside a subtree deleted just before
      if (auto st = d.remove(id); !st) return st.error();
      deleted.push_back(id);
    }
    return Json{{"deleted", deleted}, {"count", deleted.size()}};
  });
}

}  // namespace vd::sim
