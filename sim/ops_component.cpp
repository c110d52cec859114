// Components, variants, instances and groups; prototype reactions; the
// listing of local components.
#include <algorithm>
#include <set>

#include "sim/ops.hpp"
#include "sim/ops_common.hpp"

namespace vd::sim {

namespace {

using bridge::BridgeRequest;

// Returns the node as soon as its type matches one of the allowed types. Otherwise the error joins
// the allowed types with " or ", as in "not a COMPONENT or COMPONENT_SET".
Result<Node*> requireType(Document& d, const std::string& id, std::initializer_list<const char*> types) {
  auto n = d.require(id);
  if (!n) return n.error();
  std::string list;
  for (const char* t : types) {
    if ((*n)->type == t) return n;
    list += (list.empty() ? "" : " or ") + std::string(t);
  }
  return Error("Node " + id + " is a " + (*n)->type + ", not a " + list, ErrorKind::InvalidArgument);
}

// "State=Hover, Size=Large" → {State: Hover, Size: Large}; a name without
// "=" is the value of "Property 1".
Json variantPropsOf(const std::string& name) {
  Json out = Json::object();
  size_t start = 0;
  // Splits on commas and takes key and value around the first "=" of each part, with spaces
  // trimmed. "State=Hover, Size=Large" gives {State: Hover, Size: Large}. Parts without "=" are
  // dropped.
  while (start <= name.size()) {
    size_t end = name.find(',', start);
    std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto trim = [](std::string s) {
      // A part made only of spaces becomes empty: both finds return npos, so the first erase
      // clears the string and the second erases from 0.
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    if (auto eq = part.find('='); eq != std::string::npos) out[trim(part.substr(0, eq))] = trim(part.substr(eq + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Only when no part had "=" does the whole name become the value, so "Primary" gives {"Property
  // 1": "Primary"}.
  if (out.empty()) out["Property 1"] = name;
  return out;
}

// Collects, for each axis, its distinct values in child order. Two variants "State=Default" and
// "State=Hover" give {State: {values: [Default, Hover]}}. Every child ID is assumed to resolve.
Json variantGroups(const Document& d, const Node& set) {
  Json groups = Json::object();
  for (const auto& c : set.children) {
    const Node* v = d.find(c);
    if (v->type != "COMPONENT") continue;
    Json props = variantPropsOf(v->name);
    for (auto it = props.begin(); it != props.end(); ++it) {
      Json& values = groups[it.key()]["values"];
      if (!values.is_array()) values = Json::array();
      if (std::find(values.begin(), values.end(), it.value()) == values.end()) values.push_back(it.value());
    }
  }
  return groups;
}

// The variant of a set whose axes match every requested value, keeping the
// base's values on the other axes when such a variant exists; the first
// variant when nothing is requested.
Result<const Node*> pickVariant(const Document& d, const Node& set, const Json& wanted, const Json& base) {
  // The first pass also requires the base's values on the axes that wanted leaves out; the second
  // pass drops that rule. Take base {State: Default, Size: Large} and wanted {Size: Small}. The
  // first pass looks for State=Default, Size=Small; if none exists, the second pass takes the
  // first variant with Size=Small. With both empty, the first COMPONENT child wins.
  for (bool keepBase : {true, false}) {
    for (const auto& c : set.children) {
      const Node* v = d.find(c);
      if (v->type != "COMPONENT") continue;
      Json props = variantPropsOf(v->name);
      bool ok = true;
      for (auto it = base.begin(); keepBase && it != base.end() && ok; ++it)
        if (!wanted.contains(it.key())) ok = props.value(it.key(), Json()) == it.value();
      for (auto it = wanted.begin(); it != wanted.end() && ok; ++it) ok = props.value(it.key(), Json()) == it.value();
      if (ok) return v;
    }
  }
  std::string text;
  for (auto it = wanted.begin(); it != wanted.end(); ++it)
    text += (text.empty() ? "" : ", ") + it.key() + "=" + (it->is_string() ? it->get<std::string>() : it->dump());
  return Error("No variant of " + set.name + " matches " + text, ErrorKind::NotFound);
}

// Component properties must be ones the component defines.
Status checkComponentProperties(const Document& d, const Node& comp, const Json& given) {
  const Node* owner = &comp;
  // A variant takes its definitions from its set; a standalone component uses its own.
  if (const Node* p = d.find(comp.parentId); p && p->type == "COMPONENT_SET") owner = p;
  // Only the names are checked, not the values. A component with no definitions rejects any given
  // property.
  Json defs = owner->props.value("componentPropertyDefinitions", Json::object());
  for (auto it = given.begin(); it != given.end(); ++it)
    if (!defs.contains(it.key()))
      return Error("Component property \"" + it.key() + "\" does not exist on " + owner->name, ErrorKind::InvalidArgument);
  return {};
}

// Replaces the instance's children with a fresh copy of the component's.
Status rebuildInstance(Document& d, Node& inst, const Node& comp) {
  // Iterates over a copy because each remove edits the instance's child list.
  std::vector<std::string> old = inst.children;
  for (const auto& c : old)
    if (auto st = d.remove(c); !st) return st;
  // Iterates over a copy because cloneSubtree creates nodes while the loop runs.
  std::vector<std::string> kids = comp.children;
  for (const auto& c : kids)
    if (auto copy = cloneSubtree(d, c, inst.id); !copy) return copy.error();
  inst.props["mainComponentId"] = comp.id;
  if (const Node* p = d.find(comp.parentId); p && p->type == "COMPONENT_SET") inst.props["variantProperties"] = variantPropsOf(comp.name);
  return {};
}

Json objectParam(const BridgeRequest& r, const std::string& key) {
  const Json* v = param(r, key);
  // A missing or non-object value becomes an empty object, which callers read as "nothing given".
  return v && v->is_object() ? *v : Json::object();
}

Result<Json> createInstance(Document& d, const BridgeRequest& r) {
  std::string componentId = paramString(r, "componentId");
  if (componentId.empty()) return Error("componentId is required", ErrorKind::InvalidArgument);
  auto found = requireType(d, componentId, {"COMPONENT", "COMPONENT_SET"});
  if (!found) return found.error();
  const Node* comp = *found;
  Json variants = objectParam(r, "variantProperties");
  const Node* set = d.find(comp->parentId);
  // set stays non-null only when the component is a variant inside a COMPONENT_SET.
  if (set && set->type != "COMPONENT_SET") set = nullptr;
  // When a set is given directly, the variant is picked from the wanted values alone, and empty
  // values pick the first variant.
  if (comp->type == "COMPONENT_SET") {
    auto v = pickVariant(d, *comp, variants, Json::object());
    if (!v) return v.error();
    set = comp;
    comp = *v;
  } else if (set && !variants.empty()) {
    // A variant given with variantProperties stands for its set: the other axes keep its values.
    auto v = pickVariant(d, *set, variants, variantPropsOf(comp->name));
    if (!v) return v.error();
    comp = *v;
  } else if (!variants.empty()) {
    return Error("variantProperties need a COMPONENT_SET or one of its variants; " + comp->id + " has no variants",
                 ErrorKind::InvalidArgument);
  }
  Json props = objectParam(r, "componentProperties");
  // Checked against the variant finally chosen, whose definitions live on its set.
  if (auto st = checkComponentProperties(d, *comp, props); !st) return st.error();

  std::string parentId = paramString(r, "parentId");
  // Without parentId the instance goes on the current page.
  if (parentId.empty()) parentId = d.currentPage();
  auto parent = d.require(parentId);
  if (!parent) return parent.error();
  // The instance copies the component's properties except its key, definitions and description. x
  // and y override them only when they are numbers.
  Json base = comp->props;
  for (const char* k : {"key", "componentPropertyDefinitions", "description"}) base.erase(k);
  if (const Json* x = param(r, "x"); x && x->is_number()) base["x"] = *x;
  if (const Json* y = param(r, "y"); y && y->is_number()) base["y"] = *y;
  base["componentProperties"] = props;
  // An instance of a variant is named after its set, as in Figma.
  std::string name = paramString(r, "name");
  // An explicit name wins; otherwise a variant's instance takes its set's name and a plain
  // component's instance takes the component's name.
  if (name.empty()) name = set ? set->name : comp->name;
  auto inst = d.create("INSTANCE", parentId, name, base);
  if (!inst) return inst.error();
  std::string instId = (*inst)->id;
  if (auto st = rebuildInstance(d, **inst, *comp); !st) return st.error();
  // Looked up again by ID because rebuildInstance created nodes after inst was obtained.
  Node* made = d.find(instId);
  Json out = summary(d, *made);
  out["mainComponentId"] = comp->id;
  if (made->props.contains("variantProperties")) out["variantProperties"] = made->props["variantProperties"];
  return out;
}

Result<Json> setInstanceProperties(Document& d, const BridgeRequest& r) {
  auto t = requireTarget(d, r);
  if (!t) return t.error();
  auto inst = requireType(d, (*t)->id, {"INSTANCE"});
  if (!inst) return inst.error();
  Node& node = **inst;
  // An instance without mainComponentId looks up "" and ends in the missing-component error.
  const Node* comp = d.find(node.props.value("mainComponentId", ""));
  if (!comp) return Error("The main component of " + node.id + " is missing", ErrorKind::NotFound);
  Json variants = objectParam(r, "variantProperties");
  Json props = objectParam(r, "componentProperties");
  if (variants.empty() && props.empty())
    return Error("variantProperties or componentProperties is required", ErrorKind::InvalidArgument);
  if (!variants.empty()) {
    const Node* set = d.find(comp->parentId);
    if (!set || set->type != "COMPONENT_SET")
      return Error("Instance " + node.id + " has no variants to change", ErrorKind::InvalidArgument);
    // The instance's current variantProperties serve as the base, so a change to one axis keeps
    // the others where a matching variant exists.
    auto v = pickVariant(d, *set, variants, node.props.value("variantProperties", Json::object()));
    if (!v) return v.error();
    // Children are rebuilt only when another variant is chosen, so edits to the existing children
    // survive when the pick is unchanged.
    if (*v != comp)
      if (auto st = rebuildInstance(d, node, **v); !st) return st.error();
    comp = *v;
  }
  if (auto st = checkComponentProperties(d, *comp, props); !st) return st.error();
  // Given properties are merged key by key into the existing componentProperties; keys not given
  // keep their values.
  for (auto it = props.begin(); it != props.end(); ++it) node.props["componentProperties"][it.key()] = it.value();
  Json out = summary(d, node);
  out["mainComponentId"] = comp->id;
  out["variantProperties"] = node.props.value("variantProperties", Json::object());
  out["componentProperties"] = node.props.value("componentProperties", Json::object());
  return out;
}

Result<Json> combineAsVariants(Document& d, const BridgeRequest& r) {
  // Only r.nodeIds counts here; a bare params.nodeId is not considered.
  if (r.nodeIds.size() < 2) return Error("combine_as_variants needs at least 2 components", ErrorKind::InvalidArgument);
  std::set<std::string> seen;
  for (const auto& id : r.nodeIds) {
    auto c = requireType(d, id, {"COMPONENT"});
    if (!c) return c.error();
    // Every ID is type-checked and duplicates are rejected before the set is created, so these
    // failures leave the document unchanged.
    if (!seen.insert(id).second) return Error("Component " + id + " is listed twice", ErrorKind::InvalidArgument);
  }
  const Node* first = d.find(r.nodeIds[0]);
  std::string parentId = paramString(r, "parentId").empty() ? first->parentId : paramString(r, "parentId");
  if (!d.find(parentId)) return Error(notFoundMessage(parentId), ErrorKind::NotFound);
  std::string name = paramString(r, "name");
  // The default set name is the first component's name up to its first "=", so "State=Default"
  // gives "State". A name without "=" is used whole.
  auto set = d.create("COMPONENT_SET", parentId, name.empty() ? first->name.substr(0, first->name.find('=')) : name,
                      {{"x", num(*first, "x", 0)}, {"y", num(*first, "y", 0)}, {"componentPropertyDefinitions", Json::object()}});
  if (!set) return set.error();
  std::string setId = (*set)->id;
  // Variants stack at x 0 with a 20-unit gap, and a missing height counts as 100. With heights 40
  // and 60, the variants sit at y 0 and 60, y ends at 140, and the set is 120 high.
  double y = 0, width = 0;
  for (const auto& id : r.nodeIds) {
    if (auto st = reparent(d, id, setId); !st) return st.error();
    Node* c = d.find(id);
    // Variants stack inside the set; their names become axis=value pairs.
    if (c->name.find('=') == std::string::npos) c->name = "Property 1=" + c->name;
    c->props["x"] = 0;
    c->props["y"] = y;
    y += num(*c, "height", 100) + 20;
    width = std::max(width, num(*c, "width", 100));
  }
  Node* s = d.find(setId);
  s->props["width"] = width;
  // Removes the gap added after the last variant.
  s->props["height"] = y > 0 ? y - 20 : 0;
  Json out = summary(d, *s);
  out["variantGroupProperties"] = variantGroups(d, *s);
  out["variantIds"] = r.nodeIds;
  return out;
}

Result<Json> groupNodes(Document& d, const BridgeRequest& r) {
  if (r.nodeIds.size() < 2) return Error("group_nodes needs at least 2 nodes", ErrorKind::InvalidArgument);
  auto nodes = requireTargets(d, r);
  if (!nodes) return nodes.error();
  std::string parentId = (*nodes)[0]->parentId;
  // Builds the bounding box in the shared parent's coordinates, with missing width and height
  // counting as 100.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (Node* n : *nodes) {
    if (n->parentId != parentId) return Error("All nodes must share the same parent", ErrorKind::InvalidArgument);
    if (n->type == "PAGE" || n->type == "DOCUMENT") return Error("Cannot group a " + n->type, ErrorKind::InvalidArgument);
    x0 = std::min(x0, num(*n, "x", 0)), y0 = std::min(y0, num(*n, "y", 0));
    x1 = std::max(x1, num(*n, "x", 0) + num(*n, "width", 100)), y1 = std::max(y1, num(*n, "y", 0) + num(*n, "height", 100));
  }
  std::string name = paramString(r, "name");
  auto group = d.create("GROUP", parentId, name.empty() ? "Group" : name,
                        {{"x", x0}, {"y", y0}, {"width", x1 - x0}, {"height", y1 - y0}});
  if (!group) return group.error();
  std::string gid = (*group)->id;
  for (Node* n : *nodes) {
    if (auto st = reparent(d, n->id, gid); !st) return st.error();
    // Children are shifted to coordinates relative to the group, so they stay in place visually. A
    // node at x 50 in a box starting at x 30 moves to x 20.
    n->props["x"] = num(*n, "x", 0) - x0;
    n->props["y"] = num(*n, "y", 0) - y0;
  }
  Json out = summary(d, *d.find(gid));
  out["children"] = r.nodeIds;
  return out;
}

Result<Json> ungroupNodes(Document& d, const BridgeRequest& r) {
  auto nodes = requireTargets(d, r);
  if (!nodes) return nodes.error();
  // Every target is checked before any is changed, so one non-group leaves all of them untouched.
  for (Node* n : *nodes)
    if (n->type != "GROUP") return Error("Node " + n->id + " is a " + n->type + ", not a GROUP", ErrorKind::InvalidArgument);
  Json out = Json::array();
  for (Node* g : *nodes) {
    std::string gid = g->id, parentId = g->parentId;
    double gx = num(*g, "x", 0), gy = num(*g, "y", 0);
    auto& siblings = d.find(parentId)->children;
    // Children are inserted from the group's own index upward, keeping their order and taking the
    // group's place in the stacking order.
    int at = static_cast<int>(std::find(siblings.begin(), siblings.end(), gid) - siblings.begin());
    std::vector<std::string> kids = g->children;
    for (const auto& c : kids) {
      if (auto st = reparent(d, c, parentId, at++); !st) return st.error();
      Node* k = d.find(c);
      // Adds the group's offset back, turning the child's coordinates into the parent's.
      k->props["x"] = num(*k, "x", 0) + gx;
      k->props["y"] = num(*k, "y", 0) + gy;
    }
    // The group is removed only after its children have moved out, so the remove leaves them in
    // place.
    if (auto st = d.remove(gid); !st) return st.error();
    out.push_back({{"groupId", gid}, {"children", kids}});
  }
  return Json{{"ungrouped", out}};
}

Result<Json> swapComponent(Document& d, const BridgeRequest& r) {
  auto t = requireTarget(d, r);
  if (!t) return t.error();
  auto inst = requireType(d, (*t)->id, {"INSTANCE"});
  if (!inst) return inst.error();
  std::string componentId = paramString(r, "componentId");
  if (componentId.empty()) return Error("componentId is required", ErrorKind::InvalidArgument);
  // Only a single COMPONENT is accepted, not a set. The old componentProperties are cleared, not
  // checked against the new component.
  auto comp = requireType(d, componentId, {"COMPONENT"});
  if (!comp) return comp.error();
  if (auto st = rebuildInstance(d, **inst, **comp); !st) return st.error();
  (*inst)->props["componentProperties"] = Json::object();
  Json out = summary(d, **inst);
  out["mainComponentId"] = componentId;
  return out;
}

Result<Json> detachInstances(Document& d, const BridgeRequest& r) {
  auto nodes = requireTargets(d, r);
  if (!nodes) return nodes.error();
  for (Node* n : *nodes)
    if (n->type != "INSTANCE") return Error("Node " + n->id + " is a " + n->type + ", not an INSTANCE", ErrorKind::InvalidArgument);
  Json out = Json::array();
  for (Node* n : *nodes) {
    // The node keeps its ID, properties and children; only its type and its links to a component
    // change.
    n->type = "FRAME";
    for (const char* k : {"mainComponentId", "componentProperties", "variantProperties"}) n->props.erase(k);
    out.push_back(summary(d, *n));
  }
  return Json{{"detached", out}};
}

// ---- Reactions ------------------------------------------------------------

const std::set<std::string> kTriggers = {"ON_CLICK", "ON_HOVER", "ON_PRESS", "ON_DRAG", "AFTER_TIMEOUT",
                                         "MOUSE_ENTER", "MOUSE_LEAVE", "MOUSE_UP", "MOUSE_DOWN"};
const std::set<std::string> kActions = {"NODE", "BACK", "CLOSE", "URL", "CONDITIONAL", "SET_VARIABLE",
                                        "SET_VARIABLE_MODE", "UPDATE_MEDIA_RUNTIME"};
// The navigation value is checked only for NODE actions.
const std::set<std::string> kNavigations = {"NAVIGATE", "OVERLAY", "SCROLL_TO", "SWAP", "CHANGE_TO"};

// Returns the reaction reduced to its trigger and actions, so any other keys are dropped. A single
// "action" is accepted and wrapped in a one-element array.
Result<Json> reactionOf(const Document& d, const Json& in, size_t i) {
  std::string at = "reactions[" + std::to_string(i) + "]";
  if (!in.is_object()) return Error(at + " must be an object", ErrorKind::InvalidArgument);
  Json trigger = in.value("trigger", Json());
  if (!trigger.is_object() || !trigger.contains("type") || !kTriggers.count(trigger.value("type", "")))
    return Error(at + ".trigger.type must be a known trigger", ErrorKind::InvalidArgument);
  // AFTER_TIMEOUT needs a numeric timeout; other triggers ignore it.
  if (trigger["type"] == "AFTER_TIMEOUT" && !trigger.value("timeout", Json()).is_number())
    return Error(at + ".trigger.timeout is required for AFTER_TIMEOUT", ErrorKind::InvalidArgument);
  Json actions = in.contains("actions") ? in["actions"] : in.contains("action") ? Json::array({in["action"]}) : Json();
  if (!actions.is_array() || actions.empty()) return Error(at + ".actions must be a non-empty array", ErrorKind::InvalidArgument);
  for (size_t k = 0; k < actions.size(); ++k) {
    const Json& a = actions[k];
    std::string where = at + ".actions[" + std::to_string(k) + "]";
    if (!a.is_object() || !kActions.count(a.value("type", "")))
      return Error(where + ".type must be a known action type", ErrorKind::InvalidArgument);
    if (a["type"] == "NODE") {
      std::string dest = a.value("destinationId", "");
      // The destination must already exist. An absent navigation counts as NAVIGATE.
      if (!d.find(dest)) return Error(notFoundMessage(dest), ErrorKind::NotFound);
      if (!kNavigations.count(a.value("navigation", "NAVIGATE")))
        return Error(where + ".navigation must be NAVIGATE, OVERLAY, SCROLL_TO, SWAP or CHANGE_TO", ErrorKind::InvalidArgument);
    }
    // URL actions need a non-empty url. Other action types are checked only by their type.
    if (a["type"] == "URL" && a.value("url", "").empty()) return Error(where + ".url is required", ErrorKind::InvalidArgument);
  }
  return Json{{"trigger", trigger}, {"actions", actions}};
}

Result<Json> setReactions(Document& d, const BridgeRequest& r) {
  auto n = requireTarget(d, r);
  if (!n) return n.error();
  const Json* list = param(r, "reactions");
  if (!list || !list->is_array()) return Error("reactions must be an array", ErrorKind::InvalidArgument);
  std::string mode = paramString(r, "mode").empty() ? "replace" : paramString(r, "mode");
  if (mode != "replace" && mode != "append") return Error("mode must be replace or append, got: " + mode, ErrorKind::InvalidArgument);
  // append starts from the node's existing reactions and replace starts empty. Nothing is written
  // until every entry is valid, so one bad entry leaves the node unchanged.
  Json reactions = mode == "append" ? (*n)->props.value("reactions", Json::array()) : Json::array();
  for (size_t i = 0; i < list->size(); ++i) {
    auto one = reactionOf(d, (*list)[i], i);
    if (!one) return one.error();
    reactions.push_back(*one);
  }
  (*n)->props["reactions"] = reactions;
  return Json{{"nodeId", (*n)->id}, {"reactions", reactions}, {"count", reactions.size()}};
}

Result<Json> removeReactions(Document& d, const BridgeRequest& r) {
  auto n = requireTarget(d, r);
  if (!n) return n.error();
  Json reactions = (*n)->props.value("reactions", Json::array());
  const Json* indices = param(r, "indices");
  size_t before = reactions.size();
  // No indices, or an empty list, clears every reaction.
  if (!indices || !indices->is_array() || indices->empty()) {
    reactions = Json::array();
  } else {
    // Erasing in descending order keeps the indices still to be removed valid, and the set merges
    // duplicates. On three reactions, [0, 2] erases 2 and then 0. [1, 1] removes just one, and 1.5
    // is truncated to 1.
    std::set<size_t, std::greater<>> drop;
    for (const auto& i : *indices) {
      if (!i.is_number() || i.get<double>() < 0 || i.get<double>() >= static_cast<double>(before))
        return Error("Reaction index " + i.dump() + " out of range (node has " + std::to_string(before) + " reactions)",
                     ErrorKind::InvalidArgument);
      drop.insert(static_cast<size_t>(i.get<double>()));
    }
    for (size_t i : drop) reactions.erase(reactions.begin() + static_cast<long>(i));
  }
  (*n)->props["reactions"] = reactions;
  // removed counts the reactions actually erased, after duplicates were merged.
  return Json{{"nodeId", (*n)->id}, {"removed", before - reactions.size()}, {"reactions", reactions}};
}

// Adds page and component details to the summary. A set also gets its axes and a list of its
// variants with their parsed properties.
Json componentRecord(const Document& d, const Node& n, const Node& page) {
  Json j = summary(d, n);
  j["pageId"] = page.id;
  j["pageName"] = page.name;
  j["description"] = n.props.value("description", "");
  j["componentPropertyDefinitions"] = n.props.value("componentPropertyDefinitions", Json::object());
  if (n.type == "COMPONENT_SET") {
    j["variantGroupProperties"] = variantGroups(d, n);
    Json variants = Json::array();
    for (const auto& c : n.children) {
      const Node* v = d.find(c);
      if (v->type == "COMPONENT") variants.push_back({{"id", v->id}, {"name", v->name}, {"variantProperties", variantPropsOf(v->name)}});
    }
    j["variants"] = variants;
  }
  return j;
}

}  // namespace

void registerComponentOps(OpRegistry& ops) {
  // Walks each page in document order and lists sets and standalone components. A variant appears
  // only in its set's variants list, not as its own entry.
  ops.add("get_local_components", [](Document& d, const BridgeRequest&) -> Result<Json> {
    Json out = Json::array();
    for (const auto& pageId : d.pages()) {
      const Node& page = *d.find(pageId);
      walk(d, pageId, [&](const Node& n) {
        const Node* parent = d.find(n.parentId);
        bool variant = parent && parent->type == "COMPONENT_SET";
        if (n.type == "COMPONENT_SET" || (n.type == "COMPONENT" && !variant)) out.push_back(componentRecord(d, n, page));
      });
    }
    return Json{{"components", out}, {"count", out.size()}};
  });
  ops.add("group_nodes", groupNodes);
  ops.add("ungroup_nodes", ungroupNodes);
  ops.add("create_instance", createInstance);
  ops.add("set_instance_properties", setInstanceProperties);
  ops.add("combine_as_variants", combineAsVariants);
  ops.add("swap_component", swapComponent);
  ops.add("detach_instance", detachInstances);
  ops.add("set_reactions", setReactions);
  ops.add("remove_reactions", removeReactions);
}

}  // namespace vd::sim
