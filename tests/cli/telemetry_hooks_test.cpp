// The MCP hooks that feed the usage statistics: durations by JSON-RPC id,
// the client's name, failures and unknown tools.
#include "cli/telemetry_hooks.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "support/manual_clock.hpp"

using namespace vd;
using namespace vd::telemetry;
using namespace std::chrono;

namespace {

using vd::testing::ManualClock;

// The id is a Json so tests can use a number and a string that print alike as two different ids.
mcp::ToolRequest call(std::string name, Json args, Json id) {
  mcp::ToolRequest r;
  r.name = std::move(name);
  r.arguments = std::move(args);
  r.id = std::move(id);
  return r;
}

// Runs one tool call through the hooks, taking `ms` milliseconds.
void runCall(mcp::Hooks& h, ManualClock& clock, const mcp::ToolRequest& req, int64_t ms,
             const mcp::ToolResult& result) {
  // before and after use the same id, which is how the hooks pair a call's start time with its
  // end.
  h.beforeToolCall(Context::background(), req.id, req);
  clock.advance(ms);
  h.afterToolCall(Context::background(), req.id, req, result);
}

}  // namespace

// Two calls of the same tool from the same client fold into one row whose totalMs sums the
// durations and whose maxMs keeps the longest.
TEST(RecorderHooks, AggregatesCallsOfOneToolAndClient) {
  ManualClock clock;
  Recorder rec("1.9.0", clock.fn());
  auto h = cli::telemetryHooks(rec);
  // Later rows take their client name from clientInfo.name in the initialize result.
  h.afterInitialize(Json(0), Json{{"clientInfo", {{"name", "claude-code"}, {"version", "2"}}}});
  // Interleaved ids: durations are keyed by the JSON-RPC id.
  auto a = call("get_node", Json::object(), Json(1));
  // Json(1) and Json("1") are distinct ids, so the two overlapping calls are timed separately: a
  // runs 90 + 30 = 120 ms, b runs 30 ms.
  auto b = call("get_node", Json::object(), Json("1"));
  h.beforeToolCall(Context::background(), a.id, a);
  clock.advance(90);
  h.beforeToolCall(Context::background(), b.id, b);
  clock.advance(30);
  h.afterToolCall(Context::background(), a.id, a, mcp::ToolResult::text("{}"));  // 120 ms
  h.afterToolCall(Context::background(), b.id, b, mcp::ToolResult::text("{}"));  // 30 ms

  auto batch = rec.drain();
  ASSERT_EQ(batch.calls.size(), 1u);
  const auto& c = batch.calls[0];
  EXPECT_EQ(c.tool, "get_node");
  EXPECT_EQ(c.client, "claude-code");
  EXPECT_EQ(c.cli, "1.9.0");
  EXPECT_EQ(c.calls, 2);
  EXPECT_EQ(c.errors, 0);
  EXPECT_EQ(c.totalMs, 150);
  EXPECT_EQ(c.maxMs, 120);
  EXPECT_TRUE(batch.errors.empty());
  // The expected since adds the 120 ms the clock advanced in this test to the manual clock's
  // starting reading.
  EXPECT_EQ(batch.since, 1700000000000 + 120);
}

// A failing result adds an error record carrying the result text and the argument names, and also
// counts as one error on the call row.
TEST(RecorderHooks, FailedCallRecordsSortedParamKeysAndTheResultText) {
  ManualClock clock;
  Recorder rec("1.9.0", clock.fn());
  auto h = cli::telemetryHooks(rec);
  runCall(h, clock, call("set_fills", Json{{"nodeId", "1:2"}, {"color", "#fff"}}, Json(7)), 5,
          mcp::ToolResult::error("Node not found: 1:2"));
  auto batch = rec.drain();
  ASSERT_EQ(batch.errors.size(), 1u);
  const auto& e = batch.errors[0];
  EXPECT_EQ(e.source, "server");
  EXPECT_EQ(e.tool, "set_fills");
  EXPECT_EQ(e.message, "Node not found: 1:2");
  // The arguments were given as nodeId then color; the record lists their names sorted.
  EXPECT_EQ(e.paramKeys, (std::vector<std::string>{"color", "nodeId"}));
  // The timestamp comes from the manual clock, so it is the same on every run.
  EXPECT_EQ(e.at, "2023-11-14T22:13:20Z");
  ASSERT_EQ(batch.calls.size(), 1u);
  EXPECT_EQ(batch.calls[0].errors, 1);
}

// onError records only tools/call failures that arrive with a request: invalid-params messages
// naming an unknown tool are filed under the tool name unknown with no parameter keys, while other
// codes keep the real tool and its sorted argument names.
TEST(RecorderHooks, OnErrorCases) {
  struct Case {
    const char* name;
    std::string method;
    bool withRequest;
    int code;
    std::string message;
    std::string wantTool;  // "" = nothing recorded
    std::vector<std::string> wantKeys;
  };
  std::vector<Case> cases = {
      {"unknown tool", "tools/call", true, mcp::kInvalidParams, "unknown tool: frobnicate", "unknown", {}},
      {"tool not found wording", "tools/call", true, mcp::kInvalidParams, "tool not found: x", "unknown", {}},
      {"other error keeps tool and params", "tools/call", true, mcp::kInternalError, "boom", "frobnicate",
       {"a", "b"}},
      {"other method ignored", "prompts/get", true, mcp::kInvalidParams, "unknown prompt", "", {}},
      {"no request ignored", "tools/call", false, mcp::kInvalidParams, "bad", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    Recorder rec("1.9.0", clock.fn());
    auto h = cli::telemetryHooks(rec);
    auto req = call("frobnicate", Json{{"b", 1}, {"a", 2}}, Json(3));
    h.beforeToolCall(Context::background(), req.id, req);
    // withRequest false passes a null request, and such calls must leave nothing recorded.
    h.onError(Context::background(), req.id, c.method, c.withRequest ? &req : nullptr, c.code, c.message);
    auto batch = rec.drain();
    if (c.wantTool.empty()) {
      // With nothing recorded, drain returns a batch that reports itself empty.
      EXPECT_TRUE(batch.empty());
      continue;
    }
    ASSERT_EQ(batch.errors.size(), 1u);
    EXPECT_EQ(batch.errors[0].tool, c.wantTool);
    EXPECT_EQ(batch.errors[0].message, c.message);
    EXPECT_EQ(batch.errors[0].paramKeys, c.wantKeys);
    // Each recorded error also counts one failed call on the row for the same tool name.
    ASSERT_EQ(batch.calls.size(), 1u);
    EXPECT_EQ(batch.calls[0].tool, c.wantTool);
    EXPECT_EQ(batch.calls[0].errors, 1);
  }
}
