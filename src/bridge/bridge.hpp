#pragma once
// The leader's registry of plugin connections (one per design file) and the
// request/answer cycle with them. No Asio here: the WebSocket side lives in
// bridge.cpp and is reached through bridge/upgrade.hpp by the HTTP service.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/messages.hpp"
#include "bridge/transport.hpp"
#include "util/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::telemetry {
class Recorder;
}

namespace vd::bridge {

// The bridge's time limits, and the one size limit that goes with them.
struct BridgeTimeouts {
  std::chrono::milliseconds normal{60000};  // every request type but the two below
  std::chrono::milliseconds longer{120000};  // "apply_ops" and "get_document"
  // A connection that has not said a paired hello by then is closed.
  std::chrono::milliseconds hello{10000};
  // How long one request may take to go out once its write has started; a
  // write that misses it ends the connection.
  std::chrono::milliseconds requestWrite{20000};
  // Unsent bytes one connection may hold; a write beyond them fails at once
  // (the plugin has stopped reading). Above the largest /rpc body.
  size_t writeQueueBytes = size_t(128) << 20;
};

class Bridge {
 public:
  Bridge(std::string version, std::string path, std::shared_ptr<telemetry::Recorder> recorder,
         BridgeTimeouts settings = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  using Completion = std::function<void(Result<BridgeResponse>)>;

  // Sends one request and waits for its answer on the caller's thread (MCP
  // workers). Never call from an Asio thread: use SendAsync there.
  // `form` says how the answer's data comes: decoded, or as encoded text
  // written from the plugin's bytes (for a caller that only passes it on).
  Result<BridgeResponse> send(const ContextPtr& ctx, const std::string& fileId,
                              const std::string& type, const Json& params,
                              const std::vector<std::string>& nodeIds, DataForm form = DataForm::Decoded);
  // Sends and calls `done` exactly once, from whichever thread ends the
  // request (reader, timer, cancellation or Close). Does not block.
  void sendAsync(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                 const Json& params, const std::vector<std::string>& nodeIds, Completion done,
                 DataForm form = DataForm::Decoded);

  // The connections that have said a paired hello with a file identifier.
  std::vector<FileInfo> files() const;
  void close();
  void flushTelemetry();

  // Where the WebSocket side (and the bridge's fuzz harness) registers the
  // connections it accepts.
  std::shared_ptr<TransportRegistry> transports();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vd::bridge
