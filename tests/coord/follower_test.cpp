// The follower client against a real leader, against foreign HTTP servers
// that answer something else, against nothing at all, and under cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "coord/address.hpp"
#include "coord/follower.hpp"
#include "coord/leader.hpp"
#include "coord/node.hpp"
#include "support/eventually.hpp"
#include "support/raw_http.hpp"
#include "support/static_http_server.hpp"
#include "telemetry/recorder.hpp"
#include "util/log.hpp"

namespace vd::coord {
namespace {

using vd::testing::StaticHttpServer;
using Route = StaticHttpServer::Route;

// Installs a capturing log sink for as long as it lives and puts the previous sink back when
// destroyed.
class LogCapture {
 public:
  // sink is declared before prev_, so it is already built when prev_'s initializer passes it to
  // setLogSink; reordering the two fields would hand over a sink that does not exist yet.
  LogCapture() : prev_(setLogSink(sink)) {}
  ~LogCapture() { setLogSink(prev_); }
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();

 private:
  std::shared_ptr<LogSink> prev_;
};

ContextPtr bg() { return Context::background(); }

// Port 0 lets the system choose a free port, which is read back through leader.port() to build the
// follower's URL.
TEST(FollowerAgainstLeader, ForwardsCallsAndReadsTheLeader) {
  LogCapture logs;
  auto recorder = std::make_shared<telemetry::Recorder>("1.9.0");
  Leader leader("127.0.0.1", 0, "1.9.0", recorder);
  ASSERT_TRUE(leader.start());
  Follower f(leaderBaseURL("127.0.0.1", leader.port()));

  // The leader's bridge error comes back as the leader's answer: the text
  // unchanged, of the plugin's kind.
  auto answer = f.send(bg(), "", "get_node", Json{{"depth", 1.0}}, {"1:2"});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().is(ErrorKind::Plugin));
  EXPECT_EQ(answer.error().message(), "plugin not connected");
  // The params are logged in map form, with depth 1.0 printed as 1, followed by the leader's /rpc
  // URL.
  EXPECT_TRUE(logs.sink->contains("[follower] proxy get_node file= nodeIDs=[1:2] params=map[depth:1] → " +
                                  f.leaderURL() + "/rpc"));
  EXPECT_TRUE(logs.sink->contains("[follower] proxy get_node error from leader in "));

  // A leader with no connected files answers with an empty list rather than an error.
  auto files = f.files(bg());
  ASSERT_TRUE(files) << files.error().message();
  EXPECT_TRUE(files->empty());

  EXPECT_TRUE(f.ping(bg()));
  EXPECT_TRUE(logs.sink->contains("[follower] ping " + f.leaderURL() + " → 200 (healthy=true)"));

