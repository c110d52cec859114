// The leader's HTTP service on a real local port: every endpoint's status,
// headers and exact body, the refusals, and shutting down.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "bridge/bridge.hpp"
#include "coord/leader.hpp"
#include "support/raw_http.hpp"
#include "telemetry/recorder.hpp"
#include "util/fs.hpp"
#include "util/json_decode.hpp"
#include "util/log.hpp"
#include "validate/validate.hpp"

namespace vd::coord {
namespace {

using vd::testing::rawRequest;

class LeaderService : public ::testing::Test {
 protected:
  // Swaps in the capturing log sink before the leader starts, so the leader's startup lines (such
  // as the "listening on" line checked below) are recorded. Port 0 lets the system pick a free
  // port, and the test reads the chosen one back after start.
  void SetUp() override {
    prevSink = setLogSink(logs);
    recorder = std::make_shared<telemetry::Recorder>("1.9.0");
    leader = std::make_unique<Leader>("127.0.0.1", 0, "1.9.0", recorder);
    auto st = leader->start();
    ASSERT_TRUE(st) << st.error().message();
    port = leader->port();
  }
  // A test may already have stopped and reset the leader itself, as
  // KeepsServingWhileConnectionsSitIdle does, so the null check keeps teardown from touching a
  // destroyed leader. The previous sink is restored last, after the leader can no longer log.
  void TearDown() override {
    if (leader) leader->stop();
    leader.reset();
    setLogSink(prevSink);
  }

