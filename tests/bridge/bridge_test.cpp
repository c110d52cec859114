// The bridge over real sockets: the leader's service, given the bridge under
// test, hands /ws to HandleUpgrade; simulated plugins (or raw WebSocket
// clients) connect to it.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "bridge/bridge.hpp"
#include "bridge/pairing.hpp"
#include "coord/leader.hpp"
#include "sim/plugin.hpp"
#include "telemetry/recorder.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

using namespace vd;
using namespace vd::bridge;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto kWait = std::chrono::seconds(10);  // hang detector only

using vd::testing::eventually;

// A plugin written by hand on a blocking WebSocket: it says exactly what a
// test tells it to and reads only when told to.
struct RawPlugin {
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws{io};

  // `receiveBuffer` > 0 shrinks the socket's receive buffer so that a plugin
  // that stops reading holds up the server's writes quickly.
  explicit RawPlugin(int port, int receiveBuffer = 0) {
    ws.next_layer().open(asio::ip::tcp::v4());
    if (receiveBuffer > 0) ws.next_layer().set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    ws.read_message_max(512ull << 20);
    ws.handshake("127.0.0.1", "/ws");
  }
  void send(const std::string& text) { ws.write(asio::buffer(text)); }
  void hello(const std::string& fileId, std::optional<std::string> secret) {
    Json j{{"type", "hello"}, {"fileId", fileId}, {"fileName", "Raw"}, {"version", "1.9.0"}};
    if (secret) j["secret"] = *secret;
    send(j.dump());
  }
  // The next message as sent; empty on an error (close frame included).
  std::string readText() {
    beast::flat_buffer buf;
    beast::error_code ec;
    ws.read(buf, ec);
    return ec ? std::string() : beast::buffers_to_string(buf.data());
  }
  // The next message; an error (close frame included) as {"closed": code, "reason": text}.
  Json read() {
    beast::flat_buffer buf;
    beast::error_code ec;
    ws.read(buf, ec);
    if (ec) return Json{{"closed", static_cast<int>(ws.reason().code)}, {"reason", std::string(ws.reason().reason.c_str())}};
    return Json::parse(beast::buffers_to_string(buf.data()));
  }
};

class BridgeNet : public ::testing::Test {
 protected:
  void SetUp() override {
    sink = std::make_shared<CaptureSink>();
    previousSink = setLogSink(sink);
    // The bridge and the simulated plugins find the pairing secret here.
    fs::overrideRoots(fs::Roots{home.path(), home.path() / ".config", home.path(), home.path()});
  }

  void TearDown() override {
    leader.reset();  // closes the bridge
    plugins.clear();
    bridge.reset();
    fs::overrideRoots(std::nullopt);
    setLogSink(previousSink);
  }

  static std::string secret() {
    auto s = loadOrCreatePairingSecret(*pairingSecretPath());
    EXPECT_TRUE(s) << s.error().message();
    return s ? *s : std::string();
  }

  // The production time-outs unless a test needs others: on a loaded
  // machine an ordinary answer can take far longer than a few hundred ms, and
  // only a test about time-outs may see one.
  void start(BridgeTimeouts t = {}) {
    bridge = std::make_shared<Bridge>("1.9.0", "/opt/vellumdock/vellumdock", recorder, t);
    leader = serve(bridge);
  }

  // The leader's service on 127.0.0.1 (`port` 0: a free one) with `b` for /ws.
  std::unique_ptr<coord::Leader> serve(std::shared_ptr<Bridge> b, int port = 0) {
    auto l = std::make_unique<coord::Leader>("127.0.0.1", port, "1.9.0", recorder, coord::LeaderLimits{},
                                             std::move(b));
    auto started = l->start();
    EXPECT_TRUE(started) << started.error().message();
    return l;
  }

  sim::Plugin& plugin(const std::string& fileId, const std::string& fileName = "File",
                      std::function<void(sim::PluginOptions&)> tweak = nullptr, bool waitReady = true) {
    sim::PluginOptions o;
    o.port = leader->port();
    o.fileId = fileId;
    o.fileName = fileName;
    o.version = "1.9.0";
    o.reconnect = false;
    if (tweak) tweak(o);
    plugins.push_back(std::make_unique<sim::Plugin>(o));
    auto& p = *plugins.back();
    p.start();
    if (waitReady) {
      EXPECT_TRUE(p.waitReady(kWait)) << fileId;
    }
    return p;
  }

  bool logged(const std::string& fragment) {
    return eventually([&] { return sink->contains(fragment); });
  }

  std::vector<std::string> fileIds() {
    std::vector<std::string> ids;
    for (const auto& f : bridge->files()) ids.push_back(f.fileId);
    return ids;
  }

  std::future<Result<BridgeResponse>> sendLater(const std::string& fileId, const std::string& type,
                                                Json params = Json::object(),
                                                std::vector<std::string> nodeIds = {}) {
    auto prom = std::make_shared<std::promise<Result<BridgeResponse>>>();
    auto fut = prom->get_future();
    bridge->sendAsync(Context::background(), fileId, type, params, nodeIds,
                      [prom](Result<BridgeResponse> r) { prom->set_value(std::move(r)); });
    return fut;
  }

  static std::vector<bool> diagnostics(const sim::Plugin& p) {
    std::vector<bool> out;
    for (const auto& n : p.notices("diagnostics_changed")) out.push_back(n.at("on").get<bool>());
    return out;
  }

