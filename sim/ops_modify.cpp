// Changing existing nodes: text, strokes, geometry, names, clones, visual
// properties, auto-layout and sizing, stacking order, parents, bulk renames
// and find-and-replace in text.
#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include "sim/ops.hpp"
#include "sim/ops_common.hpp"

namespace vd::sim {

namespace {

using bridge::BridgeRequest;

// A rough text box: 0.6 em per character on one line.
void fitText(Node& n) {
  std::string mode = n.props.value("textAutoResize", "WIDTH_AND_HEIGHT");
  if (mode == "NONE") return;
  double size = num(n, "fontSize", 14);
  if (mode == "WIDTH_AND_HEIGHT")
    n.props["width"] = 0.6 * size * static_cast<double>(n.props.value("characters", "").size());
  n.props["height"] = 1.2 * size;
}

Result<Node*> requireText(Document& d, const BridgeRequest& r) {
  auto n = requireTarget(d, r);
  if (!n) return n.error();
  if ((*n)->type != "TEXT")
    return Error("Node " + (*n)->id + " is a " + (*n)->type + ", not a TEXT node", ErrorKind::InvalidArgument);
  return n;
}

Result<std::string> oneOf(const BridgeRequest& r, const std::string& key, std::initializer_list<const char*> allowed,
                          bool required) {
  std::string v = paramString(r, key);
  if (v.empty()) {
    if (required) return Error(key + " is required", ErrorKind::InvalidArgument);
    return std::string();
  }
  for (const char* a : allowed)
    if (v == a) return v;
  std::string list;
  for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
  return Error(key + " must be one of " + list + ", got: " + v, ErrorKind::InvalidArgument);
}

// Runs `change` on every target and answers {updated, count}; the first
// failure fails the call, like the plugin's exception would.
Result<Json> eachTarget(Document& d, const BridgeRequest& r, const std::function<Status(Node&)>& change) {
  auto nodes = requireTargets(d, r);
  if (!nodes) return nodes.error();
  Json updated = Json::array();
  for (Node* n : *nodes) {
    if (auto st = change(*n); !st) return st.error();
    updated.push_back(summary(d, *n));
  }
  return Json{{"updated", updated}, {"count", updated.size()}};
}

// Sets one property on every target.
OpHandler setEach(std::string key, std::function<Result<Json>(const BridgeRequest&)> value) {
  return [key, value](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto v = value(r);
    if (!v) return v.error();
    return eachTarget(d, r, [&](Node& n) -> Status {
      n.props[key] = *v;
      return {};
    });
  };
}

Result<Json> setTextProperties(Document& d, const BridgeRequest& r) {
  auto n = requireText(d, r);
  if (!n) return n.error();
  Node& node = **n;
  static const char* keys[] = {"width", "height", "fontSize", "textAutoResize", "textTruncation", "maxLines",
                               "lineHeightValue", "lineHeightUnit", "letterSpacingValue", "letterSpacingUnit",
                               "textAlignHorizontal", "textAlignVertical", "textCase", "textDecoration"};
  int changed = 0;
  for (const char* k : keys) {
    const Json* v = param(r, k);
    if (!v) continue;
    ++changed;
    if (v->is_null()) node.props.erase(k);
    else node.props[k] = *v;
  }
  Json font = node.props.value("fontName", Json{{"family", "Inter"}, {"style", "Regular"}});
  for (auto [key, field] : {std::pair{"fontFamily", "family"}, std::pair{"fontStyle", "style"}}) {
    std::string v = paramString(r, key);
    if (v.empty()) continue;
    font[field] = v;
    ++changed;
  }
  node.props["fontName"] = font;
  if (changed == 0) return Error("at least one text property is required", ErrorKind::InvalidArgument);
  // A given height fixes the box; a width alone fixes the width of an
  // auto-width text, whose height then follows its content.
  if ((param(r, "width") || param(r, "height")) && !param(r, "textAutoResize")) {
    std::string now = node.props.value("textAutoResize", "WIDTH_AND_HEIGHT");
    node.props["textAutoResize"] = param(r, "height") ? "NONE" : now == "WIDTH_AND_HEIGHT" ? "HEIGHT" : now;
  }
  if (!param(r, "width") && !param(r, "height")) fitText(node);
  return d.describe(node.id, 0);
}

Result<Json> moveNodes(Document& d, const BridgeRequest& r) {
  auto nodes = requireTargets(d, r);
  if (!nodes) return nodes.error();
  std::string space = paramString(r, "space").empty() ? "page" : paramString(r, "space");
  if (space != "page" && space != "parent")
    return Error("space must be page or parent, got: " + space, ErrorKind::InvalidArgument);
  const Json* x = param(r, "x");
  const Json* y = param(r, "y");
  Json results = Json::array();
  int moved = 0;
  for (Node* n : *nodes) {
    const Node* parent = d.find(n->parentId);
    if (parent && hasAutoLayout(*parent)) {
      results.push_back({{"id", n->id}, {"error", "Cannot move " + n->id + ": its parent " + parent->id +
                                                      " is an auto-layout frame, which owns child position"}});
      continue;
    }
    auto [px, py] = pageOrigin(d, n->parentId);
    if (x && x->is_number()) n->props["x"] = x->get<double>() - (space == "page" ? px : 0);
    if (y && y->is_number()) n->props["y"] = y->get<double>() - (space == "page" ? py : 0);
    double relX = num(*n, "x", 0), relY = num(*n, "y", 0);
    results.push_back({{"id", n->id}, {"name", n->name},
                       {"parent", {{"x", relX}, {"y", relY}}},
                       {"page", {{"x", relX + px}, {"y", relY + py}}}});
    ++moved;
  }
  return Json{{"results", results}, {"moved", moved}};
}

Result<Json> resizeNodes(Document& d, const BridgeRequest& r) {
  const Json* w = param(r, "width");
  const Json* h = param(r, "height");
  bool hasW = w && w->is_number(), hasH = h && h->is_number();
  if (!hasW && !hasH) return Error("width or height is required", ErrorKind::InvalidArgument);
  if ((hasW && w->get<double>() <= 0) || (hasH && h->get<double>() <= 0))
    return Error("width and height must be positive", ErrorKind::InvalidArgument);
  return eachTarget(d, r, [&](Node& n) -> Status {
    if (hasW) n.props["width"] = w->get<double>();
    if (hasH) n.props["height"] = h->get<double>();
    if (n.type == "TEXT") n.props["textAutoResize"] = "NONE";
    return {};
  });
}

Result<Json> reorderNodes(Document& d, const BridgeRequest& r) {
  auto order = oneOf(r, "order", {"bringToFront", "sendToBack", "bringForward", "sendBackward"}, true);
  if (!order) return order.error();
  return eachTarget(d, r, [&](Node& n) -> Status {
    Node* p = d.find(n.parentId);
    if (!p) return Error("Cannot reorder node " + n.id, ErrorKind::InvalidArgument);
    auto& kids = p->children;
    auto at = static_cast<long>(std::find(kids.begin(), kids.end(), n.id) - kids.begin());
    long last = static_cast<long>(kids.size()) - 1;
    long to = *order == "bringToFront" ? last : *order == "sendToBack" ? 0
            : *order == "bringForward" ? std::min(at + 1, last) : std::max(at - 1, 0L);
    kids.erase(kids.begin() + at);
    kids.insert(kids.begin() + to, n.id);
    n.props["index"] = to;
    return {};
  });
}

Result<Json> reparentNodes(Document& d, const BridgeRequest& r) {
  std::string parentId = paramString(r, "parentId");
  if (parentId.empty()) return Error("parentId is required", ErrorKind::InvalidArgument);
  auto parent = d.require(parentId);
  if (!parent) return parent.error();
  if (!isContainer(**parent))
    return Error("Node " + parentId + " is a " + (*parent)->type + " and cannot hold children", ErrorKind::InvalidArgument);
  bool keep = paramBool(r, "preservePosition", true) && !hasAutoLayout(**parent);
  return eachTarget(d, r, [&](Node& n) -> Status {
    auto [ox, oy] = pageOrigin(d, n.id);
    if (auto st = reparent(d, n.id, parentId); !st) return st;
    if (keep) {
      auto [px, py] = pageOrigin(d, parentId);
      n.props["x"] = ox - px;
      n.props["y"] = oy - py;
    }
    return {};
  });
}

// A JavaScript-like replace: flags g (all matches) and i (ignore case).
Result<std::string> replaceText(const std::string& in, const std::string& find, const std::string& repl, bool regex,
                                const std::string& flags) {
  if (!regex) {
    if (find.empty()) return in;
    std::string out = in;
    for (size_t at = out.find(find); at != std::string::npos; at = out.find(find, at + repl.size()))
      out.replace(at, find.size(), repl);
    return out;
  }
  try {
    auto syntax = std::regex::ECMAScript;
    if (flags.find('i') != std::string::npos) syntax |= std::regex::icase;
    std::regex re(find, syntax);
    auto mode = flags.find('g') != std::string::npos ? std::regex_constants::format_default
                                                     : std::regex_constants::format_first_only;
    return std::regex_replace(in, re, repl, mode);
  } catch (const std::regex_error& e) {
    return Error("Invalid regular expression: " + find, ErrorKind::InvalidArgument);
  }
}

Result<Json> batchRename(Document& d, const BridgeRequest& r) {
  auto nodes = requireTargets(d, r);
  if (!nodes) return nodes.error();
  std::string find = paramString(r, "find"), repl = paramString(r, "replace");
  std::string prefix = paramString(r, "prefix"), suffix = paramString(r, "suffix");
  bool regex = paramBool(r, "useRegex", false);
  std::string flags = param(r, "regexFlags") ? paramString(r, "regexFlags") : "g";
  if (find.empty() && prefix.empty() && suffix.empty())
    return Error("Provide find/replace, prefix or suffix", ErrorKind::InvalidArgument);
  if (const Json* rv = param(r, "replace"); !find.empty() && !(rv && rv->is_string()))
    return Error("replace is required when find is provided (use \"\" to delete the match)", ErrorKind::InvalidArgument);
  Json renamed = Json::array();
  for (Node* n : *nodes) {
    auto name = replaceText(n->name, find, repl, regex, flags);
    if (!name) return name.error();
    std::string next = prefix + *name + suffix;
    renamed.push_back({{"id", n->id}, {"oldName", n->name}, {"newName", next}});
    n->name = next;
  }
  return Json{{"renamed", renamed}, {"count", renamed.size()}};
}

Result<Json> findReplaceText(Document& d, const BridgeRequest& r) {
  const Json* find = param(r, "find");
  const Json* repl = param(r, "replace");
  if (!find || !find->is_string() || find->get<std::string>().empty())
    return Error("find is required", ErrorKind::InvalidArgument);
  if (!repl || !repl->is_string()) return Error("replace is required", ErrorKind::InvalidArgument);
  // Every target is searched (a batch may send several); none: the current page.
  std::vector<std::string> roots = targetIds(r);
  if (roots.empty()) roots.push_back(d.currentPage());
  for (const auto& root : roots)
    if (!d.find(root)) return Error(notFoundMessage(root), ErrorKind::NotFound);
  bool regex = paramBool(r, "useRegex", false);
  std::string flags = paramString(r, "regexFlags").empty() ? "g" : paramString(r, "regexFlags");
  std::vector<std::string> texts;
  std::set<std::string> seen;
  for (const auto& root : roots)
    walk(d, root, [&](const Node& n) {
      if (n.type == "TEXT" && seen.insert(n.id).second) texts.push_back(n.id);
    });
  Json changed = Json::array();
  for (const auto& id : texts) {
    Node* n = d.find(id);
    std::string before = n->props.value("characters", "");
    auto after = replaceText(before, find->get<std::string>(), repl->get<std::string>(), regex, flags);
    if (!after) return after.error();
    if (*after == before) continue;
    n->props["characters"] = *after;
    fitText(*n);
    changed.push_back({{"id", id}, {"name", n->name}, {"before", before}, {"after", *after}});
  }
  return Json{{"changed", changed}, {"count", changed.size()}, {"scanned", texts.size()}};
}

Result<Json> setLayoutSizing(Document& d, const BridgeRequest& r) {
  auto h = oneOf(r, "horizontal", {"FIXED", "HUG", "FILL"}, false);
  if (!h) return h.error();
  auto v = oneOf(r, "vertical", {"FIXED", "HUG", "FILL"}, false);
  if (!v) return v.error();
  if (h->empty() && v->empty()) return Error("horizontal or vertical is required", ErrorKind::InvalidArgument);
  return eachTarget(d, r, [&](Node& n) -> Status {
    const Node* parent = d.find(n.parentId);
    for (const auto& [axis, value] : {std::pair{"layoutSizingHorizontal", *h}, std::pair{"layoutSizingVertical", *v}}) {
      if (value.empty()) continue;
      if (value == "FILL" && !(parent && hasAutoLayout(*parent)))
        return Error("FILL requires an auto-layout parent: node " + n.id, ErrorKind::InvalidArgument);
      if (value == "HUG" && !hasAutoLayout(n) && n.type != "TEXT")
        return Error("HUG applies to auto-layout frames and text only: node " + n.id, ErrorKind::InvalidArgument);
      n.props[axis] = value;
    }
    return {};
  });
}

Result<Json> setAutoLayout(Document& d, const BridgeRequest& r) {
  auto n = requireTarget(d, r);
  if (!n) return n.error();
  static const std::set<std::string> holders = {"FRAME", "COMPONENT", "COMPONENT_SET", "INSTANCE"};
  if (!holders.count((*n)->type))
    return Error("Node " + (*n)->id + " is a " + (*n)->type + "; auto-layout needs a FRAME, COMPONENT or INSTANCE",
                 ErrorKind::InvalidArgument);
  auto mode = oneOf(r, "layoutMode", {"HORIZONTAL", "VERTICAL", "NONE"}, false);
  if (!mode) return mode.error();
  // One call per key: an initializer list nested in another one would not
  // outlive the outer list's construction.
  for (auto v : {oneOf(r, "primaryAxisAlignItems", {"MIN", "CENTER", "MAX", "SPACE_BETWEEN"}, false),
                 oneOf(r, "counterAxisAlignItems", {"MIN", "CENTER", "MAX", "BASELINE"}, false),
                 oneOf(r, "primaryAxisSizingMode", {"FIXED", "AUTO"}, false),
                 oneOf(r, "counterAxisSizingMode", {"FIXED", "AUTO"}, false),
                 oneOf(r, "layoutWrap", {"NO_WRAP", "WRAP"}, false),
                 oneOf(r, "layoutSizingHorizontal", {"FIXED", "HUG", "FILL"}, false),
                 oneOf(r, "layoutSizingVertical", {"FIXED", "HUG", "FILL"}, false)})
    if (!v) return v.error();
  static const char* settings[] = {"layoutMode", "paddingTop", "paddingRight", "paddingBottom", "paddingLeft", "itemSpacing",
                                   "primaryAxisAlignItems", "counterAxisAlignItems", "primaryAxisSizingMode",
                                   "counterAxisSizingMode", "layoutWrap", "counterAxisSpacing", "layoutSizingHorizontal",
                                   "layoutSizingVertical"};
  if (std::none_of(std::begin(settings), std::end(settings), [&](const char* k) { return param(r, k) != nullptr; }))
    return Error("Give at least one auto-layout setting: layoutMode, paddings, itemSpacing, alignments, sizing modes, "
                 "layoutWrap, counterAxisSpacing or layoutSizingHorizontal/Vertical",
                 ErrorKind::InvalidArgument);
  // Wrapping and baseline alignment exist only in horizontal layouts; the
  // gap between wrapped rows only when wrapping.
  std::string finalMode = mode->empty() ? (*n)->props.value("layoutMode", "NONE") : *mode;
  std::string wrap = paramString(r, "layoutWrap").empty() ? (*n)->props.value("layoutWrap", "NO_WRAP") : paramString(r, "layoutWrap");
  if (wrap == "WRAP" && finalMode != "HORIZONTAL")
    return Error("layoutWrap WRAP needs layoutMode HORIZONTAL (node " + (*n)->id + " is " + finalMode + ")", ErrorKind::InvalidArgument);
  if (paramString(r, "counterAxisAlignItems") == "BASELINE" && finalMode != "HORIZONTAL")
    return Error("counterAxisAlignItems BASELINE needs layoutMode HORIZONTAL (node " + (*n)->id + " is " + finalMode + ")",
                 ErrorKind::InvalidArgument);
  if (param(r, "counterAxisSpacing") && wrap != "WRAP")
    return Error("counterAxisSpacing applies only when layoutWrap is WRAP (node " + (*n)->id + " does not wrap)",
                 ErrorKind::InvalidArgument);
  Json props = paramsExcept(r, {"nodeId"});
  for (auto it = props.begin(); it != props.end(); ++it) (*n)->props[it.key()] = it.value();
  return d.describe((*n)->id, 0);
}

Result<Json> numberOf(const BridgeRequest& r, const std::string& key, double lo, double hi) {
  const Json* v = param(r, key);
  if (!v || !v->is_number()) return Error(key + " is required", ErrorKind::InvalidArgument);
  double x = v->get<double>();
  if (x < lo || x > hi)
    return Error(key + " must be between " + json::encode(Json(lo)) + " and " + json::encode(Json(hi)), ErrorKind::InvalidArgument);
  return Json(x);
}

}  // namespace

// set_fills and set_strokes: one solid paint replaces the list (mode replace,
// the default) or goes on top of it (mode append), on every target; the
// answer is the first target's list, with every target under `updated` when
// there are several.
Result<Json> setPaints(Document& d, const BridgeRequest& r, const std::string& list) {
  auto color = parseHexColor(paramString(r, "color"));
  if (!color) return color.error();
  std::string mode = paramString(r, "mode");
  if (!mode.empty() && mode != "replace" && mode != "append")
    return Error("mode must be replace or append, got: " + mode, ErrorKind::InvalidArgument);
  double opacity = paramNumber(r, "opacity", 1);
  if (opacity < 0 || opacity > 1) return Error("opacity must be between 0 and 1", ErrorKind::InvalidArgument);
  bool strokes = list == "strokes";
  double weight = paramNumber(r, "strokeWeight", 1);
  if (strokes && weight < 0) return Error("strokeWeight must be zero or more", ErrorKind::InvalidArgument);
  auto align = oneOf(r, "strokeAlign", {"INSIDE", "OUTSIDE", "CENTER"}, false);
  if (!align) return align.error();
  auto nodes = requireTargets(d, r);
  if (!nodes) return nodes.error();
  for (const Node* n : *nodes)
    if (n->type == "PAGE" || n->type == "DOCUMENT" || n->type == "GROUP")
      return Error("Node " + n->id + " (" + n->type + ") has no " + list, ErrorKind::InvalidArgument);
  Json paint = solidPaint(*color, opacity);
  Json updated = Json::array();
  for (Node* n : *nodes) {
    Json& paints = n->props[list];
    if (mode == "append" && paints.is_array()) paints.push_back(paint);
    else paints = Json::array({paint});
    Json out = {{"id", n->id}, {"name", n->name}, {list, paints}};
    if (strokes) {
      n->props["strokeWeight"] = weight;
      if (!align->empty()) n->props["strokeAlign"] = *align;
      out["strokeWeight"] = weight;
      out["strokeAlign"] = n->props.value("strokeAlign", "INSIDE");
    }
    updated.push_back(out);
  }
  Json answer = updated[0];
  if (updated.size() > 1) {
    answer["updated"] = updated;
    answer["count"] = updated.size();
  }
  return answer;
}

void registerModifyOps(OpRegistry& ops) {
  ops.add("set_text", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto n = requireText(d, r);
    if (!n) return n.error();
    const Json* text = param(r, "text");
    if (!text || !text->is_string()) return Error("text is required", ErrorKind::InvalidArgument);
    (*n)->props["characters"] = *text;
    fitText(**n);
    return Json{{"id", (*n)->id}, {"name", (*n)->name}, {"characters", *text}};
  });
  ops.add("set_text_properties", setTextProperties);
  ops.add("set_fills", [](Document& d, const BridgeRequest& r) { return setPaints(d, r, "fills"); });
  ops.add("set_strokes", [](Document& d, const BridgeRequest& r) { return setPaints(d, r, "strokes"); });
  ops.add("move_nodes", moveNodes);
  ops.add("resize_nodes", resizeNodes);
  ops.add("rename_node", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto n = requireTarget(d, r);
    if (!n) return n.error();
    std::string name = paramString(r, "name");
    if (name.empty()) return Error("name is required", ErrorKind::InvalidArgument);
    (*n)->name = name;
    return d.describe((*n)->id, 0);
  });
  ops.add("clone_node", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto src = requireTarget(d, r);
    if (!src) return src.error();
    std::string parentId = paramString(r, "parentId");
    if (!parentId.empty() && !d.find(parentId)) return Error(notFoundMessage(parentId), ErrorKind::NotFound);
    auto copy = cloneSubtree(d, (*src)->id, parentId);
    if (!copy) return copy.error();
    if (const Json* x = param(r, "x"); x && x->is_number()) (*copy)->props["x"] = *x;
    if (const Json* y = param(r, "y"); y && y->is_number()) (*copy)->props["y"] = *y;
    Json out = summary(d, **copy);
    out["sourceId"] = (*src)->id;
    return out;
  });
  ops.add("set_opacity", setEach("opacity", [](const BridgeRequest& r) { return numberOf(r, "opacity", 0, 1); }));
  ops.add("set_corner_radius", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    static const char* keys[] = {"cornerRadius", "topLeftRadius", "topRightRadius", "bottomLeftRadius", "bottomRightRadius"};
    Json radii = Json::object();
    for (const char* k : keys)
      if (const Json* v = param(r, k); v && v->is_number()) {
        if (v->get<double>() < 0) return Error(std::string(k) + " cannot be negative", ErrorKind::InvalidArgument);
        radii[k] = *v;
      }
    if (radii.empty()) return Error("cornerRadius or a corner radius is required", ErrorKind::InvalidArgument);
    static const std::set<std::string> cornered = {"RECTANGLE", "FRAME", "COMPONENT", "COMPONENT_SET", "INSTANCE", "SECTION",
                                                   "ELLIPSE", "POLYGON", "STAR", "VECTOR"};
    static const std::set<std::string> fourCorners = {"RECTANGLE", "FRAME", "COMPONENT", "COMPONENT_SET", "INSTANCE", "SECTION"};
    auto targets = requireTargets(d, r);
    if (!targets) return targets.error();
    bool perCorner = radii.size() > (radii.contains("cornerRadius") ? 1u : 0u);
    for (const Node* n : *targets) {
      if (!cornered.count(n->type))
        return Error("Node " + n->id + " (" + n->type + ") has no corner radius", ErrorKind::InvalidArgument);
      if (perCorner && !fourCorners.count(n->type))
        return Error("Node " + n->id + " (" + n->type + ") has one corner radius, not four; give cornerRadius",
                     ErrorKind::InvalidArgument);
    }
    return eachTarget(d, r, [&](Node& n) -> Status {
      for (auto it = radii.begin(); it != radii.end(); ++it) n.props[it.key()] = it.value();
      return {};
    });
  });
  ops.add("set_auto_layout", setAutoLayout);
  ops.add("set_layout_sizing", setLayoutSizing);
  ops.add("set_visible", setEach("visible", [](const BridgeRequest& r) -> Result<Json> {
    return Json(paramBool(r, "visible", false));
  }));
  ops.add("lock_nodes", setEach("locked", [](const BridgeRequest&) -> Result<Json> { return Json(true); }));
  ops.add("unlock_nodes", setEach("locked", [](const BridgeRequest&) -> Result<Json> { return Json(false); }));
  // Any angle is taken; the node keeps it in (-180, 180] as the design tool does.
  ops.add("rotate_nodes", setEach("rotation", [](const BridgeRequest& r) -> Result<Json> {
    auto v = numberOf(r, "rotation", -1e9, 1e9);
    if (!v) return v.error();
    double a = std::fmod(v->get<double>(), 360.0);
    if (a > 180) a -= 360;
    if (a <= -180) a += 360;
    return Json(a);
  }));
  ops.add("reorder_nodes", reorderNodes);
  ops.add("set_blend_mode", setEach("blendMode", [](const BridgeRequest& r) -> Result<Json> {
    auto mode = oneOf(r, "blendMode",
                      {"NORMAL", "MULTIPLY", "SCREEN", "OVERLAY", "DARKEN", "LIGHTEN", "COLOR_DODGE", "COLOR_BURN",
                       "HARD_LIGHT", "SOFT_LIGHT", "DIFFERENCE", "EXCLUSION", "HUE", "SATURATION", "COLOR",
                       "LUMINOSITY", "PASS_THROUGH"},
                      true);
    if (!mode) return mode.error();
    return Json(*mode);
  }));
  ops.add("set_constraints", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto h = oneOf(r, "horizontal", {"MIN", "MAX", "CENTER", "STRETCH", "SCALE"}, false);
    if (!h) return h.error();
    auto v = oneOf(r, "vertical", {"MIN", "MAX", "CENTER", "STRETCH", "SCALE"}, false);
    if (!v) return v.error();
    if (h->empty() && v->empty())
      return Error("horizontal or vertical is required (MIN, MAX, CENTER, STRETCH, or SCALE)", ErrorKind::InvalidArgument);
    auto targets = requireTargets(d, r);
    if (!targets) return targets.error();
    for (const Node* n : *targets)
      if (n->type == "GROUP" || n->type == "SECTION" || n->type == "PAGE")
        return Error("Node " + n->id + " (" + n->type + ") has no constraints", ErrorKind::InvalidArgument);
    return eachTarget(d, r, [&](Node& n) -> Status {
      Json c = n.props.value("constraints", Json{{"horizontal", "MIN"}, {"vertical", "MIN"}});
      if (!h->empty()) c["horizontal"] = *h;
      if (!v->empty()) c["vertical"] = *v;
      n.props["constraints"] = c;
      return {};
    });
  });
  ops.add("reparent_nodes", reparentNodes);
  ops.add("batch_rename_nodes", batchRename);
  ops.add("find_replace_text", findReplaceText);
}

}  // namespace vd::sim
