#include <gtest/gtest.h>

#include <atomic>

#include "telemetry/bounds.hpp"
#include "telemetry/recorder.hpp"
#include "telemetry/upload.hpp"

using namespace vd;
using namespace vd::telemetry;
using namespace std::chrono;

namespace {

// A clock that tests move by hand.
struct ManualClock {
  std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(1700000000000);
  Recorder::Clock fn() const {
    auto p = ms;
    return [p] { return system_clock::time_point(milliseconds(p->load())); };
  }
  void advance(int64_t d) { *ms += d; }
};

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
  h.beforeToolCall(Context::background(), req.id, req);
  clock.advance(ms);
  h.afterToolCall(Context::background(), req.id, req, result);
}

}  // namespace

TEST(RecorderHooks, AggregatesCallsOfOneToolAndClient) {
  ManualClock clock;
  Recorder rec("1.9.0", clock.fn());
  auto h = rec.Hooks();
  h.afterInitialize(Json(0), Json{{"clientInfo", {{"name", "claude-code"}, {"version", "2"}}}});
  // Interleaved ids: durations are keyed by the JSON-RPC id.
  auto a = call("get_node", Json::object(), Json(1));
  auto b = call("get_node", Json::object(), Json("1"));
  h.beforeToolCall(Context::background(), a.id, a);
  clock.advance(90);
  h.beforeToolCall(Context::background(), b.id, b);
  clock.advance(30);
  h.afterToolCall(Context::background(), a.id, a, mcp::ToolResult::text("{}"));  // 120 ms
  h.afterToolCall(Context::background(), b.id, b, mcp::ToolResult::text("{}"));  // 30 ms

  auto batch = rec.Drain();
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
  EXPECT_EQ(batch.since, 1700000000000 + 120);
}

TEST(RecorderHooks, FailedCallRecordsSortedParamKeysAndTheResultText) {
  ManualClock clock;
  Recorder rec("1.9.0", clock.fn());
  auto h = rec.Hooks();
  runCall(h, clock, call("set_fills", Json{{"nodeId", "1:2"}, {"color", "#fff"}}, Json(7)), 5,
          mcp::ToolResult::error("Node not found: 1:2"));
  auto batch = rec.Drain();
  ASSERT_EQ(batch.errors.size(), 1u);
  const auto& e = batch.errors[0];
  EXPECT_EQ(e.source, "server");
  EXPECT_EQ(e.tool, "set_fills");
  EXPECT_EQ(e.message, "Node not found: 1:2");
  EXPECT_EQ(e.paramKeys, (std::vector<std::string>{"color", "nodeId"}));
  EXPECT_EQ(e.at, "2023-11-14T22:13:20Z");
  ASSERT_EQ(batch.calls.size(), 1u);
  EXPECT_EQ(batch.calls[0].errors, 1);
}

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
    auto h = rec.Hooks();
    auto req = call("frobnicate", Json{{"b", 1}, {"a", 2}}, Json(3));
    h.beforeToolCall(Context::background(), req.id, req);
    h.onError(Context::background(), req.id, c.method, c.withRequest ? &req : nullptr, c.code, c.message);
    auto batch = rec.Drain();
    if (c.wantTool.empty()) {
      EXPECT_TRUE(batch.Empty());
      continue;
    }
    ASSERT_EQ(batch.errors.size(), 1u);
    EXPECT_EQ(batch.errors[0].tool, c.wantTool);
    EXPECT_EQ(batch.errors[0].message, c.message);
    EXPECT_EQ(batch.errors[0].paramKeys, c.wantKeys);
    ASSERT_EQ(batch.calls.size(), 1u);
    EXPECT_EQ(batch.calls[0].tool, c.wantTool);
    EXPECT_EQ(batch.calls[0].errors, 1);
  }
}

TEST(RecorderBounds, KeysErrorsAndTexts) {
  ManualClock clock;
  Recorder rec("1.9.0", clock.fn());
  for (int i = 0; i < 500; ++i) rec.Record("tool" + std::to_string(i), milliseconds(1), {}, false, "");
  rec.Record("tool-new", milliseconds(1), {}, false, "");  // key 501: dropped
  rec.Record("tool7", milliseconds(9), {}, false, "");     // stored key: still counted
  auto batch = rec.Drain();
  ASSERT_EQ(batch.calls.size(), 500u);
  bool sawNew = false;
  for (const auto& c : batch.calls) {
    sawNew = sawNew || c.tool == "tool-new";
    if (c.tool == "tool7") {
      EXPECT_EQ(c.calls, 2);
      EXPECT_EQ(c.maxMs, 9);
    }
  }
  EXPECT_FALSE(sawNew);
  EXPECT_TRUE(std::is_sorted(batch.calls.begin(), batch.calls.end(),
                             [](const auto& a, const auto& b) { return a.tool < b.tool; }));

  for (int i = 0; i < 201; ++i) rec.Record("t", milliseconds(0), {}, true, "failure " + std::to_string(i));
  batch = rec.Drain();
  ASSERT_EQ(batch.errors.size(), 200u);
  EXPECT_EQ(batch.errors.front().message, "failure 1");
  EXPECT_EQ(batch.errors.back().message, "failure 200");

  // 999 ASCII bytes, then a two-byte character across the 1000-byte bound.
  std::string longMessage = std::string(999, 'a') + "\xC3\xA9" + std::string(499, 'b');
  ASSERT_EQ(longMessage.size(), 1500u);
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string(100 + i));
  rec.Record(std::string(70, 'x'), milliseconds(-5), keys, true, longMessage);
  batch = rec.Drain();
  ASSERT_EQ(batch.errors.size(), 1u);
  EXPECT_EQ(batch.errors[0].message, std::string(999, 'a'));
  EXPECT_EQ(batch.errors[0].tool, std::string(64, 'x'));
  EXPECT_EQ(batch.errors[0].paramKeys.size(), 30u);
  EXPECT_EQ(batch.calls[0].totalMs, 0);
  EXPECT_EQ(batch.calls[0].maxMs, 0);
}