  telemetry::TelemetryBatch batch;
  EXPECT_TRUE(f.postTelemetry(bg(), batch));
  leader.stop();
}

// Each case sets the /rpc answer and compares the decoded result; the third Route field, true only
// in the last case, makes reading the body fail.
TEST(FollowerSend, ReadsEveryAnswerShape) {
  StaticHttpServer server;
  Follower f(server.url());
  struct Case {
    Route route;
    std::string wantError;  // "" when the call succeeds
    bool answered;          // the leader's error text (whole, ErrorKind::Plugin), else the start of ours
    Json wantData;
  };
  // Worked readings: 18446744073709551616 is too large for a 64-bit integer and decodes as the
  // double 1.8446744073709552e19; a lone surrogate becomes the replacement character; an empty
  // error string alongside data counts as success; a non-string error fails to decode.
  std::vector<Case> cases = {
      {{200, R"({"data":{"id":"1:2"}})", false}, "", false, Json{{"id", "1:2"}}},
      {{200, "{}", false}, "", false, nullptr},
      {{200, R"({"data":null})", false}, "", false, nullptr},
      // The leader writes HTML-safe; the caller gets the plain form.
      {{200, R"({"data":{"z":"a\u003cb\u0026\u2028","a":[1.0,1e5,-0,18446744073709551616,"\ud83d"]}})", false},
       "",
       false,
       Json{{"z", "a<b&\xE2\x80\xA8"}, {"a", {1.0, 100000.0, 0, 1.8446744073709552e19, "\xEF\xBF\xBD"}}}},
      {{200, R"({"error":"","data":[[[]],{}]})", false}, "", false, Json::array({Json::array({Json::array()}), Json::object()})},
      {{200, R"({"data":[1,}})", false}, "unmarshal: ", false, nullptr},
      {{200, R"({"error":7})", false}, "unmarshal: ", false, nullptr},
      // A validation refusal reads like any answer.
      {{400, R"({"error":"nodeId is required"})", false}, "nodeId is required", true, nullptr},
      {{200, R"({"error":"request timed out"})", false}, "request timed out", true, nullptr},
      // A plain-text refusal does not decode.
      {{403, "forbidden\n", false}, "unmarshal: ", false, nullptr},
      {{200, R"({"data":{"id":"1:2"}})", true}, "read response: ", false, nullptr},
  };
  for (const auto& c : cases) {
    server.set("/rpc", c.route);
    auto answer = f.send(bg(), "file-1", "get_node", Json::object(), {"1:2"});
    // A Plugin error must match the leader's text exactly, while our own errors only need to start
    // with the expected prefix, checked with rfind at position 0.
    if (!c.wantError.empty()) {
      ASSERT_FALSE(answer) << c.route.body;
      EXPECT_EQ(answer.error().is(ErrorKind::Plugin), c.answered) << c.route.body;
      if (c.answered) EXPECT_EQ(answer.error().message(), c.wantError);
      else EXPECT_EQ(answer.error().message().rfind(c.wantError, 0), 0u) << answer.error().message();
      continue;
    }
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, c.wantData) << c.route.body;
  }
  // The answer as text: what encoding the decoded answer gives, and the same
  // failures.
  for (const auto& c : cases) {
    server.set("/rpc", c.route);
    // sendText must fail in the same cases, and on success give exactly what json::encode produces
    // for the decoded answer.
    auto text = f.sendText(bg(), "file-1", "get_node", Json::object(), {"1:2"});
    if (!c.wantError.empty()) {
      ASSERT_FALSE(text) << c.route.body;
      EXPECT_EQ(text.error().is(ErrorKind::Plugin), c.answered) << c.route.body;
      if (c.answered) EXPECT_EQ(text.error().message(), c.wantError);
      else EXPECT_EQ(text.error().message().rfind(c.wantError, 0), 0u) << text.error().message();
      continue;
    }
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, json::encode(c.wantData)) << c.route.body;
  }
}

// Only the 404 of an unknown /files route counts as a legacy leader; a 500 or an unreadable body
// is an ordinary failure.
TEST(FollowerFiles, TellsALegacyLeaderApart) {
  StaticHttpServer server;
  Follower f(server.url());
  auto legacy = f.files(bg());  // no /files route: 404
  ASSERT_FALSE(legacy);
  EXPECT_TRUE(isLegacyLeaderError(legacy.error()));

  server.set("/files", Route{500, "boom", false});
  auto failed = f.files(bg());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "list files: leader returned 500");
  EXPECT_FALSE(isLegacyLeaderError(failed.error()));

  server.set("/files", Route{200, "not json", false});
  auto garbled = f.files(bg());
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().message().rfind("list files: ", 0), 0u);

  server.set("/files", R"([{"fileId":"f1","fileName":"Home","connectedAt":"2024-01-01T00:00:00Z"}])");
  auto listed = f.files(bg());
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].fileId, "f1");
}

// Healthy needs status 200 and a JSON object whose app and status match; extra fields are ignored,
// while an array with the same values, a 500, or another status all fail.
TEST(FollowerPing, HealthyOnlyForALeaderAnswer) {
  LogCapture logs;
  StaticHttpServer server;
  Follower f(server.url());
  struct Case {
    Route route;
    bool healthy;
  };
  std::vector<Case> cases = {
      {{200, R"({"app":"loom-ink","status":"ok"})", false}, true},
      {{200, R"({"app":"loom-ink","path":"/x","status":"ok","version":"0.1"})", false}, true},
      {{200, R"({"app":"other","status":"ok"})", false}, false},
      {{200, R"({"app":"loom-ink","status":"starting"})", false}, false},
      {{500, R"({"app":"loom-ink","status":"ok"})", false}, false},
      {{200, "<html>hello</html>", false}, false},
      {{200, R"(["loom-ink","ok"])", false}, false},
  };
  for (const auto& c : cases) {
    server.set("/ping", c.route);
    EXPECT_EQ(f.ping(bg()), c.healthy) << c.route.status << " " << c.route.body;
  }
  // Failed pings log the status they got, here the 500 case.
  EXPECT_TRUE(logs.sink->contains("[follower] ping " + server.url() + " → 500 (healthy=false)"));
}

