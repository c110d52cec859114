#pragma once
// The client side of the leader's HTTP service: every non-leading process
// forwards its tool calls through it, and the election pings with it. It
// keeps its connections to the leader open between calls; one that the
// leader closed meanwhile is replaced, and a request is sent again on a new
// connection only when the leader cannot have acted on it.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bridge/messages.hpp"
#include "coord/plugin_link.hpp"
#include "util/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::telemetry {
struct TelemetryBatch;
class Recorder;
}

namespace vd::coord {

struct ConnectionPool;

class Follower : public PluginLink {
 public:
  // leaderURL: "http://127.0.0.1:21994"
  explicit Follower(std::string leaderURL);
  // Every request is limited to `requestLimit` in total (130 seconds by
  // default; tests shorten it); a call whose leader streams progress has
  // the limit start again with each report.
  Follower(std::string leaderURL, std::chrono::milliseconds requestLimit);
  ~Follower() override;

  // The leader's answer carries one error text, whether the plugin, the
  // bridge or the leader's checks refused the call: any of them comes back
  // as ErrorKind::Plugin with that text.
  Result<Json> send(const ContextPtr& ctx, const std::string& fileId, const std::string& tool,
                    const Json& params, const std::vector<std::string>& nodeIds) override;
  // As send, with the leader's data written again unescaped from its text,
  // never decoded.
  Result<std::string> sendText(const ContextPtr& ctx, const std::string& fileId, const std::string& tool,
                               const Json& params, const std::vector<std::string>& nodeIds) override;
  // kErrLegacyLeader (node.hpp) when the leader has no /files.
  Result<std::vector<bridge::FileInfo>> files(const ContextPtr& ctx) override;
  // Posts the records to the leader's /telemetry; without an answer they
  // wait for the next flush.
  void flushTelemetry(const ContextPtr& ctx, telemetry::Recorder& records) override;
  bool ping(const ContextPtr& ctx);
  Status postTelemetry(const ContextPtr& ctx, const telemetry::TelemetryBatch& batch);

  const std::string& leaderURL() const { return leaderURL_; }

 private:
  struct RpcReply;
  // POST /rpc and its log line; the answer's body, not yet decoded.
  Result<RpcReply> postRPC(const ContextPtr& ctx, const std::string& fileId, const std::string& tool,
                           const Json& params, const std::vector<std::string>& nodeIds);
  // The leader's error text, logged and returned as a plugin error.
  Error leaderError(const RpcReply& reply, std::string message) const;
  void logDone(const RpcReply& reply) const;

  std::string leaderURL_;
  std::chrono::milliseconds requestLimit_{130000};
  // Connections to the leader kept open between calls (follower.cpp).
  std::unique_ptr<ConnectionPool> pool_;
};

}  // namespace vd::coord
