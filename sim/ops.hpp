#pragma once
// The simulator's request types. Each request type is one handler that reads
// or changes the Document and returns the answer's `data`, or an error whose
// text the plugin sends as the answer's `error`.
//
// Adding request types: write sim/ops_<area>.cpp with a function
// `void register<Area>Ops(OpRegistry&)` that calls `add` once per type,
// declare it below, and call it from defaultOps() in sim/ops.cpp.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bridge/messages.hpp"
#include "sim/document.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::sim {

using OpHandler = std::function<Result<Json>(Document&, const bridge::BridgeRequest&)>;

class OpRegistry {
 public:
  // Registers (or replaces) the handler of one request type.
  void add(const std::string& type, OpHandler handler);
  bool has(const std::string& type) const { return ops_.count(type) != 0; }
  std::vector<std::string> types() const;
  // Runs the handler; an unregistered type fails with "Unknown command: <type>".
  Result<Json> run(Document& doc, const bridge::BridgeRequest& request) const;

 private:
  std::map<std::string, OpHandler> ops_;
};

// Every request type the simulator knows.
OpRegistry defaultOps();

// Registration functions, one per file.
void registerDocumentOps(OpRegistry& ops);   // ops_document.cpp: reading and basic writing
void registerSimulatorOps(OpRegistry& ops);  // ops_sim.cpp: test helpers (sim_blob)
// The tool catalogue's request types beyond the basic ones.
void registerReadOps(OpRegistry& ops);       // ops_read.cpp: context, searches, scans, fonts
void registerCreateOps(OpRegistry& ops);     // ops_create.cpp: ellipses, images, SVG, components, sections
void registerModifyOps(OpRegistry& ops);     // ops_modify.cpp: text, geometry, order, parents, renames
void registerStyleOps(OpRegistry& ops);      // ops_style.cpp: styles, effects, variables, tokens
void registerComponentOps(OpRegistry& ops);  // ops_component.cpp: components, instances, groups, reactions
void registerPageOps(OpRegistry& ops);       // ops_page.cpp: pages and saved versions
void registerBatchOps(OpRegistry& ops);      // ops_batch.cpp: apply_ops
void registerArrangeOps(OpRegistry& ops);    // ops_arrange.cpp: arrange_frames, create_screen_state
void registerWorkflowOps(OpRegistry& ops);   // ops_workflow.cpp: versions, design plans, wireflows, rollback deletes
void registerPreviewOps(OpRegistry& ops);    // ops_preview.cpp: screenshots, PDF exports, preview sizes

// Helpers for handlers.
// The request's params[key] as a string, or "" when absent or not a string.
std::string paramString(const bridge::BridgeRequest& r, const std::string& key);
double paramNumber(const bridge::BridgeRequest& r, const std::string& key, double fallback);
// The single target: nodeIds[0], else params.nodeId; error when neither.
Result<std::string> singleTarget(const bridge::BridgeRequest& r);

}  // namespace vd::sim
