/*
 * Decodes the show_preview flow argument into nodes and edges, then validates it into errors
 * worded for the agent. decodeFlow reports JSON kind errors with their path. parseFlow wraps those
 * under "flow", then checks the node count, the node fields and the edge endpoints in that order,
 * stopping at the first failure. checkNodes also fills in the default kind and normalises design
 * node IDs in place. toJson writes the records back out with empty optional fields left out.
 */
#include "preview/flow.hpp"

#include <fmt/format.h>

#include <set>

#include "preview/decode.hpp"
#include "util/text.hpp"
#include "validate/validate.hpp"

namespace vd::preview {
namespace {

Result<FlowNode> decodeNode(const Json& v, const std::string& where) {
  FieldReader r(v, where);
  FlowNode n;
  // All reads are evaluated while the list is built, and the first failure in list order is
  // returned, so a value that is not an object reports the object error.
  for (Status s : {r.expectObject(), r.str("id", n.id), r.str("label", n.label),
                   r.str("nodeId", n.nodeId), r.str("kind", n.kind), r.str("note", n.note),
                   r.str("badge", n.badge)}) {
    if (!s) return s.error();
  }
  return n;
}

Result<FlowEdge> decodeEdge(const Json& v, const std::string& where) {
  FieldReader r(v, where);
  FlowEdge e;
  for (Status s : {r.expectObject(), r.str("from", e.from), r.str("to", e.to),
                   r.str("label", e.label), r.boolean("inferred", e.inferred)}) {
    if (!s) return s.error();
  }
  return e;
}

// The typed decode of the whole value; the message is the decoder's own.
Result<PreviewFlow> decodeFlow(const Json& raw) {
  FieldReader r(raw, "");
  if (auto s = r.expectObject(); !s) return s.error();
  PreviewFlow f;
  auto nodes = r.array("nodes");
  if (!nodes) return nodes.error();
  // An absent or null nodes array leaves the list empty, and parseFlow then refuses the flow.
  if (*nodes) {
    for (size_t i = 0; i < (*nodes)->size(); ++i) {
      auto n = decodeNode((**nodes)[i], r.at("nodes", i));
      if (!n) return n.error();
      f.nodes.push_back(std::move(*n));
    }
  }
  auto edges = r.array("edges");
  if (!edges) return edges.error();
  if (*edges) {
    for (size_t i = 0; i < (*edges)->size(); ++i) {
      auto e = decodeEdge((**edges)[i], r.at("edges", i));
      if (!e) return e.error();
      f.edges.push_back(std::move(*e));
    }
  }
  return f;
}

bool isFlowKind(const std::string& kind) {
  for (const auto& k : flowKinds())
    if (k.kind == kind) return true;
  return false;
}

Error refuse(std::string message) { return Error(std::move(message), ErrorKind::InvalidArgument); }

Status checkNodes(std::vector<FlowNode>& nodes) {
  std::set<std::string> seen;
  for (size_t i = 0; i < nodes.size(); ++i) {
    FlowNode& n = nodes[i];
    // Blank means empty after trimming, so " " fails. The message gives the index because there
    // may be no id to quote.
    if (text::trim(n.id).empty() || text::trim(n.label).empty())
      return refuse(fmt::format("flow node {} needs an id and a label", i));
    // Duplicates are compared as given, without trimming, so "a" and "a " count as different ids.
    if (!seen.insert(n.id).second)
      return refuse(fmt::format("flow node id {} is used twice", text::quote(n.id)));
    // An empty kind defaults to screen before the kind check, so leaving kind out never fails.
    if (n.kind.empty()) n.kind = "screen";
    if (!isFlowKind(n.kind))
      return refuse(fmt::format("flow node {}: kind must be screen, overlay, state, or external, got {}",
                                text::quote(n.id), text::quote(n.kind)));
    if (!n.nodeId.empty()) {
      // The normalised ID replaces the given one, so later steps and toJson see the normalised
      // form.
      n.nodeId = validate::normalizeNodeID(n.nodeId);
      if (!validate::isNodeID(n.nodeId))
        return refuse(fmt::format("invalid nodeId: {} \u2014 must use colon format e.g. 4029:12345", n.nodeId));
    }
  }
  return {};
}

Status checkEdges(const PreviewFlow& f) {
  std::set<std::string> ids;
  for (const auto& n : f.nodes) ids.insert(n.id);
  for (size_t i = 0; i < f.edges.size(); ++i) {
    const FlowEdge& e = f.edges[i];
    // Endpoints must match node ids exactly; self-edges and repeated edges pass this check.
    if (!ids.count(e.from) || !ids.count(e.to))
      return refuse(fmt::format("flow edge {} ({} \u2192 {}) names a node that is not in flow.nodes", i,
                                e.from, e.to));
  }
  return {};
}

bool absentOrEmptyArray(const Json& obj, const char* key) {
  auto it = obj.find(key);
  // A value that is neither null nor an array counts as present, so decoding then reports its
  // kind.
  return it == obj.end() || it->is_null() || (it->is_array() && it->empty());
}

}  // namespace

const std::vector<FlowKey>& flowKinds() {
  static const std::vector<FlowKey> kinds = {
      {"screen", "Screen"},
      {"overlay", "Sheet / overlay"},
      {"state", "State / toggle"},
      {"external", "Not on this board"},
  };
  return kinds;
}

std::vector<std::string> flowKindNames() {
  std::vector<std::string> names;
  for (const auto& k : flowKinds()) names.push_back(k.kind);
  return names;
}

bool isEmptyFlow(const Json& raw) {
  if (raw.is_null()) return true;
  // Only null and objects can be empty; a string or an array returns false here.
  return raw.is_object() && absentOrEmptyArray(raw, "nodes") && absentOrEmptyArray(raw, "edges");
}

Result<PreviewFlow> parseFlow(const Json& raw) {
  auto decoded = decodeFlow(raw);
  if (!decoded) return decoded.error().wrap("flow");
  PreviewFlow f = std::move(*decoded);
  // The size limit is checked before the node fields, so a 41-node flow is refused whatever its
  // contents.
  if (f.nodes.empty()) return refuse("flow needs at least one node");
  if (f.nodes.size() > kMaxFlowNodes)
    return refuse(fmt::format("flow has {} nodes, more than one preview holds ({}); split it into several previews",
                              f.nodes.size(), kMaxFlowNodes));
  if (auto s = checkNodes(f.nodes); !s) return s.error();
  if (auto s = checkEdges(f); !s) return s.error();
  return f;
}

OrderedJson toJson(const FlowNode& n) {
  OrderedJson j = OrderedJson::object();
  j["id"] = n.id;
  j["label"] = n.label;
  if (!n.nodeId.empty()) j["nodeId"] = n.nodeId;
  if (!n.kind.empty()) j["kind"] = n.kind;
  if (!n.note.empty()) j["note"] = n.note;
  if (!n.badge.empty()) j["badge"] = n.badge;
  return j;
}

OrderedJson toJson(const FlowEdge& e) {
  OrderedJson j = OrderedJson::object();
  j["from"] = e.from;
  j["to"] = e.to;
  if (!e.label.empty()) j["label"] = e.label;
  if (e.inferred) j["inferred"] = true;
  return j;
}

}  // namespace vd::preview
