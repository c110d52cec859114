#include "sim/ops.hpp"

namespace vd::sim {

void OpRegistry::add(const std::string& type, OpHandler handler) { ops_[type] = std::move(handler); }

std::vector<std::string> OpRegistry::types() const {
  std::vector<std::string> out;
  for (const auto& [t, h] : ops_) out.push_back(t);
  return out;
}

Result<Json> OpRegistry::run(Document& doc, const bridge::BridgeRequest& request) const {
  auto it = ops_.find(request.type);
  if (it == ops_.end()) return Error("Unknown command: " + request.type, ErrorKind::Unsupported);
  try {
    return it->second(doc, request);
  } catch (const std::exception& e) {
    // A handler bug shows up as the plugin's error text, like an exception in
    // the real plugin would.
    return Error(std::string("Internal error: ") + e.what());
  }
}

OpRegistry defaultOps() {
  OpRegistry ops;
  registerDocumentOps(ops);
  registerSimulatorOps(ops);
  registerWorkflowOps(ops);
  registerPreviewOps(ops);
  // The catalogue's handlers come last: where the workflow files answer a
  // catalogue type too (pages, variables, the design context), these
  // complete ones replace those.
  registerReadOps(ops);
  registerCreateOps(ops);
  registerModifyOps(ops);
  registerStyleOps(ops);
  registerComponentOps(ops);
  registerPageOps(ops);
  registerBatchOps(ops);
  registerArrangeOps(ops);
  return ops;
}

std::string paramString(const bridge::BridgeRequest& r, const std::string& key) {
  if (!r.params.is_object()) return {};
  auto it = r.params.find(key);
  return it != r.params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double paramNumber(const bridge::BridgeRequest& r, const std::string& key, double fallback) {
  if (!r.params.is_object()) return fallback;
  auto it = r.params.find(key);
  return it != r.params.end() && it->is_number() ? it->get<double>() : fallback;
}

Result<std::string> singleTarget(const bridge::BridgeRequest& r) {
  if (!r.nodeIds.empty() && !r.nodeIds[0].empty()) return r.nodeIds[0];
  std::string id = paramString(r, "nodeId");
  if (!id.empty()) return id;
  return Error("nodeId is required", ErrorKind::InvalidArgument);
}

}  // namespace vd::sim
