// The structural check of a create_wireflow call.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "util/text.hpp"
#include "validate/validate.hpp"
#include "validate/design_plan_validation.hpp"
#include "validate/workflow_validators.hpp"
#include "validate/wireflow.hpp"

namespace vd::validate {
namespace {

// Null and non-string values give an empty string, so callers can format messages and compare IDs
// without a type check.
std::string str(const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

bool isNonEmptyString(const Json* v) { return v && v->is_string() && !v->get_ref<const std::string&>().empty(); }

// Null or non-string values never match, so a missing enum field reports through the caller's
// "must be" message.
bool oneOf(const std::vector<std::string>& set, const Json* v) {
  return v && v->is_string() && std::find(set.begin(), set.end(), v->get<std::string>()) != set.end();
}

std::string colonFormat(const std::string& what, const std::string& value) {
  return fmt::format("{} must use colon format e.g. 4029:12345, got: {}", what, value);
}

// Numeric options of the flow frame and of each node; `prefix` names the node.
std::string checkNumbers(const Json& object, const std::string& prefix) {
  // Absent keys pass. x and y may be any number, including negative ones. Present non-numbers
  // fail, and the first failing key stops the check.
  for (const char* k : {"x", "y"}) {
    const Json* v = planField(object, k);
    if (v && !v->is_number()) return prefix + k + " must be a number";
  }
  for (const char* k : {"width", "height"}) {
    const Json* v = planField(object, k);
    // Zero is refused. With prefix "nodes[2]." and width 0 the result is "nodes[2].width must be a
    // positive number".
    if (v && !(v->is_number() && v->get<double>() > 0)) return prefix + k + " must be a positive number";
  }
  return {};
}

std::string checkFrameOptions(const Json& args) {
  const Json* planId = planField(args, "planId");
  if (isBlank(planId)) return "planId is required";
  // The ID has to pass isNodeID, which is the same check used for parentId, screenFrameId and
  // sourceActionNodeId below; a failure reports the colon-format message together with the value
  // that was received.
  if (!validate::isNodeID(str(planId))) return colonFormat("planId", str(planId));
  // A missing, non-string or blank name gives str() an empty string. A name that canonicalises to
  // nothing more than the bare "Flow/" prefix counts as absent.
  if (canonicalWireflowName(str(planField(args, "name"))) == "Flow/") return "name is required";
  // parentId is optional. It is format-checked only when it is a non-empty string, so null, "" and
  // non-string values pass without a check.
  const Json* parent = planField(args, "parentId");
  if (isNonEmptyString(parent) && !validate::isNodeID(str(parent)))
    return colonFormat("parentId", str(parent));
  // The frame reuses the node number rules with an empty prefix, so the messages read "width must
  // be a positive number".
  if (auto msg = checkNumbers(args, ""); !msg.empty()) return msg;
  // padding and gutter accept 0, unlike width and height. For example, gutter 0 passes and gutter
  // -4 fails.
  for (const char* k : {"padding", "gutter"}) {
    const Json* v = planField(args, k);
    if (v && !(v->is_number() && v->get<double>() >= 0)) return std::string(k) + " must be a non-negative number";
  }
  // Any screenScale key is refused, whatever its value, even null or false.
  if (planField(args, "screenScale"))
    return "screenScale is not supported: a wireflow connects the real screens at their own size";
  return {};
}

std::string blocksRefused(size_t i) {
  return fmt::format(
      "nodes[{}].blocks is not accepted; product-ui wireflows use only plan-registered high-fidelity screens", i);
}

// A screen node is the real, completed FRAME at its own size: nothing about it
// may be overridden here.
std::string checkScreenNode(const Json& node, size_t i) {
  // Screen nodes are checked in this order: screenFrameId presence, then its format, then blocks,
  // then the four override keys, then scale. Only the first failure is reported.
  const Json* frame = planField(node, "screenFrameId");
  if (isBlank(frame)) return fmt::format("nodes[{}].screenFrameId is required when kind=screen", i);
  if (!validate::isNodeID(str(frame)))
    return colonFormat(fmt::format("nodes[{}].screenFrameId", i), str(frame));
  if (planField(node, "blocks")) return blocksRefused(i);
  for (const char* k : {"platform", "theme", "width", "height"})
    if (planField(node, k))
      return fmt::format("nodes[{}].{} cannot override a completed screen; edit the source FRAME instead", i, k);
  if (planField(node, "scale"))
    return fmt::format("nodes[{}].scale is not supported: a wireflow uses the real screen at its own size", i);
  return {};
}

std::string checkShapeNode(const Json& node, size_t i, const std::string& kind) {
  // Shape nodes (process, decision, start, end) must not name a screen. They may carry width and
  // height, which checkNumbers has already checked.
  if (planField(node, "screenFrameId"))
    return fmt::format("nodes[{}].screenFrameId is only valid when kind=screen", i);
  if (planField(node, "blocks")) return blocksRefused(i);
  for (const char* k : {"platform", "theme"})
    if (planField(node, k)) return fmt::format("nodes[{}].{} is not valid for kind={}", i, k, kind);
  return {};
}

// Fills `kinds` with each node's kind under its trimmed ID.
std::string checkNodes(const Json& args, std::map<std::string, std::string>& kinds) {
  const Json* nodes = planField(args, "nodes");
  if (!nodes) return "nodes is required";
  if (!nodes->is_array() || nodes->empty()) return "nodes must be a non-empty array";
  // Nodes are checked in array order and the first error stops the walk. `kinds` may therefore be
  // partly filled when an error returns, but callers discard it then.
  for (size_t i = 0; i < nodes->size(); ++i) {
    const Json& node = (*nodes)[i];
    if (!node.is_object()) return fmt::format("nodes[{}] must be an object", i);
    if (isBlank(planField(node, "id"))) return fmt::format("nodes[{}].id is required", i);
    std::string id = trimmedString(planField(node, "id"));
    // Duplicates are detected after trimming, so IDs " a" and "a" collide and the second one is
    // reported.
    if (kinds.count(id)) return fmt::format("nodes[{}].id is duplicated: {}", i, id);
    const Json* kind = planField(node, "kind");
    if (!oneOf(wireflowKinds(), kind))
      return fmt::format("nodes[{}].kind must be screen, process, decision, start, or end, got: {}", i, str(kind));
    // The kind is recorded before the per-node checks. This lets the choice on the next lines
    // reuse it, and lets connections later look up the kind of their source node.
    kinds[id] = str(kind);
    if (auto msg = checkNumbers(node, fmt::format("nodes[{}].", i)); !msg.empty()) return msg;
    auto msg = kinds[id] == "screen" ? checkScreenNode(node, i) : checkShapeNode(node, i, kinds[id]);
    if (!msg.empty()) return msg;
  }
  return {};
}

std::string checkConnection(const Json& c, size_t i, const std::map<std::string, std::string>& kinds) {
  if (!c.is_object()) return fmt::format("connections[{}] must be an object", i);
  if (isBlank(planField(c, "from"))) return fmt::format("connections[{}].from is required", i);
  if (isBlank(planField(c, "to"))) return fmt::format("connections[{}].to is required", i);
  // The endpoints are trimmed exactly as node IDs were, so "from": " a " resolves to the node with
  // id "a".
  std::string from = trimmedString(planField(c, "from"));
  std::string to = trimmedString(planField(c, "to"));
  if (!kinds.count(from)) return fmt::format("connections[{}].from references unknown node: {}", i, from);
  if (!kinds.count(to)) return fmt::format("connections[{}].to references unknown node: {}", i, to);
  const Json* route = planField(c, "route");
  // route is optional. When it is present it must be one of connectorRoutes(), and a non-string
  // value fails as well.
  if (route && !oneOf(connectorRoutes(), route))
    return fmt::format("connections[{}].route must be auto, straight, elbow-h, or elbow-v", i);
  // label is mandatory even though caption is optional. caption may be absent, but it may not be
  // present and blank.
  if (isBlank(planField(c, "label"))) return fmt::format("connections[{}].label is required and must be visible", i);
  const Json* caption = planField(c, "caption");
  if (caption && isBlank(caption)) return fmt::format("connections[{}].caption must be a non-empty string", i);
  // showLabel may be omitted or set to true. false is rejected, and so is a non-boolean such as
  // "true".
  if (const Json* show = planField(c, "showLabel")) {
    if (!show->is_boolean()) return fmt::format("connections[{}].showLabel must be true or false", i);
    if (!show->get<bool>())
      return fmt::format("connections[{}].showLabel cannot be false; every wireflow connection label is visible", i);
  }
  const Json* source = planField(c, "sourceActionNodeId");
  // at() cannot throw here, because the presence of `from` in kinds was checked just above.
  // Connections that leave a screen must name both the action and the real CTA node.
  if (kinds.at(from) == "screen") {
    if (isBlank(planField(c, "actionId")))
      return fmt::format("connections[{}].actionId is required when the source node kind=screen", i);
    if (isBlank(source))
      return fmt::format("connections[{}].sourceActionNodeId is required when the source node kind=screen", i);
  }
  // For non-screen sources the field stays optional, but when it is given as a non-empty string it
  // must still be a node ID.
  if (isNonEmptyString(source) && !validate::isNodeID(str(source)))
    return colonFormat(fmt::format("connections[{}].sourceActionNodeId", i), str(source));
  return {};
}

}  // namespace

std::string validateWireflowParams(const Json& args) {
  // A static empty object lets non-object arguments flow through the same checks, so they report
  // "planId is required" rather than a type error.
  static const Json empty = Json::object();
  const Json& a = args.is_object() ? args : empty;
  // Checks run in a fixed order: frame options, then nodes, then connections. Connections need the
  // filled `kinds` map, so nodes must come first.
  if (auto msg = checkFrameOptions(a); !msg.empty()) return msg;
  std::map<std::string, std::string> kinds;
  if (auto msg = checkNodes(a, kinds); !msg.empty()) return msg;
  const Json* connections = planField(a, "connections");
  if (!connections) return "connections is required";
  // At least one connection is required, so a flow made of nodes alone is refused.
  if (!connections->is_array() || connections->empty()) return "connections must be a non-empty array";
  for (size_t i = 0; i < connections->size(); ++i)
    if (auto msg = checkConnection((*connections)[i], i, kinds); !msg.empty()) return msg;
  return {};
}

}  // namespace vd::validate
