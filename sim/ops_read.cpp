// Reading beyond single nodes: the selection, the depth-limited design
// context (with detail levels, component dedupe, reactions and diffs between
// screen states), searches, text scans, reactions, the viewport, fonts and
// annotations.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "sim/ops.hpp"
#include "sim/ops_common.hpp"

namespace vd::sim {

namespace {

using bridge::BridgeRequest;

// Lowercases byte by byte through unsigned char, so bytes above 127 reach std::tolower as
// non-negative values; search_nodes applies it to both the query and each name, so matching
// ignores ASCII case.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The properties each detail level keeps besides id, name, type and bounds.
bool keptAt(const std::string& detail, const std::string& key) {
  static const std::set<std::string> compact = {
      "fills",       "strokes",      "strokeWeight", "opacity",      "characters",   "fontSize",
      "fontName",    "layoutMode",   "itemSpacing",  "paddingTop",   "paddingRight", "paddingBottom",
      "paddingLeft", "cornerRadius", "visible",      "mainComponentId"};
  // "full" keeps every property and "minimal" keeps none, so a minimal node carries only id, name,
  // type, bounds and whatever the reader adds itself. Any other value keeps only the listed keys;
  // designContext accepts only "compact" besides these two.
  if (detail == "full") return true;
  if (detail == "minimal") return false;
  return compact.count(key) != 0;
}

// Reduces each reaction to its trigger plus the type, destinationId, navigation and url of its
// actions. Input that is not an array yields an empty list.
Json reactionSummary(const Json& reactions) {
  Json out = Json::array();
  if (!reactions.is_array()) return out;
  for (const auto& r : reactions) {
    Json actions = Json::array();
    // A reaction with an "actions" list is used as it is. One with a single "action", or with
    // neither, is wrapped in a one-element list, so even a reaction without either produces one
    // action whose type is "".
    const Json& list = r.contains("actions") ? r["actions"] : Json::array({r.value("action", Json::object())});
    for (const auto& a : list) {
      Json one = {{"type", a.value("type", "")}};
      for (const char* k : {"destinationId", "navigation", "url"})
        if (a.contains(k)) one[k] = a[k];
      actions.push_back(one);
    }
    out.push_back({{"trigger", r.value("trigger", Json::object())}, {"actions", actions}});
  }
  return out;
}

// Options shared by every read of one design-context call; depth counts levels of children below
// each root.
struct ContextOptions {
  int depth = 2;
  std::string detail = "compact";
  bool dedupe = false;
  bool reactions = false;
};

// Builds the context JSON for a subtree and, when dedupe is on, records each component it meets in
// defs_ once. A reader shared across several roots therefore lists a component used under all of
// them a single time.
class ContextReader {
 public:
  ContextReader(const Document& d, ContextOptions o) : d_(d), o_(std::move(o)) {}

  // Depth 0 gives no child list, only childCount. For example, depth 2 on a page lists its
  // children and grandchildren, and each grandchild with children shows only childCount. Bounds
  // come from describe at depth 0, and reactions are never copied raw, only summarised on request.
  Json read(const std::string& id, int depth) {
    const Node* n = d_.find(id);
    Json full = d_.describe(id, 0);
    Json j = {{"id", n->id}, {"name", n->name}, {"type", n->type}};
    if (full.contains("bounds")) j["bounds"] = full["bounds"];
    for (auto it = n->props.begin(); it != n->props.end(); ++it)
      if (keptAt(o_.detail, it.key()) && it.key() != "reactions") j[it.key()] = it.value();
    if (o_.reactions && n->props.contains("reactions")) j["reactions"] = reactionSummary(n->props["reactions"]);
    // With dedupe, an instance stops here and is described through its component and its text
    // overrides instead of its own subtree, so a repeated component is not expanded at every use.
    if (o_.dedupe && n->type == "INSTANCE") return instance(*n, j);
    if (!n->children.empty()) {
      if (depth != 0) {
        Json kids = Json::array();
        for (const auto& c : n->children) kids.push_back(read(c, depth - 1));
        j["children"] = std::move(kids);
      } else {
        j["childCount"] = n->children.size();
      }
    }
    return j;
  }

  // Filled only by instance(), so it stays empty unless dedupe is on.
  const Json& componentDefs() const { return defs_; }

