// The leader's service with the real bridge and a simulated plugin: calls
// forwarded through /rpc wait for the plugin without holding the service's
// threads, and a follower that gives up ends the leader's wait.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "bridge/bridge.hpp"
#include "coord/address.hpp"
#include "coord/follower.hpp"
#include "coord/leader.hpp"
#include "coord/rpc_messages.hpp"
#include "support/raw_http.hpp"
#include "sim/plugin.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/recorder.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace vd::coord {
namespace {

using namespace std::chrono_literals;

class LeaderWithPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    prev = setLogSink(logs);
    // The leader and the simulated plugin share this home's pairing secret.
    fs::overrideRoots(fs::Roots{home.path(), home.path() / ".config", home.path(), home.path()});
    recorder = std::make_shared<telemetry::Recorder>("1.9.0");
    leader = std::make_unique<Leader>("127.0.0.1", 0, "1.9.0", recorder);
    ASSERT_TRUE(leader->start());
    sim::PluginOptions o;
    o.port = leader->port();
    o.reconnect = false;
    plugin = std::make_unique<sim::Plugin>(o);
    plugin->start();
    ASSERT_TRUE(plugin->waitReady(20s));
  }
  void TearDown() override {
    plugin.reset();
    if (leader) leader->stop();
    leader.reset();
    fs::overrideRoots(std::nullopt);
    setLogSink(prev);
  }
  std::string url() const { return leaderBaseURL("127.0.0.1", leader->port()); }

  vd::testing::TempDir home;
  std::shared_ptr<CaptureSink> logs = std::make_shared<CaptureSink>();
  std::shared_ptr<LogSink> prev;
  std::shared_ptr<telemetry::Recorder> recorder;
  std::unique_ptr<Leader> leader;
  std::unique_ptr<sim::Plugin> plugin;
};

TEST_F(LeaderWithPlugin, FollowerCallsReachThePluginAndFilesAreListed) {
  Follower f(url());
  auto files = f.files(Context::background());
  ASSERT_TRUE(files) << files.error().message();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].fileId, "sim-file");

  plugin->setScript("get_document", sim::Script::failing("no document"));
  auto failed = f.send(Context::background(), "sim-file", "get_document", Json::object(), {});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(ErrorKind::Plugin));
  EXPECT_EQ(failed.error().message(), "no document");
  EXPECT_TRUE(logs->contains("[leader] rpc get_document plugin error: no document"));
}

// Records what a call's progress sink hears.
struct HeardProgress : ProgressSink {
  mutable std::mutex mu;
  std::vector<std::pair<double, std::string>> got;
  void report(double p, std::string_view m) override {
    std::lock_guard lk(mu);
    got.emplace_back(p, std::string(m));
  }
  double reported() const override {
    std::lock_guard lk(mu);
    return got.empty() ? 0 : got.back().first;
  }
};

// The body of a chunked answer, its chunks joined.
std::string dechunk(const std::string& raw) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t eol = raw.find("\r\n", pos);
    if (eol == std::string::npos) return out;
    size_t size = std::stoul(raw.substr(pos, eol - pos), nullptr, 16);
    if (size == 0) return out;
    out += raw.substr(eol + 2, size);
    pos = eol + 2 + size + 2;
  }
}

