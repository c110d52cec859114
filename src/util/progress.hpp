#pragma once
// Where a long call's progress goes. The MCP server gives a call that asked
// for progress a sink, carried by the call's context; whatever works on the
// call (the bridge relaying a plugin's reports, the leader's streamed /rpc
// answer, a long local step) reports through it without knowing who listens.
#include <memory>
#include <string_view>

namespace vd {

class Context;

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // A report of `percent` (0–100) with an optional text. Never blocks on the
  // listener: callers include I/O threads. A sink that speaks to an MCP
  // client drops reports that do not advance past the highest one so far.
  virtual void report(double percent, std::string_view message) = 0;
  // The highest percentage reported so far (0 before any): a later step of
  // the same call reports above it.
  virtual double reported() const = 0;
};
using ProgressSinkPtr = std::shared_ptr<ProgressSink>;

// Reports through the sink of `ctx` (or an ancestor's); nothing when there is
// none or the context has ended.
void reportProgress(const Context& ctx, double percent, std::string_view message);

}  // namespace vd