  vd::testing::TempDir home;
  std::shared_ptr<CaptureSink> sink;
  std::shared_ptr<LogSink> previousSink;
  std::shared_ptr<telemetry::Recorder> recorder = std::make_shared<telemetry::Recorder>("1.9.0");
  std::shared_ptr<Bridge> bridge;
  std::unique_ptr<coord::Leader> leader;
  std::vector<std::unique_ptr<sim::Plugin>> plugins;
};

}  // namespace

TEST_F(BridgeNet, HelloRegistersTheFileAndIsAnsweredWithServerInfo) {
  start();
  auto& p = plugin("f1", "Checkout", [](sim::PluginOptions& o) { o.version = "1.9.0-beta"; });
  auto info = p.notices("server_info");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0], (Json{{"path", "/opt/vellumdock/vellumdock"}, {"type", "server_info"}, {"version", "1.9.0"}}));
  auto files = bridge->files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].fileId, "f1");
  EXPECT_EQ(files[0].fileName, "Checkout");
  EXPECT_EQ(files[0].pluginVersion, "");  // not a release version
  EXPECT_TRUE(std::regex_match(files[0].connectedAt,
                               std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$)")))
      << files[0].connectedAt;
  EXPECT_TRUE(logged("[bridge] plugin connected from 127.0.0.1:"));
  EXPECT_TRUE(logged(" as conn-1"));
  EXPECT_TRUE(logged("[bridge] file f1 (Checkout) connected"));

  // A hello without a file identifier is answered and changes nothing.
  ASSERT_TRUE(p.sendRaw(Json{{"type", "hello"}, {"fileName", "Other"}, {"secret", secret()}}.dump()));
  ASSERT_TRUE(p.waitUntil([](const sim::Plugin& q) { return q.notices("server_info").size() == 2; }, kWait));
  EXPECT_EQ(bridge->files()[0].fileName, "Checkout");

  // A later hello with another identity moves the connection.
  p.setIdentity("f2", "Renamed", "2.0.1.7");
  ASSERT_TRUE(p.sendHello());
  ASSERT_TRUE(eventually([&] { return fileIds() == std::vector<std::string>{"f2"}; }));
  EXPECT_EQ(bridge->files()[0].pluginVersion, "2.0.1.7");
}

TEST_F(BridgeNet, RequestsAreAnsweredFromTheDocument) {
  start();
  plugin("f1");
  struct Case {
    std::string type;
    std::vector<std::string> nodeIds;
    Json params;
    std::string wantError;  // the answer's error ("" = success)
    std::function<void(const Json&)> check;
  };
  std::vector<Case> cases = {
      {"get_pages", {}, Json::object(), "",
       [](const Json& d) { EXPECT_EQ(d.at("pages").size(), 2u); }},
      {"get_node", {"1:2"}, Json::object(), "", [](const Json& d) { EXPECT_EQ(d.at("name"), "Checkout"); }},
      {"get_node", {"1:99"}, Json::object(), "Node not found: 1:99", nullptr},
      {"frobnicate", {}, Json::object(), "Unknown command: frobnicate", nullptr},
      {"create_rectangle", {}, Json{{"parentId", "1:2"}, {"width", 10.0}, {"name", "R<&>"}}, "",
       [](const Json& d) { EXPECT_EQ(d.at("name"), "R<&>"); EXPECT_EQ(d.at("parentId"), "1:2"); }},
  };
  std::set<std::string> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto r = bridge->send(Context::background(), "", c.type, c.params, c.nodeIds);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->error, c.wantError);
    EXPECT_TRUE(std::regex_match(r->requestId, std::regex(R"(^req-\d{6}-\d+$)"))) << r->requestId;
    ids.insert(r->requestId);
    if (c.check) {
      ASSERT_TRUE(r->data.has_value());
      c.check(*r->data);
    }
  }
  EXPECT_EQ(ids.size(), cases.size());
  EXPECT_TRUE(logged("-1 ok"));
  EXPECT_TRUE(logged("error: Node not found: 1:99"));
  EXPECT_TRUE(logged(" get_node completed in "));
  EXPECT_TRUE(logged(" get_node nodeIDs=[1:99] params=map[]"));
}

// Batch operations are records: the plugin receives each one's members as
// op, as, nodeIds, params, while every map (the params themselves, the
// operations' own params) keeps byte order.
TEST_F(BridgeNet, BatchOperationsKeepTheirMemberOrderOnTheWire) {
  start({60000ms, 60000ms});
  RawPlugin raw(leader->port());
  raw.hello("f1", secret());
  ASSERT_TRUE(eventually([&] { return fileIds() == std::vector<std::string>{"f1"}; }));

  Json ops = Json::array({
      Json{{"op", "create_frame"}, {"as", "card"}, {"params", {{"parentId", "1:2"}, {"name", "Card"}, {"width", 10}}}},
      Json{{"op", "set_fills"}, {"nodeIds", {"@card"}}, {"params", {{"color", "#fff"}}}},
      Json{{"op", "delete_nodes"}, {"nodeIds", {"3:4"}}, {"params", Json::object()}},
  });
  auto pending = sendLater("f1", "apply_ops", Json{{"parentId", "1:2"}, {"ops", ops}, {"continueOnError", false}});

  std::string text;
  for (int i = 0; i < 5 && text.find("\"apply_ops\"") == std::string::npos; ++i) text = raw.readText();
  std::string requestId = Json::parse(text).at("requestId");
  EXPECT_EQ(text, "{\"type\":\"apply_ops\",\"requestId\":\"" + requestId +
                      "\",\"params\":{\"continueOnError\":false,\"ops\":["
                      "{\"op\":\"create_frame\",\"as\":\"card\",\"params\":{\"name\":\"Card\",\"parentId\":\"1:2\",\"width\":10}},"
                      "{\"op\":\"set_fills\",\"nodeIds\":[\"@card\"],\"params\":{\"color\":\"#fff\"}},"
                      "{\"op\":\"delete_nodes\",\"nodeIds\":[\"3:4\"],\"params\":{}}"
                      "],\"parentId\":\"1:2\"}}\n");

  raw.send(Json{{"type", "apply_ops"}, {"requestId", requestId}, {"data", {{"ok", true}}}}.dump());
  ASSERT_EQ(pending.wait_for(kWait), std::future_status::ready);
  auto r = pending.get();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->data, (Json{{"ok", true}}));
}