TEST(FollowerTelemetry, StatusDecidesSuccess) {
  StaticHttpServer server;
  Follower f(server.url());
  telemetry::TelemetryBatch batch;
  struct Case {
    int status;
    std::string want;  // "" for success
  };
  // 200, 204 and 404 all count as a delivered batch; only 400 and 500 fail, with the status in the
  // message.
  for (auto c : {Case{200, ""}, Case{204, ""}, Case{404, ""}, Case{400, "telemetry: leader returned 400"},
                 Case{500, "telemetry: leader returned 500"}}) {
    server.set("/telemetry", Route{c.status, "", false});
    auto st = f.postTelemetry(bg(), batch);
    if (c.want.empty()) EXPECT_TRUE(st) << c.status;
    else {
      ASSERT_FALSE(st) << c.status;
      EXPECT_EQ(st.error().message(), c.want);
    }
  }
}

// Counts how many of the recorded request paths equal path.
size_t countOf(const std::vector<std::string>& paths, const std::string& path) {
  return static_cast<size_t>(std::count(paths.begin(), paths.end(), path));
}

// A leader that keeps connections open: the follower's calls of every kind
// share one connection.
TEST(FollowerConnections, CallsReuseTheKeptConnection) {
  // With keep-alive, three sends, three file lists and one ping make seven requests, all over the
  // single accepted connection.
  StaticHttpServer server;
  server.keepAlive(true);
  server.set("/rpc", R"({"data":{"id":"1:2"}})");
  server.set("/files", "[]");
  server.set("/ping", R"({"app":"loom-ink","status":"ok"})");
  Follower f(server.url());
  for (int i = 0; i < 3; ++i) {
    auto answer = f.send(bg(), "file-1", "get_node", Json{{"depth", 1.0}}, {"1:2"});
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, (Json{{"id", "1:2"}}));
    ASSERT_TRUE(f.files(bg()));
  }
  EXPECT_TRUE(f.ping(bg()));
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(server.requests().size(), 7u);

  // A leader that closes after each answer gets a new connection each time.
  StaticHttpServer closing;
  // This server closes after each answer, so two calls need two accepted connections.
  closing.set("/files", "[]");
  Follower g(closing.url());
  ASSERT_TRUE(g.files(bg()));
  ASSERT_TRUE(g.files(bg()));
  EXPECT_EQ(closing.accepted(), 2);
}

// The leader closes a kept connection between calls (its idle limit, or a
// new leader on the same port): the next call goes out on a new one.
TEST(FollowerConnections, AConnectionTheLeaderClosedIsReplaced) {
  StaticHttpServer server;
  server.keepAlive(true);
  server.set("/rpc", R"({"data":true})");
  Follower f(server.url());
  // Waiting until the server reports the close ensures the second send really meets a dead
  // connection instead of racing the close.
  server.closeAfterNextAnswer();
  ASSERT_TRUE(f.send(bg(), "", "get_pages", Json::object(), {}));
  ASSERT_TRUE(vd::testing::eventually([&] { return server.closed() == 1; }));
  auto again = f.send(bg(), "", "get_pages", Json::object(), {});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(server.accepted(), 2);
  EXPECT_EQ(countOf(server.requests(), "/rpc"), 2u);
}

// The kept connection fails only once the request is on its way: a request
// that changes nothing goes again on a new connection, a tool call does not
// (the leader may have run it) and fails with the connection's error.
TEST(FollowerConnections, OnlyRequestsSafeToRepeatAreSentAgain) {
  StaticHttpServer server;
  server.keepAlive(true);
  server.set("/rpc", R"({"data":true})");
  server.set("/files", "[]");
  Follower f(server.url());
  // The first call opens the kept connection, so accepted is 1 before any request is dropped.
  ASSERT_TRUE(f.files(bg()));

  // The server records the next request and then drops the connection; the file list is sent again
  // on a new connection, so /files is counted three times over two accepted connections.
  server.dropNextRequest();
  auto files = f.files(bg());
  ASSERT_TRUE(files) << files.error().message();
  EXPECT_EQ(countOf(server.requests(), "/files"), 3u);
  EXPECT_EQ(server.accepted(), 2);

  server.dropNextRequest();
  // A create_frame dropped the same way is not sent again: /rpc is counted once, and the
  // connection's error comes back instead of a leader answer.
  auto sent = f.send(bg(), "", "create_frame", Json{{"name", "A"}}, {});
  ASSERT_FALSE(sent);
  EXPECT_FALSE(sent.error().is(ErrorKind::Plugin));
  EXPECT_EQ(sent.error().message().rfind("rpc call: Post \"" + f.leaderURL() + "/rpc\": ", 0), 0u)
      << sent.error().message();
  EXPECT_EQ(countOf(server.requests(), "/rpc"), 1u);

  // The next call dials again.
  ASSERT_TRUE(f.send(bg(), "", "create_frame", Json{{"name", "A"}}, {}));
  EXPECT_EQ(countOf(server.requests(), "/rpc"), 2u);
  EXPECT_EQ(server.accepted(), 3);
}

