// Usage statistics leave the process every minute: a leader hands them to a
// plugin through its bridge, any other process posts them to the leader.
#include <mutex>

#include "bridge/bridge.hpp"
#include "coord/follower.hpp"
#include "coord/leader.hpp"
#include "coord/node.hpp"
#include "telemetry/recorder.hpp"
#include "telemetry/upload.hpp"

namespace vd::coord {

void Node::FlushTelemetry(const ContextPtr& ctx) {
  Role role;
  std::shared_ptr<Leader> leader;
  std::shared_ptr<Follower> follower;
  {
    std::shared_lock lk(mu_);
    role = role_;
    leader = leader_;
    follower = follower_;
  }
  if (role == Role::Leader && leader) {
    leader->bridge().FlushTelemetry();
    return;
  }
  // Without a leader to post to, the records wait for the next flush.
  if (!follower) return;
  (void)telemetry::flushUpstream(*telemetry_, [&](const telemetry::TelemetryBatch& batch) {
    return follower->PostTelemetry(ctx, batch);
  });
}

void Node::RunTelemetry(const ContextPtr& ctx, std::chrono::milliseconds period) {
  while (!ctx->waitFor(period)) FlushTelemetry(ctx);
}

}  // namespace vd::coord
