/*
 * Keeps a design document as a flat map from ID to Node, with the tree held in each node's
 * parentId and children list. The root "0:0" of type DOCUMENT holds the pages as children, and
 * layers hang below the pages. nextId counts up "0:n" for pages and "1:n" for layers and skips any
 * ID already present, so IDs given through addPageWithId and createWithId never collide with later
 * generated ones. create and createWithId check the parent through parentFor, and remove and
 * removePage erase whole subtrees by walking the children lists.
 */
#include "sim/document.hpp"

namespace vd::sim {

std::string notFoundMessage(const std::string& id) { return "Node not found: " + id; }

// The root's name is the file name. No page exists yet, so currentPage_ stays empty until the
// first page is added.
Document::Document(std::string fileName) : fileName_(std::move(fileName)) {
  Node root;
  root.id = rootId_;
  root.type = "DOCUMENT";
  root.name = fileName_;
  nodes_.emplace(root.id, root);
}

Document Document::sample(std::string fileName) {
  Document d(std::move(fileName));
  // addPageWithId already makes the first page added current; the setCurrentPage call below names
  // it explicitly.
  auto& screens = d.addPage("Screens");
  d.addPage("Components");
  d.setCurrentPage(screens.id);
  auto frame = d.create("FRAME", "", "Checkout", {{"x", 0}, {"y", 0}, {"width", 390}, {"height", 844}});
  // The Result is dereferenced directly; the parent is the current page set just above, so create
  // finds it.
  auto frameId = (*frame)->id;
  (void)d.create("RECTANGLE", frameId, "Card", {{"x", 16}, {"y", 100}, {"width", 358}, {"height", 200},
                                                {"cornerRadius", 12}});
  (void)d.create("TEXT", frameId, "Title", {{"x", 16}, {"y", 40}, {"characters", "Checkout"}, {"fontSize", 24}});
  return d;
}

// Pages are the root's children, in the order they were added.
const std::vector<std::string>& Document::pages() const { return nodes_.at(rootId_).children; }

std::string Document::nextId(bool page) {
  // Loaded documents hold IDs of their own: skip any that is taken.
  std::string id;
  // With nodeSeq_ starting at 1, the first layer ID is "1:2" and the first page ID is "0:1". The
  // loop advances past taken IDs, so if "1:2" is already taken the next layer gets "1:3".
  do id = page ? "0:" + std::to_string(++pageSeq_) : "1:" + std::to_string(++nodeSeq_);
  while (nodes_.count(id) != 0);
  return id;
}

Node* Document::find(const std::string& id) {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

const Node* Document::find(const std::string& id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

Result<Node*> Document::require(const std::string& id) {
  // Returns the node pointer, or a NotFound error carrying notFoundMessage(id).
  if (Node* n = find(id)) return n;
  return Error(notFoundMessage(id), ErrorKind::NotFound);
}

// Dereferenced directly: nextId only returns an ID absent from nodes_, and it is never empty, so
// addPageWithId accepts it.
Node& Document::addPage(const std::string& name) { return **addPageWithId(nextId(true), name); }

Result<Node*> Document::addPageWithId(const std::string& id, const std::string& name) {
  // An empty ID is refused with the same message as a duplicate one.
  if (id.empty() || find(id)) return Error("Node ID already in use: " + id, ErrorKind::InvalidArgument);
  Node page;
  page.id = id;
  page.type = "PAGE";
  page.name = name;
  page.parentId = rootId_;
  nodes_.at(rootId_).children.push_back(page.id);
  auto [it, _] = nodes_.emplace(page.id, std::move(page));
  // Only the first page added becomes current automatically; later pages leave currentPage_ alone.
  if (currentPage_.empty()) currentPage_ = it->first;
  return &it->second;
}

Result<Node*> Document::parentFor(const std::string& parentId, const std::string& type) {
  // An empty parentId means the current page. With no page yet, the empty string is looked up and
  // the result is NotFound.
  std::string parent = parentId.empty() ? currentPage_ : parentId;
  Node* p = find(parent);
  if (!p) return Error(notFoundMessage(parent), ErrorKind::NotFound);
  // Layers may go under pages or under other layers, never directly under the root.
  if (p->type == "DOCUMENT") return Error("Cannot add a " + type + " to the document root", ErrorKind::InvalidArgument);
  return p;
}

Result<Node*> Document::create(const std::string& type, const std::string& parentId, const std::string& name,
                               Json props) {
  // The parent is checked first so that a refused node takes no ID.
  auto p = parentFor(parentId, type);
  if (!p) return p.error();
  // The parent's own ID is passed on, so an empty parentId becomes the current page's ID, and
  // createWithId runs parentFor again on it.
  return createWithId(nextId(false), type, (*p)->id, name, std::move(props));
}

Result<Node*> Document::createWithId(const std::string& id, const std::string& type, const std::string& parentId,
                                     const std::string& name, Json props) {
  if (id.empty() || find(id)) return Error("Node ID already in use: " + id, ErrorKind::InvalidArgument);
  auto p = parentFor(parentId, type);
  if (!p) return p.error();
  Node n;
  n.id = id;
  n.type = type;
  n.name = name;
  n.parentId = (*p)->id;
  // Non-object props are replaced by an empty object, so every node's props is an object.
  n.props = props.is_object() ? std::move(props) : Json::object();
  (*p)->children.push_back(n.id);
  // Nodes live in a std::map, whose element addresses stay valid when other elements are inserted.
  // The returned pointer therefore survives later creations, but not the removal of this node.
  auto [it, _] = nodes_.emplace(n.id, std::move(n));
  return &it->second;
}

Status Document::remove(const std::string& idRef) {
  // A copy: callers may pass a string that lives in the tree being changed.
  const std::string id = idRef;
  Node* n = find(id);
  if (!n) return Error(notFoundMessage(id), ErrorKind::NotFound);
  if (n->type == "DOCUMENT" || n->type == "PAGE")
    return Error("Cannot delete node " + id + " of type " + n->type, ErrorKind::InvalidArgument);
  // The node is detached from its parent first; if the parent is missing, this step is skipped.
  if (Node* p = find(n->parentId)) std::erase(p->children, id);
  // Depth-first removal with an explicit stack instead of recursion, so deep trees need no call
  // depth. IDs already gone are skipped.
  std::vector<std::string> stack{id};
  while (!stack.empty()) {
    std::string cur = stack.back();
    stack.pop_back();
    auto it = nodes_.find(cur);
    if (it == nodes_.end()) continue;
    for (const auto& c : it->second.children) stack.push_back(c);
    nodes_.erase(it);
  }
  return {};
}

Status Document::removePage(const std::string& pageIdRef) {
  // A copy: callers often pass the page's own id, which erasing destroys.
  const std::string pageId = pageIdRef;
  Node* page = find(pageId);
  if (!page || page->type != "PAGE") return Error("Page not found: " + pageId, ErrorKind::NotFound);
  // Fewer than two pages means this page is the only one.
  if (pages().size() < 2) return Error("Cannot delete the only page of the document", ErrorKind::InvalidArgument);
  // Iterates over a copy of the children list, because remove erases each child from the page's
  // list.
  for (std::string child : std::vector<std::string>(page->children))
    if (auto st = remove(child); !st) return st;
  std::erase(nodes_.at(rootId_).children, pageId);
  nodes_.erase(pageId);
  // At least one page remains after erasure, so front() is valid.
  if (currentPage_ == pageId) currentPage_ = pages().front();
  return {};
}

Json Document::describe(const std::string& id, int depth) const {
  const Node* n = find(id);
  // An unknown ID yields JSON null, also for a child ID whose node no longer exists.
  if (!n) return nullptr;
  Json j = n->props;
  j["id"] = n->id;
  j["name"] = n->name;
  j["type"] = n->type;
  // Bounds fall back to x 0, y 0, width 100, height 100 when a property is missing or not a
  // number. Documents and pages get no bounds.
  if (n->type != "DOCUMENT" && n->type != "PAGE") {
    auto num = [&](const char* k, double fallback) {
      auto it = n->props.find(k);
      return it != n->props.end() && it->is_number() ? it->get<double>() : fallback;
    };
    j["bounds"] = {{"x", num("x", 0)}, {"y", num("y", 0)}, {"width", num("width", 100)},
                   {"height", num("height", 100)}};
  }
  if (!n->children.empty() && depth != 0) {
    Json kids = Json::array();
    // Depth counts down one per level, and a negative depth stays -1, meaning unlimited. Depth 0
    // omits children; depth 1 lists direct children without their own.
    for (const auto& c : n->children) kids.push_back(describe(c, depth < 0 ? -1 : depth - 1));
    j["children"] = std::move(kids);
  }
  return j;
}

}  // namespace vd::sim