TEST_F(BridgeNet, ManyConcurrentSendersEachGetTheirOwnAnswer) {
  start();
  plugin("f1");
  std::vector<std::thread> threads;
  std::mutex mu;
  std::vector<std::string> wrong;  // what each wrong answer was
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        Json params{{"n", t * 100 + i}};
        auto r = bridge->send(Context::background(), "f1", "sim_echo", params, {});
        std::string got = !r ? "error: " + r.error().message()
                          : !r->data ? "no data" : r->data->at("params") == params ? "" : r->data->dump();
        if (got.empty()) continue;
        std::lock_guard lk(mu);
        wrong.push_back(params.dump() + " → " + got);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(BridgeNet, ReplacedConnectionIsClosedAndItsRequestsEndWithIt) {
  start({60000ms, 60000ms});
  auto& first = plugin("f1", "One");
  first.setScript("get_node", sim::Script::never());
  auto pendingOnFirst = sendLater("f1", "get_node", Json::object(), {"1:2"});
  ASSERT_TRUE(first.waitUntil([](const sim::Plugin& p) { return p.requests().size() == 1; }, kWait));

  auto& second = plugin("f1", "One again");
  ASSERT_TRUE(first.waitUntil([](const sim::Plugin& p) { return !p.closes().empty(); }, kWait));
  EXPECT_EQ(first.closes()[0].code, 1000);
  EXPECT_EQ(first.closes()[0].reason, "replaced by new connection");
  EXPECT_TRUE(logged("[bridge] file f1 (One again) connected (replaced previous connection)"));
  EXPECT_TRUE(logged("[bridge] plugin disconnected (f1)"));

  // The old connection's reader removed nothing: the successor stays.
  EXPECT_EQ(fileIds(), std::vector<std::string>{"f1"});
  auto r = bridge->send(Context::background(), "f1", "get_pages", Json::object(), {});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(second.requests().size(), 1u);

  ASSERT_EQ(pendingOnFirst.wait_for(kWait), std::future_status::ready);
  auto old = pendingOnFirst.get();
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().message(), "plugin disconnected while handling get_node");
}

TEST_F(BridgeNet, RoutingAndConnectionsWithoutHello) {
  start();
  auto none = bridge->send(Context::background(), "", "get_pages", Json::object(), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "plugin not connected");

  // A connection that has not said a paired hello is neither listed nor a
  // target, not even the only one.
  auto& anonymous = plugin("", "", [](sim::PluginOptions& o) { o.hello = false; });
  ASSERT_TRUE(logged(" as conn-1"));
  EXPECT_TRUE(bridge->files().empty());
  auto toAnonymous = bridge->send(Context::background(), "", "get_pages", Json::object(), {});
  ASSERT_FALSE(toAnonymous);
  EXPECT_EQ(toAnonymous.error().message(), "plugin not connected");

  plugin("f1", "One");
  auto toOnly = bridge->send(Context::background(), "", "get_pages", Json::object(), {});
  ASSERT_TRUE(toOnly) << toOnly.error().message();
  plugin("f2", "Two");
  struct Case {
    std::string fileId;
    std::string want;
  };
  std::string listed = R"([{"fileId":"f1","fileName":"One"},{"fileId":"f2","fileName":"Two"}])";
  std::vector<Case> cases = {
      {"", "several files connected — pass fileId or call select_file: " + listed +
               " (this call came from an older vellumdock process — restart that Claude session to update it)"},
      {"nope", "file \"nope\" not connected; connected: " + listed},
      {"conn-1", "file \"conn-1\" not connected; connected: " + listed},
  };
  for (const auto& c : cases) {
    auto r = bridge->send(Context::background(), c.fileId, "get_pages", Json::object(), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
  }
  EXPECT_TRUE(anonymous.requests().empty());
  EXPECT_FALSE(sink->contains("→ req-") && sink->contains("nope"));  // refusals are not logged
}

// The bridge measures real time, so the margins are what keep a loaded
// machine from turning one outcome into the other: reports every 50 ms hold
// off a 1 s time-out, and the requests that must time out are never answered
// before their time-out has been logged.
TEST_F(BridgeNet, ProgressRestartsTheTimeOutAndLateAnswersAreDropped) {
  start({1000ms, 1500ms});
  auto& p = plugin("f1");
  // 2.5 s of work with a report every 50 ms outlives the 1 s time-out.
  p.setScript("get_node", sim::Script::after(2500ms, 50ms));
  p.setScript("get_pages", sim::Script::never());
  p.setScript("get_document", sim::Script::never());
  auto kept = sendLater("f1", "get_node", Json::object(), {"1:2"});
  // Sent meanwhile: another request's reports do not keep these alive.
  struct Case {
    std::string type;
    std::string duration;
    std::future<Result<BridgeResponse>> pending;
  };
  std::vector<Case> cases;
  cases.push_back({"get_pages", "1s", sendLater("f1", "get_pages")});
  cases.push_back({"get_document", "1.5s", sendLater("f1", "get_document")});
  for (auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(c.pending.wait_for(kWait), std::future_status::ready);
    auto r = c.pending.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "request timed out");
    EXPECT_TRUE(logged(" " + c.type + " timed out after " + c.duration));
  }

  ASSERT_EQ(kept.wait_for(6 * kWait), std::future_status::ready);  // 2.5 s of reports: a longer hang detector
  auto r = kept.get();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->error, "");
  EXPECT_TRUE(logged("% working"));

  // The answers that come after their time-out find nothing to complete.
  for (const auto& req : p.requests()) {
    if (req.type == "get_node") continue;
    ASSERT_TRUE(p.sendRaw(Json{{"type", req.type}, {"requestId", req.requestId}, {"data", Json::object()}}.dump()));
    EXPECT_TRUE(logged("← " + req.requestId + " received but no pending entry (timed out?)"));
  }

  ASSERT_TRUE(p.sendProgress("req-000000-999", 5, "late"));
  EXPECT_TRUE(logged("progress req-000000-999: 5% late (no pending entry — already resolved or timed out)"));
  ASSERT_TRUE(p.sendRaw(R"({"type":"x","data":{}})"));
  EXPECT_TRUE(logged("received message with empty requestID — ignored"));
  EXPECT_TRUE(p.connected());
}

