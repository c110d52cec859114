// Usage statistics leave the process every minute through the node's link: a
// leader hands them to a plugin through its bridge, any other process posts
// them to the leader.
#include "coord/node.hpp"

namespace vd::coord {

void Node::FlushTelemetry(const ContextPtr& ctx) { currentLink().first->FlushTelemetry(ctx, *telemetry_); }

void Node::RunTelemetry(const ContextPtr& ctx, std::chrono::milliseconds period) {
  while (!ctx->waitFor(period)) FlushTelemetry(ctx);
}

}  // namespace vd::coord
