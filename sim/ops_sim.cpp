// Request types that exist only in the simulator, for tests and benchmarks.
#include "sim/ops.hpp"

namespace vd::sim {

void registerSimulatorOps(OpRegistry& ops) {
  // An answer of a chosen size: {"blob": "<bytes × 'A'>"} (like image data).
  ops.add("sim_blob", [](Document&, const bridge::BridgeRequest& r) -> Result<Json> {
    double bytes = paramNumber(r, "bytes", 0);
    if (bytes < 0 || bytes > 512.0 * 1024 * 1024) return Error("bytes out of range");
    return Json{{"blob", std::string(static_cast<size_t>(bytes), 'A')}};
  });
  // Echoes the request back: {"type", "nodeIds", "params"}.
  ops.add("sim_echo", [](Document&, const bridge::BridgeRequest& r) -> Result<Json> {
    return Json{{"type", r.type}, {"nodeIds", r.nodeIds}, {"params", r.params}};
  });
}

}  // namespace vd::sim