TEST_F(BridgeNet, UnreadableMessagesCloseWith1007) {
  start();
  const std::vector<std::string> bad = {
      "{not json",
      R"({"type":"answer","requestId":"r1","progress":"40"})",
      R"({"type":"hello","fileId":5})",
      R"([1,2,3])",
      R"({"type":"telemetry_pref","on":"yes"})",
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(bad[i]);
    auto& p = plugin("bad" + std::to_string(i));
    ASSERT_TRUE(p.sendRaw(bad[i]));
    ASSERT_TRUE(p.waitUntil([](const sim::Plugin& q) { return !q.closes().empty(); }, kWait));
    EXPECT_EQ(p.closes()[0].code, 1007);
    EXPECT_EQ(p.closes()[0].reason, "failed to unmarshal JSON");
    EXPECT_TRUE(eventually([&] { return bridge->files().empty(); }));
  }
  EXPECT_TRUE(logged("[bridge] read error: "));
}

TEST_F(BridgeNet, OversizedMessageEndsTheConnection) {
  start();
  auto& p = plugin("big");
  ASSERT_TRUE(p.sendRaw(std::string(104857600 + 1, ' ')));
  ASSERT_TRUE(p.waitUntil([](const sim::Plugin& q) { return !q.closes().empty(); }, kWait));
  EXPECT_TRUE(eventually([&] { return bridge->files().empty(); }));
  EXPECT_TRUE(logged("[bridge] plugin disconnected (big)"));
}

TEST_F(BridgeNet, HandshakeOriginRule) {
  start();
  struct Case {
    std::optional<std::string> origin;
    unsigned wantStatus;
  };
  std::vector<Case> cases = {
      {std::nullopt, 101},
      {"null", 101},
      {"https://www.figma.com", 101},
      {"https://figma.com", 101},
      {"https://evilfigma.com", 403},
      {"http://figma.com", 403},
      {"https://figma.com.evil.io", 403},
      {"http://localhost:3000", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.value_or("(none)"));
    asio::io_context io;
    websocket::stream<asio::ip::tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(leader->port())});
    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
      if (c.origin) req.set(http::field::origin, *c.origin);
    }));
    websocket::response_type res;
    beast::error_code ec;
    ws.handshake(res, "127.0.0.1", "/ws", ec);
    EXPECT_EQ(res.result_int(), c.wantStatus);
    if (c.wantStatus == 101) {
      EXPECT_FALSE(ec) << ec.message();
      Json hello{{"type", "hello"}, {"fileId", "f1"}, {"secret", secret()}};
      ws.write(asio::buffer(hello.dump()), ec);
      EXPECT_TRUE(eventually([&] { return bridge->files().size() == 1; }));
      ws.close(websocket::close_code::normal, ec);
      EXPECT_TRUE(eventually([&] { return bridge->files().empty(); }));
    } else {
      EXPECT_TRUE(ec);
      EXPECT_TRUE(logged("[bridge] upgrade refused: origin \"" + *c.origin + "\" not allowed"));
      EXPECT_TRUE(bridge->files().empty());
    }
  }

  // A plain HTTP request to /ws fails the handshake and leaves no trace.
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(leader->port())});
  http::request<http::empty_body> get{http::verb::get, "/ws", 11};
  get.set(http::field::host, "127.0.0.1");
  http::write(s, get);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  beast::error_code ec;
  http::read(s, buf, res, ec);
  EXPECT_GE(res.result_int(), 400u);
  EXPECT_TRUE(logged("[bridge] upgrade error: "));
  EXPECT_TRUE(bridge->files().empty());
}

TEST_F(BridgeNet, CloseEndsPendingRequestsAndConnections) {
  start({5000ms, 5000ms});
  auto& p = plugin("f1");
  p.setScript("get_node", sim::Script::never());
  auto pending = sendLater("f1", "get_node", Json::object(), {"1:2"});
  ASSERT_TRUE(p.waitUntil([](const sim::Plugin& q) { return q.requests().size() == 1; }, kWait));
  bridge->close();
  ASSERT_EQ(pending.wait_for(kWait), std::future_status::ready);
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "bridge closed");
  ASSERT_TRUE(p.waitUntil([](const sim::Plugin& q) { return !q.closes().empty(); }, kWait));
  EXPECT_EQ(p.closes()[0].code, 1000);
  EXPECT_EQ(p.closes()[0].reason, "bridge closed");
  EXPECT_TRUE(bridge->files().empty());
}

