/*
 * Tests the telemetry recorder and its uploads against a hand-moved clock: the limits on tool
 * keys, kept errors and text sizes, byte-level UTF-8 trimming, merging batches, JSON encoding and
 * decoding, and retrying a failed upload. Each test builds a Recorder from a version string and
 * ManualClock::fn(), records calls, then reads the result with drain(), which the tests expect to
 * hand over everything and leave the recorder empty.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "telemetry/bounds.hpp"
#include "telemetry/recorder.hpp"
#include "telemetry/upload.hpp"
#include "support/manual_clock.hpp"

using namespace vd;
using namespace vd::telemetry;
using namespace std::chrono;

using vd::testing::ManualClock;

TEST(RecorderBounds, KeysErrorsAndTexts) {
  ManualClock clock;
  Recorder rec("1.9.0", clock.fn());
  // 500 distinct names fill every slot the recorder is expected to hold.
  for (int i = 0; i < 500; ++i) rec.record("tool" + std::to_string(i), milliseconds(1), {}, false, "");
  rec.record("tool-new", milliseconds(1), {}, false, "");  // key 501: dropped
  rec.record("tool7", milliseconds(9), {}, false, "");     // stored key: still counted
  auto batch = rec.drain();
  ASSERT_EQ(batch.calls.size(), 500u);
  bool sawNew = false;
  for (const auto& c : batch.calls) {
    sawNew = sawNew || c.tool == "tool-new";
    if (c.tool == "tool7") {
      // tool7 was recorded at 1 ms and again at 9 ms, so two calls with a maximum of 9.
      EXPECT_EQ(c.calls, 2);
      EXPECT_EQ(c.maxMs, 9);
    }
  }
  EXPECT_FALSE(sawNew);
  // Drained calls are expected in byte order of tool name ("tool10" before "tool2"), whatever
  // order they were recorded in.
  EXPECT_TRUE(std::is_sorted(batch.calls.begin(), batch.calls.end(),
                             [](const auto& a, const auto& b) { return a.tool < b.tool; }));

  // 201 errors against an expected limit of 200: the oldest, "failure 0", is the one dropped.
  for (int i = 0; i < 201; ++i) rec.record("t", milliseconds(0), {}, true, "failure " + std::to_string(i));
  batch = rec.drain();
  ASSERT_EQ(batch.errors.size(), 200u);
  EXPECT_EQ(batch.errors.front().message, "failure 1");
  EXPECT_EQ(batch.errors.back().message, "failure 200");

  // 999 ASCII bytes, then a two-byte character across the 1000-byte bound.
  std::string longMessage = std::string(999, 'a') + "\xC3\xA9" + std::string(499, 'b');
  // 999 + 2 + 499 = 1500 bytes.
  ASSERT_EQ(longMessage.size(), 1500u);
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string(100 + i));
  // Every field is over its bound: a 70-character name (kept to 64), a negative duration (kept as
  // 0), 40 parameter keys (kept to 30) and the 1500-byte message, whose cut at 1000 would split
  // the two-byte character, so that character goes too and 999 bytes remain.
  rec.record(std::string(70, 'x'), milliseconds(-5), keys, true, longMessage);
  batch = rec.drain();
  ASSERT_EQ(batch.errors.size(), 1u);
  EXPECT_EQ(batch.errors[0].message, std::string(999, 'a'));
  EXPECT_EQ(batch.errors[0].tool, std::string(64, 'x'));
  EXPECT_EQ(batch.errors[0].paramKeys.size(), 30u);
  // The earlier drain emptied the recorder, so calls[0] is this one call with its -5 ms clamped to
  // 0.
  EXPECT_EQ(batch.calls[0].totalMs, 0);
  EXPECT_EQ(batch.calls[0].maxMs, 0);
}

TEST(RecorderBounds, BoundTextRemovesCutAndInvalidSequences) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  };
  // Each case cuts to at most `max` bytes and then drops any incomplete or invalid sequence; the
  // euro sign needs 3 bytes, so at max 4 only "ab" plus two of its bytes fit and those two are
  // removed.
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

// The recorder's own since comes from the manual clock; merged batches carrying smaller or larger
// since values show that only the smallest is kept.
TEST(RecorderMerge, KeepsEarliestSinceAndAppliesBounds) {
  ManualClock clock;
  Recorder rec("1.9.0", clock.fn());
  rec.record("a", milliseconds(10), {}, false, "");
  TelemetryBatch other;
  other.since = 1600000000000;
  // Fields in order: tool, client, cli, calls, errors, totalMs, maxMs; the negative error count is
  // expected to come out as 0 after merging.
  other.calls.push_back({"a", "", "1.9.0", 3, -1, 30, 25});
  other.errors.push_back({"plugin", "b", "", "1.9.0", std::string(1200, 'm'), {"z", "y"}, "2020-01-01T00:00:00Z"});
  rec.merge(other);
  TelemetryBatch later;
  later.since = 1800000000000;
  rec.merge(later);
  auto batch = rec.drain();
  EXPECT_EQ(batch.since, 1600000000000);
  ASSERT_EQ(batch.calls.size(), 1u);
  // One local call plus three merged gives 4, and maxMs is the larger of 10 and 25.
  EXPECT_EQ(batch.calls[0].calls, 4);
  EXPECT_EQ(batch.calls[0].errors, 0);
  EXPECT_EQ(batch.calls[0].maxMs, 25);
  ASSERT_EQ(batch.errors.size(), 1u);
  EXPECT_EQ(batch.errors[0].source, "plugin");
  // The 1200-byte message is cut to the 1000-byte bound on merge.
  EXPECT_EQ(batch.errors[0].message.size(), 1000u);
  EXPECT_EQ(batch.errors[0].paramKeys, (std::vector<std::string>{"z", "y"}));  // merged as they are
  EXPECT_TRUE(rec.drain().empty());
  // After a drain the next batch is empty and carries since 0, not the clock's time.
  EXPECT_EQ(rec.drain().since, 0);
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

  // toSorted reorders keys, so decoding is shown not to depend on field order.
  auto back = batchFromJson(json::toSorted(toJson(b)));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(json::encode(toJson(*back)), json::encode(toJson(b)));

  // A follower's numbers may arrive as doubles.
  auto doubles = batchFromJson(json::numbersToDoubles(json::toSorted(toJson(b))));
  ASSERT_TRUE(doubles);
  EXPECT_EQ(doubles->since, 1700000000000);

  // Each input has one wrong kind: a top-level array, calls as an object, a string count, a
  // fractional since, a numeric parameter key, a numeric message.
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
  rec.record("a", milliseconds(1), {}, true, "x");
  // The time of the first record; the clock then moves 60000 ms so that a since taken at flush
  // time would differ from it.
  int64_t oldest = clock.ms->load();
  clock.advance(60000);

  std::vector<TelemetryBatch> delivered;
  bool leaderUp = false;
  auto post = [&](const TelemetryBatch& b) -> Status {
    if (!leaderUp) return Error("rpc call: connection refused", ErrorKind::Network);
    delivered.push_back(b);
    return {};
  };
  // A failed post reports false and the records stay in the recorder.
  EXPECT_FALSE(flushUpstream(rec, post));
  rec.record("a", milliseconds(3), {}, false, "");
  EXPECT_FALSE(flushUpstream(rec, post));
  leaderUp = true;
  EXPECT_TRUE(flushUpstream(rec, post));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].since, oldest);
  ASSERT_EQ(delivered[0].calls.size(), 1u);
  // The call from before the failures and the one recorded after are delivered together as two
  // calls in one batch.
  EXPECT_EQ(delivered[0].calls[0].calls, 2);
  EXPECT_EQ(delivered[0].errors.size(), 1u);
  // Nothing left, and an empty recorder posts nothing.
  EXPECT_TRUE(flushUpstream(rec, post));
  EXPECT_EQ(delivered.size(), 1u);
}