// A follower whose caller wants progress hears the plugin's reports through
// the leader and still gets the answer; without progress from the plugin the
// answer comes as it always did.
TEST_F(LeaderWithPlugin, FollowerCallsHearThePluginsProgress) {
  struct Case {
    std::string name;
    sim::Script script;
    bool reports;
  };
  const Case cases[] = {
      {"reporting plugin", sim::Script::after(600ms, 100ms), true},
      {"silent plugin", sim::Script::after(50ms), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin->setScript("get_pages", c.script);
    auto heard = std::make_shared<HeardProgress>();
    Follower f(url());
    auto sent = f.send(Context::withProgress(Context::background(), heard), "", "get_pages", Json::object(), {});
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_TRUE(sent->contains("pages")) << sent->dump();
    std::lock_guard lk(heard->mu);
    EXPECT_EQ(!heard->got.empty(), c.reports);
    double last = 0;
    for (const auto& [p, m] : heard->got) {
      EXPECT_GT(p, last);
      EXPECT_EQ(m, "working");
      last = p;
    }
  }
}

// The follower's own limit on a call starts again with each progress line:
// a slow call that keeps reporting outlives it, one that does not ask for
// progress does not. Reports every 50 ms against a 1 s limit leave a loaded
// machine a wide margin; the call that must be cut is never answered.
TEST_F(LeaderWithPlugin, ProgressKeepsAFollowersCallAlive) {
  plugin->setScript("get_pages", sim::Script::after(2500ms, 50ms));
  Follower f(url(), 1000ms);
  auto heard = std::make_shared<HeardProgress>();
  auto kept = f.send(Context::withProgress(Context::background(), heard), "", "get_pages", Json::object(), {});
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_TRUE(kept->contains("pages"));
  plugin->setScript("get_pages", sim::Script::never());
  auto cut = f.send(Context::background(), "", "get_pages", Json::object(), {});
  ASSERT_FALSE(cut);
  EXPECT_NE(cut.error().message().find("Client.Timeout exceeded"), std::string::npos) << cut.error().message();
}

// Only a request that asks for it gets the streamed form: any other gets the
// answer it always got, whatever progress the plugin reports meanwhile.
TEST_F(LeaderWithPlugin, OnlyARequestThatAsksGetsAStreamedAnswer) {
  plugin->setScript("get_pages", sim::Script::after(600ms, 100ms));
  const std::string call = R"({"tool":"get_pages"})";
  auto plain = vd::testing::rawRequest(leader->port(), "POST", "/rpc", {"Content-Type: application/json"}, call);
  plugin->setScript("get_pages", sim::Script{});
  auto quick = vd::testing::rawRequest(leader->port(), "POST", "/rpc", {"Content-Type: application/json"}, call);
  ASSERT_EQ(quick.status, 200);
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.headers, quick.headers);  // Content-Length and all, no stream header
  EXPECT_EQ(plain.body, quick.body);
  EXPECT_EQ(plain.body.rfind(R"({"data":{)", 0), 0u) << plain.body;

  plugin->setScript("get_pages", sim::Script::after(600ms, 100ms));
  auto streamed = vd::testing::rawRequest(leader->port(), "POST", "/rpc",
                                          {"Content-Type: application/json", "X-Vellumdock-Progress: stream"}, call);
  ASSERT_EQ(streamed.status, 200);
  EXPECT_EQ(streamed.headers["transfer-encoding"], "chunked");
  EXPECT_EQ(streamed.headers["x-vellumdock-progress"], "stream");
  EXPECT_EQ(streamed.headers["content-type"], "application/x-ndjson");
  EXPECT_EQ(streamed.headers.count("content-length"), 0u);
  std::string body = dechunk(streamed.body);
  ASSERT_FALSE(body.empty());
  ASSERT_EQ(body.back(), '\n');
  size_t lastLine = body.rfind('\n', body.size() - 2);
  ASSERT_NE(lastLine, std::string::npos) << "progress lines before the answer: " << body;
  EXPECT_EQ(body.substr(lastLine + 1), quick.body);
  size_t lines = 0;
  for (size_t pos = 0; pos <= lastLine; pos = body.find('\n', pos) + 1, ++lines)
    EXPECT_TRUE(decodeRPCProgress(body.substr(pos, body.find('\n', pos) - pos))) << body.substr(pos, 80);
  EXPECT_GT(lines, 0u);
}

TEST_F(LeaderWithPlugin, WaitingCallsDoNotStallTheService) {
  plugin->setScript("*", sim::Script::never());
  constexpr int kWaiting = 100;
  std::vector<int> fds;
  const std::string body = R"({"tool":"get_selection"})";
  for (int i = 0; i < kWaiting; ++i) {
    int fd = vd::testing::connectLocal(leader->port());
    ASSERT_GE(fd, 0);
    std::string req = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_TRUE(vd::testing::sendAllBytes(fd, req));
    fds.push_back(fd);
  }
  vd::testing::eventually([&] { return plugin->requests().size() >= static_cast<size_t>(kWaiting); });
  ASSERT_EQ(plugin->requests().size(), static_cast<size_t>(kWaiting));
  // Every call waits for the plugin, and the service still answers.
  auto ping = vd::testing::rawRequest(leader->port(), "GET", "/ping");
  EXPECT_EQ(ping.status, 200);
  EXPECT_EQ(vd::testing::rawRequest(leader->port(), "GET", "/files").status, 200);

  // Followers that give up end the leader's waits.
  for (int fd : fds) ::close(fd);
  auto cancelled = [&] {
    int n = 0;
    for (const auto& l : logs->lines())
      if (l.find("context cancelled") != std::string::npos) ++n;
    return n;
  };
  vd::testing::eventually([&] { return cancelled() >= kWaiting; });
  EXPECT_EQ(cancelled(), kWaiting);
}

TEST_F(LeaderWithPlugin, AFollowerThatGivesUpEndsTheLeadersWait) {
  plugin->setScript("*", sim::Script::never());
  Follower f(url(), 300ms);
  auto sent = f.send(Context::background(), "", "get_selection", Json::object(), {});
  ASSERT_FALSE(sent);
  EXPECT_NE(sent.error().message().find("Client.Timeout exceeded"), std::string::npos);
  EXPECT_TRUE(
      vd::testing::eventually([&] { return logs->contains("[leader] rpc get_selection bridge error: context canceled"); }));
}

