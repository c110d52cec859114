#include "coord/plugin_link.hpp"

#include "bridge/bridge.hpp"

namespace vd::coord {

Result<Json> pluginAnswer(Result<bridge::BridgeResponse> response) {
  if (!response) return response.error();
  if (!response->error.empty()) return pluginError(std::move(response->error));
  if (!response->data) return Json(nullptr);
  return std::move(*response->data);
}

BridgeLink::BridgeLink(std::shared_ptr<bridge::Bridge> bridge) : bridge_(std::move(bridge)) {}

Result<Json> BridgeLink::send(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                              const Json& params, const std::vector<std::string>& nodeIds) {
  return pluginAnswer(bridge_->send(ctx, fileId, type, params, nodeIds));
}

Result<std::vector<bridge::FileInfo>> BridgeLink::files(const ContextPtr&) { return bridge_->files(); }

// The bridge keeps its own recorder, the one the node gave the leader.
void BridgeLink::flushTelemetry(const ContextPtr&, telemetry::Recorder&) { bridge_->flushTelemetry(); }

}  // namespace vd::coord
