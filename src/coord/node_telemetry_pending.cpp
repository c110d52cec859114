// Placeholder until usage statistics land.
#include "coord/node.hpp"

namespace vd::coord {
void Node::FlushTelemetry(const ContextPtr&) {}
void Node::RunTelemetry(const ContextPtr&, std::chrono::milliseconds) {}
}  // namespace vd::coord