TEST_F(BridgeNet, CallerCancellationEndsTheWait) {
  start();
  auto& p = plugin("f1");
  p.setScript("get_node", sim::Script::never());
  auto [ctx, cancel] = Context::withCancel(Context::background());
  // Cancelled while the plugin holds the request: the waiting send ends.
  std::thread canceller([&p, cancel = cancel] {
    p.waitUntil([](const sim::Plugin& q) { return q.requests().size() == 1; }, kWait);
    cancel();
  });
  auto r = bridge->send(ctx, "f1", "get_node", Json::object(), {"1:2"});
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Canceled);
  ASSERT_EQ(p.requests().size(), 1u);
  EXPECT_TRUE(logged(" get_node context cancelled: context canceled"));
  // The answer that still arrives finds nothing to complete.
  const std::string id = p.requests()[0].requestId;
  ASSERT_TRUE(p.sendRaw(Json{{"type", "get_node"}, {"requestId", id}, {"data", Json::object()}}.dump()));
  EXPECT_TRUE(logged("← " + id + " received but no pending entry (timed out?)"));

  auto [done, cancelDone] = Context::withCancel(Context::background());
  cancelDone();
  auto already = bridge->send(done, "f1", "get_pages", Json::object(), {});
  ASSERT_FALSE(already);
  EXPECT_EQ(already.error().kind(), ErrorKind::Canceled);
}

TEST_F(BridgeNet, PreferenceOnIsRelayedAndStatisticsGoToTheEarliestConsentingFile) {
  start();
  auto& other = plugin("f2", "Two");
  recorder->record("get_node", 12ms, {}, false, "");
  // Preference unknown: a flush sends nothing and keeps the records.
  bridge->flushTelemetry();

  auto& consenting = plugin("f1", "One", [](sim::PluginOptions& o) { o.telemetry = true; });
  ASSERT_TRUE(other.waitUntil([](const sim::Plugin& q) { return !q.notices("diagnostics_changed").empty(); }, kWait));
  EXPECT_EQ(diagnostics(other), std::vector<bool>{true});
  // The flush after "on" delivers what was kept while the preference was unknown.
  ASSERT_TRUE(consenting.waitUntil([](const sim::Plugin& q) { return !q.notices("telemetry").empty(); }, kWait));
  auto frame = consenting.notices("telemetry")[0];
  ASSERT_EQ(frame.at("calls").size(), 1u);
  EXPECT_EQ(frame.at("calls")[0].at("tool"), "get_node");
  EXPECT_TRUE(frame.at("errors").is_array());
  EXPECT_GT(frame.at("since").get<int64_t>(), 0);
  EXPECT_TRUE(diagnostics(consenting).empty());  // the sender is not told
  EXPECT_TRUE(other.notices("telemetry").empty());

  recorder->record("get_pages", 1ms, {"a"}, true, "boom");
  bridge->flushTelemetry();
  ASSERT_TRUE(consenting.waitUntil([](const sim::Plugin& q) { return q.notices("telemetry").size() == 2; }, kWait));
  EXPECT_EQ(consenting.notices("telemetry")[1].at("errors")[0].at("message"), "boom");
}

TEST_F(BridgeNet, DeferredOnIsAppliedAtHelloUnlessAnotherPreferenceCameFirst) {
  start();
  auto& watcher = plugin("w", "Watcher");
  // "on" before the hello: nothing yet; the hello applies it and flushes.
  auto& early = plugin("", "", [](sim::PluginOptions& o) { o.hello = false; o.telemetry = true; });
  recorder->record("get_node", 5ms, {}, false, "");
  early.setIdentity("e", "Early", "1.9.0");
  ASSERT_TRUE(early.sendHello());
  ASSERT_TRUE(watcher.waitUntil([](const sim::Plugin& q) { return !q.notices("diagnostics_changed").empty(); }, kWait));
  EXPECT_EQ(diagnostics(watcher), std::vector<bool>{true});
  ASSERT_TRUE(early.waitUntil([](const sim::Plugin& q) { return !q.notices("telemetry").empty(); }, kWait));

  // Another file's "off" between the deferred "on" and the hello drops it.
  auto& late = plugin("", "", [](sim::PluginOptions& o) { o.hello = false; o.telemetry = true; });
  // A message after the preference on the same connection: once it is logged,
  // the deferred "on" has been taken in.
  ASSERT_TRUE(late.sendProgress("req-sync-1", 1, "sync"));
  ASSERT_TRUE(logged("progress req-sync-1: 1% sync"));
  ASSERT_TRUE(watcher.sendTelemetryPref(false));
  // Only identified files are told; `late` has not said its hello yet.
  ASSERT_TRUE(early.waitUntil([](const sim::Plugin& q) {
    auto d = q.notices("diagnostics_changed");
    return !d.empty() && d.back().at("on") == false;
  }, kWait));
  late.setIdentity("l", "Late", "1.9.0");
  ASSERT_TRUE(late.sendHello());
  // A plugin started without a hello counts as ready at once: wait for the
  // answer to this hello, so `late` is registered before the next preference.
  ASSERT_TRUE(late.waitUntil([](const sim::Plugin& q) { return !q.notices("server_info").empty(); }, kWait));
  // A later "on" from an identified file is what the watcher sees next: had the
  // deferred "on" been applied, it would have arrived first.
  ASSERT_TRUE(early.sendTelemetryPref(true));
  ASSERT_TRUE(watcher.waitUntil([](const sim::Plugin& q) { return q.notices("diagnostics_changed").size() == 2; }, kWait));
  EXPECT_EQ(diagnostics(watcher), (std::vector<bool>{true, true}));
  ASSERT_TRUE(late.waitUntil([](const sim::Plugin& q) { return !q.notices("diagnostics_changed").empty(); }, kWait));
  EXPECT_EQ(diagnostics(late), (std::vector<bool>{true}));
}

