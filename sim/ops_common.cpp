/*
 * Implements the helpers that request handlers share: hex colour parsing and formatting, lookups
 * of request parameters and target IDs, reads of node properties and ancestry, and recursive walks
 * and clones of subtrees. It also moves nodes between parents and keeps the ID-keyed registries on
 * the document root. Tree helpers pass node IDs and look nodes up again through Document::find or
 * require after creating nodes, because a create may leave earlier Node pointers dangling.
 * registry and nextRegistryId both write into the root node's props, so registries and the
 * sequence counter live together there.
 */
#include "sim/ops_common.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "sim/ops.hpp"

namespace vd::sim {

using bridge::BridgeRequest;

Result<Json> parseHexColor(const std::string& text) {
  std::string h = text;
  if (!h.empty() && h[0] == '#') h.erase(0, 1);
  // The three-digit form doubles each digit, so "#F80" becomes "FF8800" before the length check.
  if (h.size() == 3) h = std::string{h[0], h[0], h[1], h[1], h[2], h[2]};
  if (h.size() != 6 && h.size() != 8) return Error("Invalid color: " + text, ErrorKind::InvalidArgument);
  for (char c : h)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return Error("Invalid color: " + text, ErrorKind::InvalidArgument);
  // Each channel is two hex digits divided by 255, so "80" gives 128/255 ≈ 0.502.
  auto channel = [&](size_t i) { return std::stoi(h.substr(i, 2), nullptr, 16) / 255.0; };
  // Six digits mean an opaque colour, so alpha is 1.0. Only the eight-digit form reads alpha from
  // its last pair.
  return Json{{"r", channel(0)}, {"g", channel(2)}, {"b", channel(4)}, {"a", h.size() == 8 ? channel(6) : 1.0}};
}

std::string toHex(const Json& color) {
  auto byte = [&](const char* k) {
    double v = color.is_object() && color.contains(k) && color[k].is_number() ? color[k].get<double>() : 0;
    // A missing or non-numeric channel counts as 0. Values are clamped to 0..1 before rounding, so
    // 1.2 gives FF and 0.5 gives 128 (80). Alpha is never written.
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  // "#" plus six hex digits plus the terminator exactly fills the eight bytes.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte("r"), byte("g"), byte("b"));
  return buf;
}

Json solidPaint(const Json& color, double opacity) {
  // The colour must carry numeric r, g, b and a, as parseHexColor's output does. With opacity 0.5
  // and a 0.8, the paint's opacity is 0.4.
  return Json{{"type", "SOLID"},
              {"color", {{"r", color["r"]}, {"g", color["g"]}, {"b", color["b"]}}},
              {"opacity", opacity * color["a"].get<double>()}};
}

Json paramsExcept(const BridgeRequest& r, std::initializer_list<const char*> skip) {
  Json props = Json::object();
  if (!r.params.is_object()) return props;
  for (auto it = r.params.begin(); it != r.params.end(); ++it) {
    bool skipped = false;
    // Compares each key against every skipped name; matching is exact and case-sensitive.
    for (const char* s : skip) skipped = skipped || it.key() == s;
    if (!skipped) props[it.key()] = it.value();
  }
  return props;
}

const Json* param(const BridgeRequest& r, const std::string& key) {
  if (!r.params.is_object()) return nullptr;
  auto it = r.params.find(key);
  // The pointer points into r.params, so it is only good while the request is alive and unchanged.
  return it == r.params.end() ? nullptr : &*it;
}

bool paramBool(const BridgeRequest& r, const std::string& key, bool fallback) {
  const Json* v = param(r, key);
  // Only a real JSON boolean counts; a string such as "true" falls back.
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::vector<std::string> targetIds(const BridgeRequest& r) {
  // A non-empty nodeIds wins outright, and params.nodeId is then ignored rather than merged.
  if (!r.nodeIds.empty()) return r.nodeIds;
  std::string id = paramString(r, "nodeId");
  if (!id.empty()) return {id};
  return {};
}

Result<std::vector<Node*>> requireTargets(Document& d, const BridgeRequest& r) {
  auto ids = targetIds(r);
  // Stops at the first ID that does not resolve, so the caller gets either every target or no list
  // at all.
  if (ids.empty()) return Error("nodeIds is required", ErrorKind::InvalidArgument);
  std::vector<Node*> out;
  for (const auto& id : ids) {
    auto n = d.require(id);
    if (!n) return n.error();
    out.push_back(*n);
  }
  return out;
}

Result<Node*> requireTarget(Document& d, const BridgeRequest& r) {
  auto id = singleTarget(r);
  if (!id) return id.error();
  return d.require(*id);
}

double num(const Node& n, const std::string& key, double fallback) {
  auto it = n.props.find(key);
  // A property that is present but not numeric also yields the fallback.
  return it != n.props.end() && it->is_number() ? it->get<double>() : fallback;
}

bool hasAutoLayout(const Node& n) {
  auto it = n.props.find("layoutMode");
  // Any other layoutMode value, such as "NONE", counts as no auto-layout.
  return it != n.props.end() && it->is_string() && (*it == "HORIZONTAL" || *it == "VERTICAL");
}

bool isContainer(const Node& n) {
  static const char* kinds[] = {"PAGE", "FRAME", "GROUP", "SECTION", "COMPONENT", "COMPONENT_SET", "INSTANCE"};
  for (const char* k : kinds)
    if (n.type == k) return true;
  return false;
}

std::pair<double, double> pageOrigin(const Document& d, const std::string& id) {
  double x = 0, y = 0;
  // Adds the x and y of the node and of each ancestor below the page. The walk stops at a PAGE, at
  // the DOCUMENT, or at a missing parent. For example, a node at x 10 inside a frame at x 100 on a
  // page gives x 110.
  for (const Node* n = d.find(id); n && n->type != "PAGE" && n->type != "DOCUMENT"; n = d.find(n->parentId)) {
    x += num(*n, "x", 0);
    y += num(*n, "y", 0);
  }
  return {x, y};
}

std::string pageOf(const Document& d, const std::string& id) {
  // The node itself is checked first, so a page's ID maps to itself. A chain with no PAGE gives
  // "".
  for (const Node* n = d.find(id); n; n = d.find(n->parentId))
    if (n->type == "PAGE") return n->id;
  return {};
}

void walk(const Document& d, const std::string& rootId, const std::function<void(const Node&)>& visit) {
  const Node* n = d.find(rootId);
  if (!n) return;
  visit(*n);
  // Copy: a visitor never changes the tree, but the vector may be reused.
  std::vector<std::string> kids = n->children;
  // Recursion is as deep as the tree. A child ID that no longer resolves is skipped by the null
  // check at the top.
  for (const auto& c : kids) walk(d, c, visit);
}

Result<Node*> cloneSubtree(Document& d, const std::string& id, const std::string& parentId) {
  auto src = d.require(id);
  if (!src) return src.error();
  if ((*src)->type == "PAGE" || (*src)->type == "DOCUMENT")
    return Error("Cannot clone node " + id + " of type " + (*src)->type, ErrorKind::InvalidArgument);
  // An empty parentId places the copy beside the source, under the same parent.
  std::string parent = parentId.empty() ? (*src)->parentId : parentId;
  Node copy = **src;  // the source pointer may not survive the insertions below
  // The copy's parent is created before its children so that its new ID can serve as their parent.
  // Children are then cloned one by one in the source's order.
  auto made = d.create(copy.type, parent, copy.name, copy.props);
  if (!made) return made.error();
  (*made)->pluginData = copy.pluginData;
  std::string newId = (*made)->id;
  for (const auto& c : copy.children)
    if (auto child = cloneSubtree(d, c, newId); !child) return child.error();
  // The result is looked up again by ID because the recursive creates may have moved the node made
  // above.
  return d.find(newId);
}

Status reparent(Document& d, const std::string& id, const std::string& parentId, int index) {
  auto n = d.require(id);
  if (!n) return n.error();
  auto p = d.require(parentId);
  if (!p) return p.error();
  if ((*n)->type == "PAGE" || (*n)->type == "DOCUMENT")
    return Error("Cannot move node " + id + " of type " + (*n)->type, ErrorKind::InvalidArgument);
  // A node other than a page cannot sit directly under the document root.
  if ((*p)->type == "DOCUMENT") return Error("Cannot add a " + (*n)->type + " to the document root", ErrorKind::InvalidArgument);
  // Walks up from the new parent. If the walk reaches the moving node, the target is the node
  // itself or one of its descendants, and the move would make a cycle.
  for (const Node* a = *p; a; a = d.find(a->parentId))
    if (a->id == id) return Error("Cannot move node " + id + " into itself", ErrorKind::InvalidArgument);
  // The node leaves its old parent before the index is applied. Within the same parent, the index
  // therefore counts siblings without the node.
  if (Node* old = d.find((*n)->parentId)) std::erase(old->children, id);
  auto& kids = (*p)->children;
  // -1 or any index past the end appends, which is the top of the stacking order.
  if (index < 0 || index > static_cast<int>(kids.size())) kids.push_back(id);
  else kids.insert(kids.begin() + index, id);
  (*n)->parentId = parentId;
  return {};
}

Json summary(const Document& d, const Node& n) {
  Json j = d.describe(n.id, 0);
  Json out = {{"id", n.id}, {"name", n.name}, {"type", n.type}, {"parentId", n.parentId}};
  if (j.contains("bounds")) out["bounds"] = j["bounds"];
  return out;
}

Json& registry(Document& d, const std::string& name) {
  // Assumes the root node exists and dereferences it unchecked.
  Json& props = d.find(d.rootId())->props;
  Json& reg = props[name];
  // A value under that name that is not an object is replaced by an empty object, and its old
  // content is lost.
  if (!reg.is_object()) reg = Json::object();
  return reg;
}

std::string nextRegistryId(Document& d, const std::string& prefix) {
  Json& props = d.find(d.rootId())->props;
  // One counter is shared by every prefix. The first call gives prefix+"1", and a later call with
  // another prefix continues the count, as in "S1" then "V2".
  int seq = props.contains("registrySeq") && props["registrySeq"].is_number_integer() ? props["registrySeq"].get<int>() : 0;
  props["registrySeq"] = ++seq;
  return prefix + std::to_string(seq);
}

}  // namespace vd::sim
