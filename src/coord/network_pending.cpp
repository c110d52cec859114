// Placeholders until the leader service and follower client land.
#include "bridge/bridge.hpp"
#include "coord/follower.hpp"
#include "coord/leader.hpp"
#include "coord/node.hpp"

namespace vd::coord {
// Holds only the address, port and bridge; nothing here listens or accepts connections.
struct Leader::Impl {
  std::string ip;
  int port;
  std::unique_ptr<bridge::Bridge> bridge;
};
Leader::Leader(std::string ip, int port, std::string version,
               std::shared_ptr<telemetry::Recorder> recorder)
    : impl_(new Impl{ip, port, std::make_unique<bridge::Bridge>(version, "", recorder)}) {}
Leader::~Leader() = default;
// Always returns this error, so nothing is bound or served.
Status Leader::Start() { return Error("leader service not built yet"); }
// Nothing to stop, since Start never starts anything.
void Leader::Stop() {}
bridge::Bridge& Leader::bridge() { return *impl_->bridge; }
int Leader::port() const { return impl_->port; }

Follower::Follower(std::string url) : leaderURL_(std::move(url)) {}
Follower::~Follower() = default;
// Every follower request fails with an error naming its operation; no connection to the leader is
// attempted.
Result<bridge::BridgeResponse> Follower::Send(const ContextPtr&, const std::string&, const std::string&,
                                              const Json&, const std::vector<std::string>&) {
  return Error("rpc call: follower client not built yet");
}
Result<std::vector<bridge::FileInfo>> Follower::Files(const ContextPtr&) {
  return Error("list files: follower client not built yet");
}
// Reports the leader as unreachable every time.
bool Follower::Ping(const ContextPtr&) { return false; }
// Accepts the batch and reports success without sending it.
Status Follower::PostTelemetry(const ContextPtr&, const telemetry::TelemetryBatch&) { return {}; }
}  // namespace vd::coord