 private:
  // An instance as its component and what differs from it.
  Json instance(const Node& n, Json j) {
    std::string main = n.props.value("mainComponentId", "");
    j["mainComponentId"] = main;
    j["componentProperties"] = n.props.value("componentProperties", Json::object());
    Json overrides = Json::array();
    const Node* comp = d_.find(main);
    if (comp) {
      // A component is read once per reader, at the full configured depth measured from the
      // component itself. The second assignment replaces the placeholder with the real content.
      if (!defs_.contains(main)) {
        defs_[main] = Json();  // placeholder: a component holding an instance of itself stops here
        defs_[main] = read(main, o_.depth);
      }
      // Texts of the instance that differ from the component's, by position.
      std::vector<const Node*> mine, theirs;
      walk(d_, n.id, [&](const Node& x) { if (x.type == "TEXT") mine.push_back(&x); });
      walk(d_, main, [&](const Node& x) { if (x.type == "TEXT") theirs.push_back(&x); });
      // Text layers are paired by walk order, not by ID. Example: instance texts "Buy", "Cancel"
      // against component texts "OK", "Cancel" report only "Buy". Texts beyond the component's
      // count are always reported.
      for (size_t i = 0; i < mine.size(); ++i) {
        std::string text = mine[i]->props.value("characters", "");
        if (i >= theirs.size() || theirs[i]->props.value("characters", "") != text)
          overrides.push_back({{"id", mine[i]->id}, {"name", mine[i]->name}, {"characters", text}});
      }
    }
    j["overrides"] = overrides;
    j.erase("children");
    return j;
  }

  const Document& d_;
  ContextOptions o_;
  Json defs_ = Json::object();
};

// What makes two layers differ, ignoring IDs: their descriptions without the
// id fields.
Json withoutIds(Json j) {
  // Strips id and parentId at every depth, so two layers whose descriptions differ only in IDs
  // compare equal.
  if (j.is_object()) {
    j.erase("id");
    j.erase("parentId");
    for (auto it = j.begin(); it != j.end(); ++it) *it = withoutIds(*it);
  } else if (j.is_array()) {
    for (auto& v : j) v = withoutIds(v);
  }
  return j;
}

// One root against the base frame: layers matched by name at the top level.
Json diffRoot(const Document& d, const ContextOptions& o, const std::string& rootId, const std::string& baseId) {
  const Node* root = d.find(rootId);
  const Node* base = d.find(baseId);
  std::map<std::string, const Node*> baseByName;
  // emplace keeps the first base child of a name, so duplicate names in the base match only their
  // first occurrence.
  for (const auto& c : base->children) baseByName.emplace(d.find(c)->name, d.find(c));
  size_t shared = 0;
  for (const auto& c : root->children)
    if (baseByName.count(d.find(c)->name)) ++shared;
  // The root is diffed only when at least half of the base's child names reappear among its
  // children. Example: a base of 4 children with 1 shared name gives 2 < 4, and the root is
  // returned whole, tagged "unrelated". With 2 shared names, 4 < 4 is false and a diff follows. A
  // base without children is never unrelated.
  if (!base->children.empty() && shared * 2 < base->children.size()) {
    ContextReader reader(d, o);
    Json j = reader.read(rootId, o.depth);
    j["diffBase"] = baseId;
    j["diff"] = "unrelated";
    return j;
  }
  Json changes = Json::array();
  std::set<std::string> seen;
  for (const auto& c : root->children) {
    const Node* layer = d.find(c);
    auto it = baseByName.find(layer->name);
    // Children whose name is absent from the base are reported whole, read with the same options
    // as a plain context.
    if (it == baseByName.end()) {
      ContextReader reader(d, o);
      changes.push_back({{"type", "added"}, {"node", reader.read(c, o.depth)}});
      continue;
    }
    // Matching is by name, so a name matched here is never reported as removed, even when the root
    // has several children with it.
    seen.insert(layer->name);
    Json mine = withoutIds(d.describe(c));
    Json theirs = withoutIds(d.describe(it->second->id));
    if (mine == theirs) continue;
    Json fields = Json::object();
    // Only fields of the root's layer that are new or differ are listed; a field present only in
    // the base layer does not appear.
    for (auto f = mine.begin(); f != mine.end(); ++f)
      if (!theirs.contains(f.key()) || theirs[f.key()] != f.value()) fields[f.key()] = f.value();
    changes.push_back({{"type", "changed"}, {"id", c}, {"name", layer->name}, {"baseId", it->second->id}, {"fields", fields}});
  }
  // Base children whose name never matched are reported as removed, in the map's name order.
  for (const auto& [name, node] : baseByName)
    if (!seen.count(name)) changes.push_back({{"type", "removed"}, {"id", node->id}, {"name", name}});
  Json j = {{"id", rootId}, {"name", root->name}, {"type", root->type}, {"diffBase", baseId}, {"changes", changes}};
  if (Json full = d.describe(rootId, 0); full.contains("bounds")) j["bounds"] = full["bounds"];
  return j;
}

// Parses the options, picks the roots and checks every ID before reading anything, then reads or
// diffs each root. Any invalid option or ID fails the whole request.
Result<Json> designContext(Document& d, const BridgeRequest& r) {
  ContextOptions o;
  // static_cast truncates, so a depth of 2.9 reads as 2; a negative depth falls back to 2.
  o.depth = static_cast<int>(paramNumber(r, "depth", 2));
  if (o.depth < 0) o.depth = 2;
  std::string detail = paramString(r, "detail");
  if (!detail.empty()) {
    if (detail != "minimal" && detail != "compact" && detail != "full")
      return Error("detail must be minimal, compact or full, got: " + detail, ErrorKind::InvalidArgument);
    o.detail = detail;
  }
  o.dedupe = paramBool(r, "dedupeComponents", false);
  o.reactions = paramBool(r, "includeReactions", false);

  std::vector<std::string> roots = r.nodeIds;
  std::string source = "nodeIds";
  // Roots come from nodeIds, else from the root's selection list, skipping non-string and unknown
  // IDs, else from the current page. source records which of the three was used.
  if (roots.empty()) {
    const Json& sel = d.find(d.rootId())->props.value("selection", Json::array());
    for (const auto& s : sel)
      if (s.is_string() && d.find(s.get<std::string>())) roots.push_back(s.get<std::string>());
    source = roots.empty() ? "page" : "selection";
    if (roots.empty()) roots.push_back(d.currentPage());
  }
  // A repeated ID is read once.
  std::vector<std::string> distinct;
  // The first occurrence keeps its place in the output order.
  for (const auto& id : roots) {
    if (!d.find(id)) return Error(notFoundMessage(id), ErrorKind::NotFound);
    if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) distinct.push_back(id);
  }

