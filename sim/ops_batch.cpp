// Batches: operations run in order under one root, each one an ordinary
// request type; `as` names what an operation created and later operations
// refer to it as "@name" wherever a node ID goes.
#include <map>

#include "sim/ops.hpp"
#include "sim/ops_common.hpp"

namespace vd::sim {

const OpRegistry& catalogueOps() {
  static const OpRegistry ops = defaultOps();
  return ops;
}

namespace {

using bridge::BridgeRequest;

bool isReference(const std::string& s) { return s.size() >= 2 && s[0] == '@'; }

// Keys whose values are node IDs (or lists of them).
bool holdsIds(const std::string& key) {
  return key.size() >= 2 && (key.ends_with("Id") || key.ends_with("Ids"));
}

class References {
 public:
  void name(const std::string& as, const std::string& id) { names_[as] = id; }
  const std::map<std::string, std::string>& names() const { return names_; }

  Result<std::string> resolve(const std::string& s) const {
    if (!isReference(s)) return s;
    auto it = names_.find(s.substr(1));
    if (it == names_.end())
      return Error("Unknown reference " + s + " (no earlier op created a node with \"as\": \"" + s.substr(1) + "\")",
                   ErrorKind::InvalidArgument);
    return it->second;
  }

  // Resolves references in every value under an ID-holding key, at any depth
  // (a reaction's destinationId included).
  Status resolveParams(Json& v, bool idContext) const {
    if (v.is_string() && idContext) {
      auto id = resolve(v.get<std::string>());
      if (!id) return id.error();
      v = *id;
    } else if (v.is_array()) {
      for (auto& e : v)
        if (auto st = resolveParams(e, idContext); !st) return st;
    } else if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it)
        if (auto st = resolveParams(it.value(), holdsIds(it.key())); !st) return st;
    }
    return {};
  }

 private:
  std::map<std::string, std::string> names_;
};

// One operation of the batch as an ordinary request.
Result<BridgeRequest> requestOf(const BridgeRequest& batch, const Json& op, size_t index, const References& refs) {
  if (!op.is_object()) return Error("must be an object", ErrorKind::InvalidArgument);
  std::string name = op.value("op", "");
  if (name.empty()) return Error("missing \"op\"", ErrorKind::InvalidArgument);
  if (name == "apply_ops") return Error("apply_ops cannot contain apply_ops", ErrorKind::InvalidArgument);
  BridgeRequest r;
  r.type = name;
  r.requestId = batch.requestId + "/" + std::to_string(index);
  if (op.contains("nodeIds") && op["nodeIds"].is_array())
    for (const auto& id : op["nodeIds"]) {
      if (!id.is_string()) continue;
      auto resolved = refs.resolve(id.get<std::string>());
      if (!resolved) return resolved.error();
      r.nodeIds.push_back(*resolved);
    }
  // The batch's own form carries targets in nodeIds; a bare nodeId (as the
  // tools take it) is accepted too.
  if (op.contains("nodeId") && op["nodeId"].is_string() && r.nodeIds.empty()) {
    auto resolved = refs.resolve(op["nodeId"].get<std::string>());
    if (!resolved) return resolved.error();
    r.nodeIds.push_back(*resolved);
  }
  Json params = op.contains("params") && op["params"].is_object() ? op["params"] : Json::object();
  for (auto it = op.begin(); it != op.end(); ++it)
    if (it.key() != "op" && it.key() != "as" && it.key() != "params" && it.key() != "nodeIds" && it.key() != "nodeId")
      params[it.key()] = it.value();
  if (auto st = refs.resolveParams(params, false); !st) return st.error();
  r.params = std::move(params);
  return r;
}

Result<Json> applyOps(Document& d, const BridgeRequest& r) {
  std::string root = paramString(r, "parentId");
  if (root.empty()) return Error("parentId is required", ErrorKind::InvalidArgument);
  if (!d.find(root)) return Error(notFoundMessage(root), ErrorKind::NotFound);
  const Json* ops = param(r, "ops");
  if (!ops || !ops->is_array() || ops->empty()) return Error("ops is required and must not be empty", ErrorKind::InvalidArgument);
  bool keepGoing = paramBool(r, "continueOnError", false);

  References refs;
  Json created = Json::array(), results = Json::array(), errors = Json::array();
  size_t applied = 0;
  for (size_t i = 0; i < ops->size(); ++i) {
    const Json& op = (*ops)[i];
    std::string name = op.is_object() ? op.value("op", "") : "";
    auto sub = requestOf(r, op, i, refs);
    Result<Json> out = sub ? catalogueOps().run(d, *sub) : Result<Json>(sub.error());
    if (!out) {
      created.push_back(nullptr);
      results.push_back(nullptr);
      errors.push_back({{"index", i}, {"op", name}, {"error", out.error().message()}});
      if (!keepGoing) break;
      continue;
    }
    ++applied;
    std::string id = out->is_object() && out->contains("id") && (*out)["id"].is_string() ? (*out)["id"].get<std::string>() : "";
    // Only creating operations report an ID; a read or a change reports null.
    bool creates = name.starts_with("create_") || name == "import_svg" || name == "import_image" || name == "clone_node" ||
                   name == "add_page";
    if (creates && name != "create_component" && !id.empty()) {
      created.push_back(id);
      std::string as = op.value("as", "");
      if (!as.empty()) refs.name(as, id);
    } else {
      created.push_back(nullptr);
      // A component made from a frame keeps the frame's ID, which `as` may name.
      std::string as = op.value("as", "");
      if (!as.empty() && !id.empty()) refs.name(as, id);
    }
    results.push_back(*out);
  }
  Json out = {{"parentId", root}, {"created", created}, {"results", results}, {"applied", applied},
              {"total", ops->size()}, {"names", refs.names()}, {"ok", errors.empty()}};
  if (!errors.empty()) {
    const Json& first = errors[0];
    out["failedIndex"] = first["index"];
    out["error"] = "ops[" + std::to_string(first["index"].get<size_t>()) + "] (" + first["op"].get<std::string>() +
                   ") failed: " + first["error"].get<std::string>();
    out["errors"] = errors;
  }
  return out;
}

}  // namespace

void registerBatchOps(OpRegistry& ops) { ops.add("apply_ops", applyOps); }

}  // namespace vd::sim