TEST_F(BridgeNet, UnpairedPreferenceChangesNothingUntilItsHello) {
  start();
  auto& watcher = plugin("w", "Watcher", [](sim::PluginOptions& o) { o.telemetry = true; });
  ASSERT_TRUE(logged("file w (Watcher) connected"));
  // An unpaired page says "off": nobody is told, nothing is discarded.
  auto& stranger = plugin("", "", [](sim::PluginOptions& o) { o.hello = false; o.secret = ""; o.telemetry = false; });
  ASSERT_TRUE(stranger.sendProgress("req-sync-2", 1, "sync"));
  ASSERT_TRUE(logged("progress req-sync-2: 1% sync"));
  recorder->record("kept", 1ms, {}, false, "");
  bridge->flushTelemetry();
  ASSERT_TRUE(watcher.waitUntil([](const sim::Plugin& q) {
    for (const auto& f : q.notices("telemetry"))
      for (const auto& c : f.at("calls"))
        if (c.at("tool") == "kept") return true;
    return false;
  }, kWait));
  EXPECT_TRUE(watcher.notices("diagnostics_changed").empty());
  // Its hello without the secret is refused, so the "off" never applies.
  ASSERT_TRUE(stranger.sendHello());
  ASSERT_TRUE(stranger.waitUntil([](const sim::Plugin& q) { return !q.closes().empty(); }, kWait));
  EXPECT_TRUE(watcher.notices("diagnostics_changed").empty());
}

TEST_F(BridgeNet, PreferenceOffDiscardsStatistics) {
  start();
  auto& p = plugin("f1", "One", [](sim::PluginOptions& o) { o.telemetry = false; });
  ASSERT_TRUE(eventually([&] { return sink->contains("file f1 (One) connected"); }));
  // The "off" arrives right after the hello; wait until it has been applied
  // (it discards whatever is recorded).
  auto applied = [&] {
    recorder->record("probe", 1ms, {}, false, "");
    bridge->flushTelemetry();
    return recorder->drain().empty();
  };
  ASSERT_TRUE(eventually(applied));
  recorder->record("get_node", 1ms, {}, true, "secret failure");
  bridge->flushTelemetry();
  EXPECT_TRUE(recorder->drain().empty());

  ASSERT_TRUE(p.sendTelemetryPref(true));
  // Records made under "off" never leave; those made once "on" is applied do.
  ASSERT_TRUE(eventually([&] {
    recorder->record("after_on", 1ms, {}, false, "");
    bridge->flushTelemetry();
    return !p.notices("telemetry").empty();
  }));
  for (const auto& frame : p.notices("telemetry"))
    for (const auto& c : frame.at("calls")) EXPECT_NE(c.at("tool"), "get_node");
  EXPECT_EQ(p.notices("telemetry").back().at("calls")[0].at("tool"), "after_on");
}

TEST_F(BridgeNet, PluginReconnectsToTheNextLeader) {
  start();
  int port = leader->port();
  auto& p = plugin("f1", "One", [](sim::PluginOptions& o) { o.reconnect = true; o.retryEvery = 50ms; });
  leader.reset();  // the leader stops: connections closed with "bridge closed"
  ASSERT_TRUE(p.waitUntil([](const sim::Plugin& q) { return !q.closes().empty(); }, kWait));
  EXPECT_EQ(p.closes()[0].reason, "bridge closed");

  auto next = std::make_shared<Bridge>("1.9.0", "", recorder, BridgeTimeouts{});
  auto nextLeader = serve(next, port);
  ASSERT_TRUE(eventually([&] {
    auto files = next->files();
    return files.size() == 1 && files[0].fileId == "f1";
  }));
  EXPECT_EQ(p.connectionsOpened(), 2);
  auto r = next->send(Context::background(), "", "get_pages", Json::object(), {});
  EXPECT_TRUE(r);
  nextLeader->stop();
  plugins.clear();
}

TEST_F(BridgeNet, HelloWithoutTheRightSecretIsRefused) {
  start();
  auto& real = plugin("f1", "Real");
  const std::string reason = "pairing secret missing or wrong — reinstall the plugin with vellumdock upgrade";
  std::string right = secret();
  std::string upper = right;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::optional<std::string> secret;
    std::string why;
  };
  std::vector<Case> cases = {
      {"absent", std::nullopt, "missing"},
      {"empty", "", "missing"},
      {"another secret", std::string(64, 'a'), "wrong"},
      {"a prefix", right.substr(0, 63), "wrong"},
      {"longer", right + "0", "wrong"},
      {"other case", upper, "wrong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stranger claims the real file's identity, with a control character
    // in its name for the log to escape.
    RawPlugin stranger(leader->port());
    Json hello{{"type", "hello"}, {"fileId", "f1"}, {"fileName", "Evil\x01name"}};
    if (c.secret) hello["secret"] = *c.secret;
    stranger.send(hello.dump());
    Json got = stranger.read();
    EXPECT_EQ(got, (Json{{"closed", 1008}, {"reason", reason}}));
    EXPECT_TRUE(logged("[bridge] hello refused from 127.0.0.1:"));
    EXPECT_TRUE(logged(": pairing secret " + c.why + " (file \"f1\" named \"Evil\\x01name\")"));
  }
  EXPECT_FALSE(sink->contains(right));  // the secret itself is never logged
  // The real plugin was never knocked off.
  EXPECT_TRUE(real.closes().empty());
  ASSERT_EQ(bridge->files().size(), 1u);
  auto r = bridge->send(Context::background(), "f1", "get_pages", Json::object(), {});
  ASSERT_TRUE(r) << r.error().message();

  // An identified connection that says a bad hello later is dropped too.
  ASSERT_TRUE(real.sendRaw(R"({"type":"hello","fileId":"f9","secret":"nope"})"));
  ASSERT_TRUE(real.waitUntil([](const sim::Plugin& q) { return !q.closes().empty(); }, kWait));
  EXPECT_EQ(real.closes()[0].code, 1008);
  EXPECT_TRUE(eventually([&] { return bridge->files().empty(); }));
}

