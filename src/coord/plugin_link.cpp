/*
 * Converts bridge answers into link results and supplies both kinds of link behaviour. The base
 * PluginLink builds its text and callback forms on top of send. BridgeLink forwards each call to
 * its bridge and converts the BridgeResponse with pluginAnswer or pluginAnswerText. An error
 * string reported by the plugin becomes pluginError, a failure on the way is passed through
 * unchanged, and missing data becomes JSON null or the text "null".
 */
#include "coord/plugin_link.hpp"

#include "bridge/bridge.hpp"

namespace vd::coord {

// The checks run in order: a transport error first, then a non-empty error field, which wins even
// when data came with it, and only then missing data as null.
Result<Json> pluginAnswer(Result<bridge::BridgeResponse> response) {
  if (!response) return response.error();
  if (!response->error.empty()) return pluginError(std::move(response->error));
  if (!response->data) return Json(nullptr);
  return std::move(*response->data);
}

Result<std::string> pluginAnswerText(Result<bridge::BridgeResponse> response) {
  if (!response) return response.error();
  if (!response->error.empty()) return pluginError(std::move(response->error));
  // Text the bridge already holds (asked for with DataForm::Text) is returned as it came,
  // undecoded. Only when dataText is empty is the parsed data encoded.
  if (!response->dataText.empty()) return std::move(response->dataText);
  if (!response->data) return std::string("null");
  return json::tryEncode(*response->data);
}

// The default for links that produce only Json: send decodes the answer and it is encoded again
// here, with an encoding failure wrapped as "marshal response".
Result<std::string> PluginLink::sendText(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                                         const Json& params, const std::vector<std::string>& nodeIds) {
  auto data = send(ctx, fileId, type, params, nodeIds);
  if (!data) return data.error();
  auto text = json::tryEncode(*data);
  if (!text) return text.error().wrap("marshal response");
  return text;
}

void PluginLink::sendTextAsync(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                               const Json& params, const std::vector<std::string>& nodeIds,
                               std::function<void(Result<std::string>)> done) {
  // The default waits for sendText on the caller's thread and calls done before returning, so
  // sendsAsync stays false for such links.
  done(sendText(ctx, fileId, type, params, nodeIds));
}

BridgeLink::BridgeLink(std::shared_ptr<bridge::Bridge> bridge) : bridge_(std::move(bridge)) {}

Result<Json> BridgeLink::send(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                              const Json& params, const std::vector<std::string>& nodeIds) {
  return pluginAnswer(bridge_->send(ctx, fileId, type, params, nodeIds));
}

Result<std::string> BridgeLink::sendText(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                                         const Json& params, const std::vector<std::string>& nodeIds) {
  return pluginAnswerText(bridge_->send(ctx, fileId, type, params, nodeIds, bridge::DataForm::Text));
}

void BridgeLink::sendTextAsync(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                               const Json& params, const std::vector<std::string>& nodeIds,
                               std::function<void(Result<std::string>)> done) {
  // done is moved into the callback the bridge keeps. The response is converted wherever the
  // bridge ends the wait, so done runs on that thread and not the caller's.
  bridge_->sendAsync(
      ctx, fileId, type, params, nodeIds,
      [done = std::move(done)](Result<bridge::BridgeResponse> r) { done(pluginAnswerText(std::move(r))); },
      bridge::DataForm::Text);
}

// The context is not passed on; the bridge is asked for its file list directly.
Result<std::vector<bridge::FileInfo>> BridgeLink::files(const ContextPtr&) { return bridge_->files(); }

// The bridge keeps its own recorder, the one the node gave the leader.
void BridgeLink::flushTelemetry(const ContextPtr&, telemetry::Recorder&) { bridge_->flushTelemetry(); }

}  // namespace vd::coord
