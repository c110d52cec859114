// Usage statistics leave the process every minute through the node's link: a
// leader hands them to a plugin through its bridge, any other process posts
// them to the leader.
#include "coord/node.hpp"

namespace vd::coord {

void Node::flushTelemetry(const ContextPtr& ctx) { currentLink().first->flushTelemetry(ctx, *telemetry_); }

void Node::runTelemetry(const ContextPtr& ctx, std::chrono::milliseconds period) {
  while (!ctx->waitFor(period)) flushTelemetry(ctx);
}

}  // namespace vd::coord