  std::string base = paramString(r, "diffAgainst");
  if (!base.empty() && !d.find(base)) return Error(notFoundMessage(base), ErrorKind::NotFound);

  // One reader serves all roots, so with dedupe each component appears once in componentDefs
  // across every root.
  ContextReader reader(d, o);
  Json context = Json::array();
  for (const auto& id : distinct) context.push_back(base.empty() ? reader.read(id, o.depth) : diffRoot(d, o, id, base));
  Json out = {{"context", context}, {"source", source}, {"depth", o.depth}, {"detail", o.detail}};
  if (o.dedupe) out["componentDefs"] = reader.componentDefs();
  return out;
}

// The scope of a search: the given node or the current page.
Result<std::string> scope(Document& d, const BridgeRequest& r, bool required) {
  // nodeId wins over nodeIds, and only the first of nodeIds is used. Without either, search_nodes
  // falls back to the current page, while both scans pass required and fail.
  std::string id = paramString(r, "nodeId");
  if (id.empty() && !r.nodeIds.empty()) id = r.nodeIds[0];
  if (id.empty()) {
    if (required) return Error("nodeId is required", ErrorKind::InvalidArgument);
    return d.currentPage();
  }
  if (!d.find(id)) return Error(notFoundMessage(id), ErrorKind::NotFound);
  return id;
}

// Non-string entries are dropped, and a null pointer or a non-array gives an empty set.
// search_nodes reads an empty set as no type filter; scan_nodes_by_types rejects it.
std::set<std::string> typeSet(const Json* types) {
  std::set<std::string> out;
  if (types && types->is_array())
    for (const auto& t : *types)
      if (t.is_string()) out.insert(t.get<std::string>());
  return out;
}

// Collects the matches under `root` (the root itself excluded), capped.
Json capped(const Document& d, const std::string& root, size_t limit, const std::function<bool(const Node&)>& match,
            const std::function<Json(const Node&)>& render) {
  Json nodes = Json::array();
  size_t total = 0;
  // total counts every match, while nodes stops at limit. With limit 50 and 120 matches, the
  // answer has count 50, total 120 and truncated true; truncated is absent when everything fits.
  walk(d, root, [&](const Node& n) {
    if (n.id == root || !match(n)) return;
    ++total;
    if (nodes.size() < limit) nodes.push_back(render(n));
  });
  Json out = {{"nodes", nodes}, {"count", nodes.size()}, {"total", total}};
  if (total > nodes.size()) out["truncated"] = true;
  return out;
}

size_t limitOf(const BridgeRequest& r, double fallback) {
  double l = paramNumber(r, "limit", fallback);
  // A limit below 1, zero and negatives included, falls back to the op's default. A fractional
  // limit is truncated, so 2.7 gives 2.
  return l >= 1 ? static_cast<size_t>(l) : static_cast<size_t>(fallback);
}

}  // namespace