TEST_F(BridgeNet, ConnectionWithoutPairedHelloIsClosedInTime) {
  BridgeTimeouts t;
  // The production limit is 10 s; a second leaves the paired plugin ample time
  // for its hello on a loaded machine.
  t.hello = 1000ms;
  start(t);
  RawPlugin silent(leader->port());
  RawPlugin unnamed(leader->port());  // paired, but never names a file
  unnamed.send(Json{{"type", "hello"}, {"secret", secret()}}.dump());
  EXPECT_EQ(unnamed.read().at("type"), "server_info");
  RawPlugin paired(leader->port());
  paired.hello("f1", secret());
  EXPECT_EQ(paired.read().at("type"), "server_info");
  const Json closed{{"closed", 1008}, {"reason", "no paired hello in time — reinstall the plugin with vellumdock upgrade"}};
  EXPECT_EQ(silent.read(), closed);
  EXPECT_EQ(unnamed.read(), closed);
  EXPECT_TRUE(logged("[bridge] no paired hello from 127.0.0.1:"));
  // The paired one outlives the limit.
  ASSERT_TRUE(eventually([&] { return sink->contains("plugin disconnected (conn-2)"); }));
  auto ids = fileIds();
  EXPECT_EQ(ids, std::vector<std::string>{"f1"});
  auto pending = sendLater("f1", "get_pages");
  Json request = paired.read();
  EXPECT_EQ(request.at("type"), "get_pages");
  paired.send(Json{{"type", "get_pages"}, {"requestId", request.at("requestId")}, {"data", {{"ok", true}}}}.dump());
  ASSERT_EQ(pending.wait_for(kWait), std::future_status::ready);
  auto r = pending.get();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->data, (Json{{"ok", true}}));
}

// However its waiter asks for the data, it is what decoding the plugin's
// text gives: the value itself, or exactly the text encoding that value gives.
TEST_F(BridgeNet, AnswerDataInEveryFormAgreesWithDecodingIt) {
  start({60000ms, 60000ms});
  RawPlugin raw(leader->port());
  raw.hello("f1", secret());
  ASSERT_EQ(raw.read().at("type"), "server_info");
  const std::string answers[] = {
      R"({"z":{"b":[1.0,1e5,-0,-12,18446744073709551616,0.1]},"a":"a<b & \u2028 \ud83d \"q\" caf\u00e9 😀"})",
      R"( [ { "id" : "1:2" , "children" : [ ] } , null , true ] )",
      R"({"k":1,"k":2,"\u006b":3})",
      R"("just text")",
      "{}",
      "null",
      "",  // no data member at all
  };
  for (const auto& data : answers) {
    for (auto form : {DataForm::Decoded, DataForm::Text, DataForm::HtmlSafeText}) {
      auto prom = std::make_shared<std::promise<Result<BridgeResponse>>>();
      auto fut = prom->get_future();
      bridge->sendAsync(Context::background(), "f1", "get_node", Json::object(), {},
                        [prom](Result<BridgeResponse> r) { prom->set_value(std::move(r)); }, form);
      Json request = raw.read();
      std::string message = R"({"type":"get_node","requestId":")" + request.at("requestId").get<std::string>() + "\"";
      if (!data.empty()) message += R"(,"data":)" + data;
      raw.send(message + "}");
      ASSERT_EQ(fut.wait_for(kWait), std::future_status::ready) << data;  // hang detector
      auto r = fut.get();
      ASSERT_TRUE(r) << data << ": " << r.error().message();
      std::optional<Json> want;
      if (!data.empty() && data != "null") want = *json::parse(data);
      switch (form) {
        case DataForm::Decoded:
          EXPECT_EQ(r->data, want) << data;
          EXPECT_EQ(r->dataText, "") << data;
          break;
        case DataForm::Text:
        case DataForm::HtmlSafeText: {
          auto esc = form == DataForm::Text ? json::Escape::None : json::Escape::HtmlSafe;
          EXPECT_EQ(r->dataText, want ? json::encode(*want, esc) : "") << data;
          EXPECT_FALSE(r->data) << data;
          break;
        }
      }
    }
  }
}