TEST_F(LeaderWithPlugin, StopClosesThePluginFirstAndAnswersWaitingCalls) {
  // A plugin that never answers must not hold a stopping leader: the plugin
  // is let go at once and the waiting call learns why.
  plugin->setScript("*", sim::Script::never());
  auto pending = std::async(std::launch::async, [&] {
    return Follower(url()).send(Context::background(), "", "get_pages", Json::object(), {});
  });
  ASSERT_TRUE(vd::testing::eventually([&] { return !plugin->requests().empty(); }));
  auto stopped = std::async(std::launch::async, [&] { leader->stop(); });
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);  // hang detector
  // The call in progress was answered (the follower's thread may still be
  // reading it when Stop returns).
  ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);  // hang detector
  auto answer = pending.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(), "bridge closed");
  EXPECT_TRUE(logs->contains("[leader] rpc get_pages bridge error: bridge closed"));
  ASSERT_TRUE(vd::testing::eventually([&] { return !plugin->closes().empty(); }));
  EXPECT_EQ(plugin->closes()[0].code, 1000);
  EXPECT_EQ(plugin->closes()[0].reason, "bridge closed");
  EXPECT_EQ(vd::testing::rawRequest(leader->port(), "GET", "/ping").status, 0);
}

// Calls and answers of every size pass whole, small ones handled in place
// and large ones off the service's threads; an answer holding half an emoji
// (an unpaired surrogate escape, as JavaScript writes it) reads as U+FFFD
// instead of closing the plugin's connection.
TEST_F(LeaderWithPlugin, CallsAndAnswersOfEverySizePassWhole) {
  plugin->setScript("*", sim::Script::never());
  Follower f(url());
  for (size_t size : {size_t(16), size_t(3) << 20}) {
    std::string pad(size, 'p');
    size_t before = plugin->requests().size();
    auto pending = std::async(std::launch::async, [&] {
      return f.send(Context::background(), "", "get_selection", Json{{"note", pad}}, {});
    });
    ASSERT_TRUE(plugin->waitUntil([&](const sim::Plugin& p) { return p.requests().size() > before; }, 30s)) << size;
    auto req = plugin->requests().back();
    EXPECT_EQ(req.params.value("note", std::string()), pad) << size;
    std::string blob(size, 'b');
    ASSERT_TRUE(plugin->sendRaw(R"({"type":"get_selection","requestId":")" + req.requestId +
                                R"(","data":{"name":"cut \ud83d","blob":")" + blob + R"("}})"));
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready) << size;  // hang detector
    auto answer = pending.get();
    ASSERT_TRUE(answer) << size << ": " << answer.error().message();
    EXPECT_EQ((*answer)["name"], "cut \xEF\xBF\xBD") << size;
    EXPECT_EQ((*answer)["blob"], blob) << size;
  }
  EXPECT_TRUE(plugin->closes().empty());
  EXPECT_EQ(plugin->connectionsOpened(), 1);
}

// Through the leader (which writes the plugin's data HTML-safe without
// decoding it) to a follower that passes it on as text: the text is what
// decoding and encoding the plugin's data gives.
TEST_F(LeaderWithPlugin, AnswersPassedOnAsTextMatchTheDecodedAnswer) {
  plugin->setScript("*", sim::Script::never());
  Follower f(url());
  const std::string answers[] = {
      R"({"z":[1.0,1e5,-0,18446744073709551616],"a":"<b> & \u2028 \ud83d caf\u00e9","a":"again"})",
      R"([{"id":"1:2","children":[]},null,"x"])",
      "null",
  };
  for (bool asText : {false, true}) {
    for (const auto& data : answers) {
      size_t before = plugin->requests().size();
      auto pending = std::async(std::launch::async, [&] {
        if (asText) return f.sendText(Context::background(), "", "get_selection", Json::object(), {});
        auto decoded = f.send(Context::background(), "", "get_selection", Json::object(), {});
        return decoded ? Result<std::string>(json::encode(*decoded)) : Result<std::string>(decoded.error());
      });
      ASSERT_TRUE(plugin->waitUntil([&](const sim::Plugin& p) { return p.requests().size() > before; }, 30s));
      auto req = plugin->requests().back();
      ASSERT_TRUE(plugin->sendRaw(R"({"type":"get_selection","requestId":")" + req.requestId + R"(","data":)" +
                                  data + "}"));
      ASSERT_EQ(pending.wait_for(30s), std::future_status::ready) << data;  // hang detector
      auto text = pending.get();
      ASSERT_TRUE(text) << data << ": " << text.error().message();
      EXPECT_EQ(*text, json::encode(*json::parse(data))) << data << (asText ? " as text" : " decoded");
    }
  }
}

}  // namespace
}  // namespace vd::coord