void registerReadOps(OpRegistry& ops) {
  ops.add("get_selection", [](Document& d, const BridgeRequest&) -> Result<Json> {
    Json out = Json::array();
    // Selection IDs that no longer resolve are skipped; each remaining node is described at depth
    // 0.
    for (const auto& s : d.find(d.rootId())->props.value("selection", Json::array()))
      if (s.is_string() && d.find(s.get<std::string>())) out.push_back(d.describe(s.get<std::string>(), 0));
    return out;
  });
  ops.add("get_design_context", designContext);
  ops.add("search_nodes", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    const Json* q = param(r, "query");
    if (!q || !q->is_string()) return Error("query is required", ErrorKind::InvalidArgument);
    auto root = scope(d, r, false);
    if (!root) return root.error();
    std::string needle = lower(q->get<std::string>());
    auto types = typeSet(param(r, "types"));
    return capped(
        d, *root, limitOf(r, 50),
        [&](const Node& n) {
          // Case-insensitive substring match on the name, so an empty query matches every node in
          // scope; the type set narrows the result only when given.
          return lower(n.name).find(needle) != std::string::npos && (types.empty() || types.count(n.type));
        },
        [&](const Node& n) { return summary(d, n); });
  });
  ops.add("scan_text_nodes", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto root = scope(d, r, true);
    if (!root) return root.error();
    return capped(
        d, *root, limitOf(r, 200), [](const Node& n) { return n.type == "TEXT"; },
        [&](const Node& n) {
          Json j = summary(d, n);
          j["characters"] = n.props.value("characters", "");
          return j;
        });
  });
  ops.add("scan_nodes_by_types", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto root = scope(d, r, true);
    if (!root) return root.error();
    auto types = typeSet(param(r, "types"));
    if (types.empty()) return Error("types must be a non-empty array of node types", ErrorKind::InvalidArgument);
    return capped(
        d, *root, limitOf(r, 200), [&](const Node& n) { return types.count(n.type) != 0; },
        [&](const Node& n) { return summary(d, n); });
  });
  ops.add("get_reactions", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto n = requireTarget(d, r);
    if (!n) return n.error();
    // Reactions are returned raw, not summarised, and as an empty array when the node has none.
    return Json{{"nodeId", (*n)->id}, {"reactions", (*n)->props.value("reactions", Json::array())}};
  });
  ops.add("get_viewport", [](Document& d, const BridgeRequest&) -> Result<Json> {
    // The viewport frames the current page's content at zoom 1.
    double minX = 0, minY = 0, maxX = 1440, maxY = 900;
    bool any = false;
    for (const auto& c : d.find(d.currentPage())->children) {
      const Node* n = d.find(c);
      // A missing position counts as 0 and a missing size as 100. Example: children at
      // (0,0,100,50) and (200,100,300,200) give bounds from 0,0 to 500,300 and center (250,150).
      double x = num(*n, "x", 0), y = num(*n, "y", 0), w = num(*n, "width", 100), h = num(*n, "height", 100);
      if (!any) minX = x, minY = y, maxX = x + w, maxY = y + h;
      minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x + w), maxY = std::max(maxY, y + h);
      any = true;
    }
    return Json{{"center", {{"x", (minX + maxX) / 2}, {"y", (minY + maxY) / 2}}},
                {"zoom", 1},
                {"bounds", {{"x", minX}, {"y", minY}, {"width", maxX - minX}, {"height", maxY - minY}}}};
  });
  ops.add("get_fonts", [](Document& d, const BridgeRequest&) -> Result<Json> {
    std::map<std::pair<std::string, std::string>, int> uses;
    walk(d, d.currentPage(), [&](const Node& n) {
      if (n.type != "TEXT") return;
      Json f = n.props.value("fontName", Json::object());
      // A text without fontName, or with a missing field, counts as Inter Regular.
      ++uses[{f.value("family", "Inter"), f.value("style", "Regular")}];
    });
    std::vector<std::pair<std::pair<std::string, std::string>, int>> sorted(uses.begin(), uses.end());
    // Most used first; stable_sort keeps the map's family-then-style order among fonts used
    // equally often.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    Json fonts = Json::array();
    for (const auto& [font, count] : sorted) fonts.push_back({{"family", font.first}, {"style", font.second}, {"count", count}});
    return Json{{"fonts", fonts}};
  });
  ops.add("get_annotations", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    std::string root = paramString(r, "nodeId");
    // An empty nodeId means the current page, while a given but unknown ID fails.
    if (root.empty()) root = d.currentPage();
    else if (!d.find(root)) return Error(notFoundMessage(root), ErrorKind::NotFound);
    Json out = Json::array();
    walk(d, root, [&](const Node& n) {
      for (const auto& a : n.props.value("annotations", Json::array())) {
        // An annotation that is not an object, such as a bare string, becomes {"label": value};
        // every entry is tagged with the ID of the node carrying it.
        Json one = a.is_object() ? a : Json{{"label", a}};
        one["nodeId"] = n.id;
        out.push_back(one);
      }
    });
    return Json{{"annotations", out}};
  });
}

}  // namespace vd::sim