TEST(RecorderBounds, BoundTextRemovesCutAndInvalidSequences) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  };
  std::vector<Case> cases = {
      {"hello", 10, "hello"},
      {"hello", 3, "hel"},
      {"ab\xE2\x82\xAC", 4, "ab"},              // euro sign cut after two of three bytes
      {"ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC"},  // fits
      {"a\xFF" "b", 10, "ab"},                  // invalid byte anywhere is dropped
      {"\xF0\x9F\x98\x80x", 3, ""},             // four-byte character cut
      {"\xC0\xAF", 10, ""},                     // overlong form
  };
  for (const auto& c : cases) EXPECT_EQ(boundText(c.in, c.max), c.want) << c.in;
}

TEST(RecorderMerge, KeepsEarliestSinceAndAppliesBounds) {
  ManualClock clock;
  Recorder rec("1.9.0", clock.fn());
  rec.Record("a", milliseconds(10), {}, false, "");
  TelemetryBatch other;
  other.since = 1600000000000;
  other.calls.push_back({"a", "", "1.9.0", 3, -1, 30, 25});
  other.errors.push_back({"plugin", "b", "", "1.9.0", std::string(1200, 'm'), {"z", "y"}, "2020-01-01T00:00:00Z"});
  rec.Merge(other);
  TelemetryBatch later;
  later.since = 1800000000000;
  rec.Merge(later);
  auto batch = rec.Drain();
  EXPECT_EQ(batch.since, 1600000000000);
  ASSERT_EQ(batch.calls.size(), 1u);
  EXPECT_EQ(batch.calls[0].calls, 4);
  EXPECT_EQ(batch.calls[0].errors, 0);
  EXPECT_EQ(batch.calls[0].maxMs, 25);
  ASSERT_EQ(batch.errors.size(), 1u);
  EXPECT_EQ(batch.errors[0].source, "plugin");
  EXPECT_EQ(batch.errors[0].message.size(), 1000u);
  EXPECT_EQ(batch.errors[0].paramKeys, (std::vector<std::string>{"z", "y"}));  // merged as they are
  EXPECT_TRUE(rec.Drain().Empty());
  EXPECT_EQ(rec.Drain().since, 0);
}

TEST(TelemetryJson, FieldOrderAndRoundTrip) {
  TelemetryBatch b;
  b.calls.push_back({"get_node", "claude", "1.9.0", 2, 1, 150, 120});
  b.errors.push_back({"server", "get_node", "claude", "1.9.0", "a<b", {"nodeId"}, "2024-01-02T03:04:05Z"});
  b.since = 1700000000000;
  EXPECT_EQ(json::encode(toJson(b), json::Escape::HtmlSafe),
            "{\"calls\":[{\"tool\":\"get_node\",\"client\":\"claude\",\"cli\":\"1.9.0\",\"calls\":2,\"errors\":1,"
            "\"totalMs\":150,\"maxMs\":120}],\"errors\":[{\"source\":\"server\",\"tool\":\"get_node\","
            "\"client\":\"claude\",\"cli\":\"1.9.0\",\"message\":\"a\\u003cb\",\"paramKeys\":[\"nodeId\"],"
            "\"at\":\"2024-01-02T03:04:05Z\"}],\"since\":1700000000000}");
  EXPECT_EQ(json::encode(toJson(TelemetryBatch{})), "{\"calls\":[],\"errors\":[],\"since\":0}");

  auto back = batchFromJson(json::toSorted(toJson(b)));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(json::encode(toJson(*back)), json::encode(toJson(b)));

  // A follower's numbers may arrive as doubles.
  auto doubles = batchFromJson(json::numbersToDoubles(json::toSorted(toJson(b))));
  ASSERT_TRUE(doubles);
  EXPECT_EQ(doubles->since, 1700000000000);

  for (const char* bad : {R"([])", R"({"calls":{}})", R"({"calls":[{"calls":"2"}]})", R"({"since":1.5})",
                          R"({"errors":[{"paramKeys":[1]}]})", R"({"errors":[{"message":3}]})"}) {
    auto j = json::parse(bad);
    ASSERT_TRUE(j);
    EXPECT_FALSE(batchFromJson(*j)) << bad;
  }
}

TEST(TelemetryUpload, FailedPostKeepsRecordsUntilDelivered) {
  ManualClock clock;
  Recorder rec("1.9.0", clock.fn());
  rec.Record("a", milliseconds(1), {}, true, "x");
  int64_t oldest = clock.ms->load();
  clock.advance(60000);

  std::vector<TelemetryBatch> delivered;
  bool leaderUp = false;
  auto post = [&](const TelemetryBatch& b) -> Status {
    if (!leaderUp) return Error("rpc call: connection refused", ErrorKind::Network);
    delivered.push_back(b);
    return {};
  };
  EXPECT_FALSE(flushUpstream(rec, post));
  rec.Record("a", milliseconds(3), {}, false, "");
  EXPECT_FALSE(flushUpstream(rec, post));
  leaderUp = true;
  EXPECT_TRUE(flushUpstream(rec, post));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].since, oldest);
  ASSERT_EQ(delivered[0].calls.size(), 1u);
  EXPECT_EQ(delivered[0].calls[0].calls, 2);
  EXPECT_EQ(delivered[0].errors.size(), 1u);
  // Nothing left, and an empty recorder posts nothing.
  EXPECT_TRUE(flushUpstream(rec, post));
  EXPECT_EQ(delivered.size(), 1u);
}
