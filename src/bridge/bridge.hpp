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
#include "util/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::telemetry {
class Recorder;
}

namespace vd::bridge {

struct BridgeTimeouts {
  std::chrono::milliseconds normal{60000};  // every request type but the two below
  std::chrono::milliseconds longer{120000};  // "apply_ops" and "get_document"
};

class Bridge {
 public:
  Bridge(std::string version, std::string path, std::shared_ptr<telemetry::Recorder> recorder,
         BridgeTimeouts timeouts = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  using Completion = std::function<void(Result<BridgeResponse>)>;

  // Sends one request and waits for its answer on the caller's thread (MCP
  // workers). Never call from an Asio thread: use SendAsync there.
  Result<BridgeResponse> Send(const ContextPtr& ctx, const std::string& fileId,
                              const std::string& type, const Json& params,
                              const std::vector<std::string>& nodeIds);
  // Sends and calls `done` exactly once, from whichever thread ends the
  // request (reader, timer, cancellation or Close). Does not block.
  void SendAsync(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                 const Json& params, const std::vector<std::string>& nodeIds, Completion done);

  std::vector<FileInfo> Files() const;
  void Close();
  void FlushTelemetry();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vd::bridge