TEST_F(BridgeNet, OnlyTheConnectionARequestWentToMaySpeakAboutIt) {
  start({60000ms, 60000ms});
  auto& owner = plugin("f1", "Owner");
  owner.setScript("get_node", sim::Script::never());
  auto& other = plugin("f2", "Other file");
  auto& stranger = plugin("", "", [](sim::PluginOptions& o) { o.hello = false; o.secret = ""; });
  auto pending = sendLater("f1", "get_node", Json::object(), {"1:2"});
  ASSERT_TRUE(owner.waitUntil([](const sim::Plugin& p) { return p.requests().size() == 1; }, kWait));
  std::string id = owner.requests()[0].requestId;

  // Forged progress and answers from a paired file and from an unpaired page.
  for (sim::Plugin* forger : {&other, &stranger}) {
    ASSERT_TRUE(forger->sendProgress(id, 50, "forged"));
    ASSERT_TRUE(forger->sendRaw(Json{{"type", "get_node"}, {"requestId", id}, {"data", {{"forged", true}}}}.dump()));
  }
  EXPECT_TRUE(logged("[bridge] progress \"" + id + "\" from 127.0.0.1:"));
  EXPECT_TRUE(logged("[bridge] answer \"" + id + "\" from 127.0.0.1:"));
  ASSERT_TRUE(eventually([&] {
    size_t n = 0;
    for (const auto& l : sink->lines()) n += l.find("\" from 127.0.0.1:") != std::string::npos ? 1 : 0;
    return n == 4;
  }));
  EXPECT_EQ(pending.wait_for(0ms), std::future_status::timeout);

  // The owner's answer is the one that counts.
  ASSERT_TRUE(owner.sendRaw(Json{{"type", "get_node"}, {"requestId", id}, {"data", {{"real", true}}}}.dump()));
  ASSERT_EQ(pending.wait_for(kWait), std::future_status::ready);
  auto r = pending.get();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->data, (Json{{"real", true}}));
}

TEST_F(BridgeNet, DisconnectEndsTheConnectionsRequestsAtOnce) {
  start({60000ms, 60000ms});  // far beyond the hang detector
  auto& leaving = plugin("f1", "Leaving");
  leaving.setScript("*", sim::Script::never());
  auto& staying = plugin("f2", "Staying");
  staying.setScript("get_node", sim::Script::after(300ms));
  std::vector<std::future<Result<BridgeResponse>>> onLeaving;
  for (const char* type : {"get_node", "get_pages", "apply_ops"}) onLeaving.push_back(sendLater("f1", type));
  auto onStaying = sendLater("f2", "get_node", Json::object(), {"1:2"});
  ASSERT_TRUE(leaving.waitUntil([](const sim::Plugin& p) { return p.requests().size() == 3; }, kWait));
  leaving.dropConnection();
  const char* types[] = {"get_node", "get_pages", "apply_ops"};
  for (size_t i = 0; i < onLeaving.size(); ++i) {
    ASSERT_EQ(onLeaving[i].wait_for(kWait), std::future_status::ready) << types[i];
    auto r = onLeaving[i].get();
    ASSERT_FALSE(r) << types[i];
    EXPECT_EQ(r.error().message(), std::string("plugin disconnected while handling ") + types[i]);
  }
  // Another connection's request is not touched.
  auto kept = onStaying.get();
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->error, "");
}

TEST_F(BridgeNet, PluginThatStopsReadingFillsItsQueueAndMissesItsDeadline) {
  BridgeTimeouts t{60000ms, 60000ms};
  t.requestWrite = 3000ms;  // long enough for every request below to be sent first
  t.writeQueueBytes = 1 << 20;
  start(t);
  RawPlugin stalled(leader->port(), 4096);
  stalled.hello("f1", secret());
  EXPECT_EQ(stalled.read().at("type"), "server_info");
  // From now on it reads nothing: 16 MiB of requests cannot all be in flight.
  Json params{{"blob", std::string(256 << 10, 'x')}};
  std::vector<std::future<Result<BridgeResponse>>> sent;
  for (int i = 0; i < 64; ++i) sent.push_back(sendLater("f1", "sim_echo", params));
  int full = 0;
  for (auto& f : sent) {
    ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
    auto r = f.get();
    ASSERT_FALSE(r);
    const std::string& m = r.error().message();
    if (m.rfind("send: the plugin is not reading: ", 0) == 0) {
      ++full;
    } else {
      // Those that got into the queue end with the connection the missed
      // deadline ended.
      EXPECT_TRUE(m == "send: i/o timeout" || m == "send: the connection to the plugin has ended" ||
                  m == "plugin disconnected while handling sim_echo")
          << m;
    }
  }
  EXPECT_GT(full, 0);
  EXPECT_TRUE(eventually([&] { return bridge->files().empty(); }));
}

TEST_F(BridgeNet, CancelledRequestIsNeverWritten) {
  BridgeTimeouts t{60000ms, 60000ms};
  t.writeQueueBytes = size_t(64) << 20;
  start(t);
  RawPlugin slow(leader->port(), 4096);
  slow.hello("f1", secret());
  EXPECT_EQ(slow.read().at("type"), "server_info");
  // A large request the plugin does not read yet holds up what follows it.
  auto big = sendLater("f1", "first", Json{{"blob", std::string(size_t(16) << 20, 'x')}});
  ASSERT_TRUE(logged(" first nodeIDs="));
  auto [ctx, cancel] = Context::withCancel(Context::background());
  auto prom = std::make_shared<std::promise<Result<BridgeResponse>>>();
  bridge->sendAsync(ctx, "f1", "abandoned", Json::object(), {},
                    [prom](Result<BridgeResponse> r) { prom->set_value(std::move(r)); });
  auto after = sendLater("f1", "after");
  cancel();
  auto abandoned = prom->get_future().get();
  ASSERT_FALSE(abandoned);
  EXPECT_EQ(abandoned.error().kind(), ErrorKind::Canceled);

  // Now it reads: the abandoned request never arrives.
  std::vector<std::string> types;
  while (types.empty() || types.back() != "after") {
    Json m = slow.read();
    ASSERT_FALSE(m.contains("closed")) << m;
    types.push_back(m.at("type").get<std::string>());
    if (types.back() == "after")
      slow.send(Json{{"type", "after"}, {"requestId", m.at("requestId")}, {"data", nullptr}}.dump());
  }
  EXPECT_EQ(types, (std::vector<std::string>{"first", "after"}));
  auto r = after.get();
  EXPECT_TRUE(r) << r.error().message();
}
