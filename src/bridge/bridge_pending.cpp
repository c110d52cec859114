// Placeholder until the bridge lands: no plugin is ever connected.
#include "bridge/bridge.hpp"

namespace vd::bridge {
struct Bridge::Impl {};
// All four arguments are ignored and impl_ gets an empty Impl, so the object holds no connection
// state.
Bridge::Bridge(std::string, std::string, std::shared_ptr<telemetry::Recorder>, BridgeTimeouts)
    : impl_(std::make_shared<Impl>()) {}
Bridge::~Bridge() = default;
// Every call fails with the same error text, whatever the context, target, params or node ids.
Result<BridgeResponse> Bridge::Send(const ContextPtr&, const std::string&, const std::string&,
                                    const Json&, const std::vector<std::string>&) {
  return Error("plugin not connected");
}
void Bridge::SendAsync(const ContextPtr&, const std::string&, const std::string&, const Json&,
                       const std::vector<std::string>&, Completion done) {
  // The completion runs synchronously on the caller's thread, before SendAsync returns, not later
  // from some other thread.
  done(Error("plugin not connected"));
}
// With no connection there are no files, so the list is always empty.
std::vector<FileInfo> Bridge::Files() const { return {}; }
void Bridge::Close() {}
void Bridge::FlushTelemetry() {}
}  // namespace vd::bridge