TEST(FollowerWithoutLeader, EveryCallFailsWithTheConnectionError) {
  LogCapture logs;
  // Nothing listens on a free port, so each call is refused at connect time and the exact refusal
  // text is carried in the error.
  int port = vd::testing::freePort();
  Follower f(leaderBaseURL("127.0.0.1", port));
  std::string url = f.leaderURL();

  auto sent = f.send(bg(), "", "get_document", Json::object(), {});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), "rpc call: Post \"" + url + "/rpc\": dial tcp 127.0.0.1:" +
                                        std::to_string(port) + ": connect: connection refused");
  EXPECT_TRUE(logs.sink->contains("[follower] proxy get_document rpc error: Post"));

  auto files = f.files(bg());
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message().rfind("list files: Get \"" + url + "/files\": dial tcp", 0), 0u);

  EXPECT_FALSE(f.ping(bg()));
  EXPECT_TRUE(logs.sink->contains("[follower] ping " + url + " failed: Get"));

  // Telemetry also fails when no leader is listening, unlike a 404 from a leader, which counts as
  // success.
  EXPECT_FALSE(f.postTelemetry(bg(), telemetry::TelemetryBatch{}));
}

TEST(FollowerLimits, TheTotalLimitEndsASilentLeader) {
  vd::testing::SilentListener silent;
  ASSERT_TRUE(silent.bound());
  // The listener never answers, so only the 300 ms total limit passed here ends the call, as a
  // Timeout error; the 20-second bound only catches a hang.
  Follower f(leaderBaseURL("127.0.0.1", silent.port()), std::chrono::milliseconds(300));
  auto start = SteadyClock::now();
  auto sent = f.send(bg(), "", "get_document", Json::object(), {});
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().is(ErrorKind::Timeout));
  EXPECT_EQ(sent.error().message().rfind("rpc call: Post ", 0), 0u);
  EXPECT_NE(sent.error().message().find("Client.Timeout exceeded"), std::string::npos);
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(20));  // hang detector

  // The ping has its own 2-second limit from the caller's context.
  EXPECT_FALSE(Follower(leaderBaseURL("127.0.0.1", silent.port())).ping(bg()));
}

TEST(FollowerLimits, TheCallersContextCancelsAWaitingSend) {
  vd::testing::SilentListener silent;
  ASSERT_TRUE(silent.bound());
  Follower f(leaderBaseURL("127.0.0.1", silent.port()));
  auto [ctx, cancel] = Context::withCancel(bg());
  // cancel is copied into the thread, which fires it after 200 ms while send is still waiting on
  // the silent listener.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel();
  });
  auto start = SteadyClock::now();
  auto sent = f.send(ctx, "", "get_document", Json::object(), {});
  // Joined before any ASSERT can return early, since destroying a thread that is still joinable
  // ends the program.
  canceller.join();
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().is(ErrorKind::Canceled));
  EXPECT_EQ(sent.error().message(), "rpc call: Post \"" + f.leaderURL() + "/rpc\": context canceled");
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(20));  // hang detector

  // Already cancelled: nothing is sent.
  auto again = f.send(ctx, "", "get_document", Json::object(), {});
  // The context is already cancelled, so this call fails as Canceled at once without waiting.
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(ErrorKind::Canceled));
}

TEST(FollowerAddress, RefusesAnAddressItCannotUse) {
  LogCapture logs;
  // An ftp address cannot be turned into a request, so send fails before any connection is made,
  // with the "new request: " prefix.
  Follower f("ftp://127.0.0.1:1");
  auto sent = f.send(bg(), "", "get_document", Json::object(), {});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message().rfind("new request: ", 0), 0u);
  EXPECT_FALSE(f.ping(bg()));
  EXPECT_TRUE(logs.sink->contains("[follower] ping new request error: "));
}

TEST(LeaderBaseURL, BracketsIPv6) {
  EXPECT_EQ(leaderBaseURL("127.0.0.1", 21994), "http://127.0.0.1:21994");
  // An IPv6 host is put in brackets so its colons are not read as the start of the port.
  EXPECT_EQ(leaderBaseURL("::1", 21995), "http://[::1]:21995");
}

}  // namespace
}  // namespace vd::coord