  std::shared_ptr<CaptureSink> logs = std::make_shared<CaptureSink>();
  std::shared_ptr<LogSink> prevSink;
  std::shared_ptr<telemetry::Recorder> recorder;
  std::unique_ptr<Leader> leader;
  int port = 0;
};

// Sent with POST requests so that the content-type check passes and a test sees the refusal it is
// aimed at.
const char* kJson = "Content-Type: application/json";

TEST_F(LeaderService, PingAnswersTheFourKeysInOrder) {
  auto r = rawRequest(port, "GET", "/ping");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json");
  auto exe = fs::executablePath();
  ASSERT_TRUE(exe);
  // Compared byte for byte, so key order, the executable path read from fs::executablePath and the
  // trailing newline all count.
  EXPECT_EQ(r.body, R"({"app":"loom-ink","path":")" + exe->string() + R"(","status":"ok","version":"1.9.0"})" "\n");
  EXPECT_TRUE(logs->contains("[leader] listening on 127.0.0.1:" + std::to_string(port)));
}

// The plugin's frame reads /ping and /files across origins; only the origins
// the plugin WebSocket accepts are named as allowed.
TEST_F(LeaderService, PingAndFilesNameThePluginFrameAsAllowedOrigin) {
  struct Case {
    const char* origin;
    const char* allowed;  // "" when no header is expected
  };
  for (const char* path : {"/ping", "/files"}) {
    // Only "null" and the exact https origin are named back. The plain-http form of the same host
    // gets no allow-origin value, just like an unrelated site.
    for (auto c : {Case{"null", "null"}, Case{"https://www.figma.com", "https://www.figma.com"},
                   Case{"https://evil.example", ""}, Case{"http://figma.com", ""}}) {
      auto r = rawRequest(port, "GET", path, {std::string("Origin: ") + c.origin});
      ASSERT_EQ(r.status, 200) << path << " " << c.origin;
      EXPECT_EQ(r.headers["access-control-allow-origin"], c.allowed) << path << " " << c.origin;
    }
    auto plain = rawRequest(port, "GET", path);
    EXPECT_EQ(plain.headers.count("access-control-allow-origin"), 0u) << path;
  }
}

// The JSON content type goes with every case, so a 405 here can only come from the method and not
// from the content-type check.
TEST_F(LeaderService, RefusesOtherMethods) {
  struct Case {
    const char* method;
    const char* path;
  };
  for (auto c : {Case{"POST", "/ping"}, Case{"DELETE", "/ping"}, Case{"POST", "/files"}, Case{"GET", "/rpc"},
                 Case{"PUT", "/rpc"}, Case{"GET", "/telemetry"}}) {
    auto r = rawRequest(port, c.method, c.path, {kJson});
    EXPECT_EQ(r.status, 405) << c.method << " " << c.path;
    EXPECT_EQ(r.body, "method not allowed\n") << c.method << " " << c.path;
    EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
  }
}

TEST_F(LeaderService, UnknownPathsAreNotFound) {
  // Paths are matched exactly and case-sensitively: a longer name, a subpath of /rpc and a
  // capitalised /Ping all fall through to 404.
  for (const char* path : {"/", "/pings", "/rpc/x", "/Ping"}) {
    auto r = rawRequest(port, "GET", path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "404 page not found\n") << path;
  }
}

TEST_F(LeaderService, FilesWithNoPluginIsAnEmptyArray) {
  auto r = rawRequest(port, "GET", "/files");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json");
  EXPECT_EQ(r.body, "[]\n");
}

// Unlike /ping and /files, these routes refuse the "null" origin. The media type is compared
// without regard to case and may carry parameters, but "application/jsonx" is not accepted as a
// prefix match.
TEST_F(LeaderService, BrowserCheckGuardsRpcAndTelemetry) {
  struct Case {
    std::vector<std::string> headers;
    int status;  // 0: passes the check
    const char* body;
  };
  std::vector<Case> cases = {
      {{kJson, "Origin: https://evil.example"}, 403, "forbidden\n"},
      {{kJson, "Origin: null"}, 403, "forbidden\n"},
      {{"Content-Type: text/plain"}, 415, "content type must be application/json\n"},
      {{}, 415, "content type must be application/json\n"},
      {{"Content-Type: application/jsonx"}, 415, "content type must be application/json\n"},
      {{"Content-Type: application/json; charset=utf-8"}, 0, nullptr},
      {{"Content-Type: Application/JSON"}, 0, nullptr},
  };
  const std::string call = R"({"tool":"get_document"})";
  for (const char* path : {"/rpc", "/telemetry"}) {
    for (const auto& c : cases) {
      // /rpc needs a call that names a tool, while /telemetry accepts an empty object.
      auto r = rawRequest(port, "POST", path, c.headers, path == std::string("/rpc") ? call : "{}");
      std::string what = std::string(path) + " " + (c.headers.empty() ? "(none)" : c.headers.back());
      if (c.status) {
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.body, c.body) << what;
      } else {
        // Passing the check means /rpc answers 200, with no plugin connected, and /telemetry
        // answers 204 with no body.
        EXPECT_EQ(r.status, path == std::string("/rpc") ? 200 : 204) << what;
      }
    }
  }
}

TEST_F(LeaderService, RpcRefusesBadBodies) {
  // deep(n) nests n arrays inside params.a. deep(2) gives "a":[[]]. With the outer object and
  // params, deep(kMaxDepth - 1) nests kMaxDepth + 1 brackets, one past the limit.
  auto deep = [](size_t n) {
    return R"({"tool":"get_node","nodeIds":["1:2"],"params":{"a":)" + std::string(n, '[') + std::string(n, ']') + "}}";
  };
  // Bodies nested this deep once brought the leader down; the larger ones
  // are decoded off the service's threads.
  const std::string bodies[] = {"", "not json", "[]", R"({"tool":5})", R"({"tool":"get_node","nodeIds":"1:2"})",
                                deep(100000), deep(400000), std::string(300000, '['), deep(json::kMaxDepth - 1)};
  // Every kind of bad body, whether empty, not JSON, the wrong shape, unterminated or too deep,
  // gets the same 400 JSON answer.
  for (const auto& body : bodies) {
    auto r = rawRequest(port, "POST", "/rpc", {kJson}, body);
    EXPECT_EQ(r.status, 400) << body.substr(0, 60);
    EXPECT_EQ(r.headers["content-type"], "application/json") << body.substr(0, 60);
    EXPECT_EQ(r.body, "{\"error\":\"invalid JSON\"}\n") << body.substr(0, 60);
  }
  // The service still answers after the deepest bodies, so none of them brought it down.
  EXPECT_EQ(rawRequest(port, "GET", "/ping").status, 200);
}

// Half an emoji (an unpaired surrogate escape, as JavaScript writes it) is
// valid input: the call goes on to the bridge.
TEST_F(LeaderService, RpcReadsUnpairedSurrogatesAsReplacementCharacters) {
  // A 200 carrying the bridge's error shows the body decoded and the call went on. A decoding
  // failure would have been a 400.
  auto r = rawRequest(port, "POST", "/rpc", {kJson}, R"({"tool":"get_node","nodeIds":["1:2"],"fileId":"f\ud83d"})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"error\":\"plugin not connected\"}\n");
}

TEST_F(LeaderService, RpcWithoutPluginAnswersTheBridgeError) {
  auto r = rawRequest(port, "POST", "/rpc", {kJson}, R"({"tool":"get_node","nodeIds":["1:2"]})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"error\":\"plugin not connected\"}\n");
  // Matched as a prefix because the follower's address ends in a port chosen by the system.
  EXPECT_TRUE(logs->contains("[leader] rpc get_node nodeIDs=[1:2] from 127.0.0.1:"));
  EXPECT_TRUE(logs->contains("[leader] rpc get_node bridge error: plugin not connected"));
}

TEST_F(LeaderService, RpcRefusesInvalidParameters) {
  const std::string want = "nodeId is required";
  // The expected message is taken from the validator itself, so the test breaks if the two ever
  // disagree.
  ASSERT_EQ(validate::validateRPC("get_node", {}, Json::object()), want);
  auto r = rawRequest(port, "POST", "/rpc", {kJson}, R"({"tool":"get_node"})");
  EXPECT_EQ(r.status, 400);
  // A validation refusal is a 400 whose body is encoded HTML-safe with a trailing newline, in the
  // same form as an ordinary answer.
  EXPECT_EQ(r.body, json::encode(Json{{"error", want}}, json::Escape::HtmlSafe) + "\n");
  EXPECT_TRUE(logs->contains("[leader] rpc get_node validation error: " + want));
}

TEST_F(LeaderService, TelemetryLimitsTheBody) {
  struct Case {
    std::string body;
    int status;
    const char* reply;
  };
  // 2 << 20 is 2 MiB of padding. The oversized body is refused with the same "invalid JSON" reply
  // as a malformed one, not with a separate size error.
  std::string big = R"({"calls":[],"errors":[],"since":0,"pad":")" + std::string(2 << 20, 'x') + "\"}";
  std::vector<Case> cases = {
      {R"({"calls":[],"errors":[],"since":0})", 204, ""},
      {"{not json", 400, "invalid JSON\n"},
      {big, 400, "invalid JSON\n"},
  };
  for (const auto& c : cases) {
    auto r = rawRequest(port, "POST", "/telemetry", {kJson}, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.substr(0, 40);
    EXPECT_EQ(r.body, c.reply) << c.body.substr(0, 40);
  }
  // The service is still there after refusing an oversized body.
  EXPECT_EQ(rawRequest(port, "GET", "/ping").status, 200);
}

TEST_F(LeaderService, KeepsServingWhileConnectionsSitIdle) {
  // Connections that never finish their request hold no thread.
  std::vector<int> idle;
  // Each connection sends a request line and Host but never the blank line that ends the header.
  for (int i = 0; i < 50; ++i) {
    int fd = vd::testing::connectLocal(port);
    ASSERT_GE(fd, 0);
    vd::testing::sendAllBytes(fd, "POST /rpc HTTP/1.1\r\nHost: x\r\n");
    idle.push_back(fd);
  }
  EXPECT_EQ(rawRequest(port, "GET", "/ping").status, 200);
  // Stop closes idle connections instead of waiting for them.
  leader->stop();
  for (int fd : idle) {
    char b;
    // recv returning 0 (orderly close) or -1 (reset) both show that stop closed the connection on
    // the leader's side.
    EXPECT_LE(::recv(fd, &b, 1, 0), 0);
    ::close(fd);
  }
  leader.reset();
  // The port is free again.
  Leader again("127.0.0.1", port, "1.9.0", recorder);
  EXPECT_TRUE(again.start());
  again.stop();
}

TEST_F(LeaderService, AnswersOnlyRequestsThatNameALocalHost) {
  // A web page that rebinds its own name to 127.0.0.1 sends that name; it
  // must read neither the connected files nor the executable's path.
  const std::string p = std::to_string(port);
  const std::string rpc = R"({"tool":"get_selection"})";
  struct Endpoint {
    std::string method, path;
    std::vector<std::string> headers;
    std::string body;
  };
  const std::vector<Endpoint> endpoints = {
      {"GET", "/ping", {}, ""},
      {"GET", "/files", {}, ""},
      {"POST", "/rpc", {kJson}, rpc},
      {"POST", "/telemetry", {kJson}, "{}"},
      {"GET", "/ws", {"Upgrade: websocket", "Sec-WebSocket-Version: 13", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="}, ""},
      {"GET", "/nowhere", {}, ""},
  };
  // Refused: a foreign name with or without a port, localhost on the wrong port, a non-loopback
  // address, and an empty Host.
  const std::vector<std::string> refused = {"Host: rebound.example:" + p, "Host: rebound.example",
                                            "Host: localhost:" + std::to_string(port + 1), "Host: 10.1.2.3:" + p,
                                            "Host:"};
  // Allowed: localhost with or without the port, and both loopback addresses with the right port.
  const std::vector<std::string> allowed = {"Host: localhost:" + p, "Host: 127.0.0.1:" + p, "Host: [::1]:" + p,
                                            "Host: localhost"};
  for (const auto& e : endpoints) {
    for (const auto& host : refused) {
      auto headers = e.headers;
      headers.push_back(host);
      auto r = rawRequest(port, e.method, e.path, headers, e.body);
      EXPECT_EQ(r.status, 403) << e.path << " " << host;
      EXPECT_EQ(r.body, "forbidden\n") << e.path << " " << host;
    }
    if (e.path == "/ws") continue;  // the handshake itself is the bridge's
    for (const auto& host : allowed) {
      auto headers = e.headers;
      headers.push_back(host);
      auto r = rawRequest(port, e.method, e.path, headers, e.body);
      EXPECT_NE(r.status, 403) << e.path << " " << host;
      // Status 0 means no answer came at all, as after stop. Requiring a non-zero status makes
      // sure an allowed host really got through.
      EXPECT_NE(r.status, 0) << e.path << " " << host;
    }
  }
}

// A service whose time limits are short enough for tests to run into.
class LimitedLeader : public ::testing::Test {
 protected:
  // Limits differ per test, so the leader starts here rather than in SetUp. Each test sets only
  // the limits it means to run into.
  void start(LeaderLimits limits) {
    prevSink = setLogSink(logs);
    recorder = std::make_shared<telemetry::Recorder>("1.9.0");
    leader = std::make_unique<Leader>("127.0.0.1", 0, "1.9.0", recorder, limits);
    auto st = leader->start();
    ASSERT_TRUE(st) << st.error().message();
    port = leader->port();
  }
  void TearDown() override {
    for (int fd : fds) ::close(fd);
    if (leader) leader->stop();
    leader.reset();
    // The null check keeps a test that never called start from installing an empty sink.
    if (prevSink) setLogSink(prevSink);
  }
  // Connects and optionally sends some bytes. Every descriptor is recorded so that TearDown closes
  // it even when a test ends early.
  int open(const std::string& sent = {}) {
    int fd = vd::testing::connectLocal(port);
    EXPECT_GE(fd, 0);
    if (!sent.empty()) vd::testing::sendAllBytes(fd, sent);
    fds.push_back(fd);
    return fd;
  }

  std::shared_ptr<CaptureSink> logs = std::make_shared<CaptureSink>();
  std::shared_ptr<LogSink> prevSink;
  std::shared_ptr<telemetry::Recorder> recorder;
  std::unique_ptr<Leader> leader;
  std::vector<int> fds;
  int port = 0;
};

TEST_F(LimitedLeader, ClosesSilentSlowAndUnfinishedRequests) {
  using namespace std::chrono_literals;
  LeaderLimits limits;
  limits.idle = 300ms;
  limits.header = 300ms;
  limits.body = 300ms;
  // Each of the idle, header and body limits is 300 ms, so every case should be cut well within
  // the 20 s bound of the trickle loop.
  start(limits);
  struct Case {
    std::string name;
    std::string sent;   // sent at once
    bool trickle;       // then one more byte every 50 ms
  };
  const std::vector<Case> cases = {
      {"connects and says nothing", "", false},
      {"half a header", "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n", false},
      {"a header trickled byte by byte", "GET /ping HTTP/1.1\r\n", true},
      {"half a body", "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Content-Length: 100\r\n\r\n{\"tool\"", false},
      {"a body trickled byte by byte", "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                       "Content-Length: 100000\r\n\r\n", true},
      {"idle after a kept-alive answer", "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    int fd = open(c.sent);
    if (c.trickle) {
      // Keeps sending, never finishing the header or body; a hang detector
      // bounds it.
      bool closed = false;
      // 400 sends 50 ms apart bound the loop at about 20 s. Because bytes keep arriving, only the
      // header or body limit, not the idle limit, can end these connections. MSG_NOSIGNAL turns a
      // write to a closed socket into an error instead of a SIGPIPE.
      for (int i = 0; i < 400 && !closed; ++i) {
        closed = ::send(fd, "X", 1, MSG_NOSIGNAL) < 0 || !vd::testing::stillOpen(fd);
        std::this_thread::sleep_for(50ms);
      }
      EXPECT_TRUE(closed) << c.name;
    } else {
      EXPECT_TRUE(vd::testing::closedByPeer(fd)) << c.name;
    }
  }
  // After cutting every case off, the service still answers a fresh request.
  EXPECT_EQ(rawRequest(port, "GET", "/ping").status, 200);
}

TEST_F(LimitedLeader, AtTheConnectionLimitTheLongestIdleMakesRoom) {
  // Half-sent requests once held every descriptor the process had.
  LeaderLimits limits;
  limits.maxConnections = 8;
  start(limits);
  std::vector<int> slow;
  // At i = 7 the eighth slow connection is open, so that /ping arrives as the ninth connection
  // against a limit of 8. The oldest idle one must give way for it.
  for (size_t i = 0; i < limits.maxConnections; ++i) {
    slow.push_back(open("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    // Each is registered before the next arrives, so their order is known.
    ASSERT_EQ(rawRequest(port, "GET", "/ping").status, 200);
  }
  // The last /ping made room by closing the oldest slow connection; the
  // newest stays.
  EXPECT_TRUE(vd::testing::closedByPeer(slow.front()));
  EXPECT_TRUE(vd::testing::stillOpen(slow.back()));
  // Under a flood of them the service still answers.
  for (int i = 0; i < 100; ++i) open("GET /files HTTP/1.1\r\n");
  EXPECT_EQ(rawRequest(port, "GET", "/ping").status, 200);
}

TEST_F(LimitedLeader, StopCutsOffRequestsThatDoNotFinish) {
  using namespace std::chrono_literals;
  LeaderLimits limits;
  // Short drain and close-grace limits let stop give up on the unfinished body quickly instead of
  // waiting for it.
  limits.drain = 200ms;
  limits.closeGrace = 200ms;
  start(limits);
  // In a request (its header is in) but never finishing its body.
  int fd = open("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                "Content-Length: 100\r\n\r\n{");
  ASSERT_EQ(rawRequest(port, "GET", "/ping").status, 200);  // the header has been read by now
  auto stopped = std::async(std::launch::async, [&] { leader->stop(); });
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);  // hang detector
  // The connection that was mid-body is closed by the leader, not left waiting for its remaining
  // bytes.
  EXPECT_TRUE(vd::testing::closedByPeer(fd));
}

TEST(LeaderStart, FailsOnATakenPortAndOnABadAddress) {
  // Holds a port without ever answering, so the leader's bind to it fails.
  vd::testing::SilentListener holder;
  ASSERT_TRUE(holder.bound());
  auto recorder = std::make_shared<telemetry::Recorder>("1.9.0");
  Leader taken("127.0.0.1", holder.port(), "1.9.0", recorder);
  auto st = taken.start();
  ASSERT_FALSE(st);
  // The whole message is checked, including the address, the port and the system's bind error
  // text.
  EXPECT_EQ(st.error().message(),
            "listen tcp 127.0.0.1:" + std::to_string(holder.port()) + ": bind: address already in use");
  Leader bad("not-an-ip", 0, "1.9.0", recorder);
  // An address that is not an IP fails in start, not in the constructor.
  EXPECT_FALSE(bad.start());
}

}  // namespace
}  // namespace vd::coord
