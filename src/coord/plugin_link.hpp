#pragma once
// Where a node's plugin requests go. A leading process reaches the plugins
// through its own bridge; any other process reaches them through the
// leader's /rpc (the follower client). The node holds one link and swaps it
// when its role changes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/messages.hpp"
#include "util/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::bridge {
class Bridge;
}
namespace vd::telemetry {
class Recorder;
}

namespace vd::coord {

// A plugin's failure: ErrorKind::Plugin with the plugin's message unchanged.
inline Error pluginError(std::string message) { return Error(std::move(message), ErrorKind::Plugin); }

class PluginLink {
 public:
  virtual ~PluginLink() = default;
  // The plugin's data (null when it sent none), or an error: a failure the
  // plugin reported has ErrorKind::Plugin, one on the way to it another kind.
  virtual Result<Json> send(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                            const Json& params, const std::vector<std::string>& nodeIds) = 0;
  // As send, with the data as the JSON encoder writes it (unescaped; "null"
  // when the plugin sent none), for callers that only pass it on. A link
  // that holds the plugin's text writes it without decoding it.
  virtual Result<std::string> sendText(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                                       const Json& params, const std::vector<std::string>& nodeIds);
  // True when sendTextAsync and files neither block nor wait: the link
  // hands the request on and a thread of its own delivers the answer.
  virtual bool sendsAsync() const { return false; }
  // As sendText, with the answer given to `done` exactly once instead of
  // returned. It waits for the answer here unless sendsAsync().
  virtual void sendTextAsync(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                             const Json& params, const std::vector<std::string>& nodeIds,
                             std::function<void(Result<std::string>)> done);
  virtual Result<std::vector<bridge::FileInfo>> files(const ContextPtr& ctx) = 0;
  // Hands the usage statistics in `records` onward. A link with nowhere to
  // send them leaves them for the next flush.
  virtual void flushTelemetry(const ContextPtr& /*ctx*/, telemetry::Recorder& /*records*/) {}
};

// A bridge answer as a link returns it: the error field becomes pluginError.
Result<Json> pluginAnswer(Result<bridge::BridgeResponse> response);
// The same answer with its data as the encoder writes it (see sendText).
Result<std::string> pluginAnswerText(Result<bridge::BridgeResponse> response);

// The leading process's link: its bridge to the connected plugins.
class BridgeLink : public PluginLink {
 public:
  explicit BridgeLink(std::shared_ptr<bridge::Bridge> bridge);

  Result<Json> send(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                    const Json& params, const std::vector<std::string>& nodeIds) override;
  Result<std::string> sendText(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                               const Json& params, const std::vector<std::string>& nodeIds) override;
  bool sendsAsync() const override { return true; }
  void sendTextAsync(const ContextPtr& ctx, const std::string& fileId, const std::string& type, const Json& params,
                     const std::vector<std::string>& nodeIds,
                     std::function<void(Result<std::string>)> done) override;
  Result<std::vector<bridge::FileInfo>> files(const ContextPtr& ctx) override;
  // The bridge gives the records to a plugin that accepts them.
  void flushTelemetry(const ContextPtr& ctx, telemetry::Recorder& records) override;

 private:
  std::shared_ptr<bridge::Bridge> bridge_;
};

}  // namespace vd::coord
