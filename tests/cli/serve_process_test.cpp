// The real program: its command line, the serve path's start and its two
// ends, and elections between copies on test ports (VELLUMDOCK_TEST_PORTS).
#include <gtest/gtest.h>

#include "support/raw_http.hpp"
#include "support/process.hpp"
#include "support/eventually.hpp"
#include "support/static_http_server.hpp"
#include "support/temp_dir.hpp"

namespace vd::cli {
namespace {

using vd::testing::Process;
using namespace std::chrono_literals;

// The exact start line on standard error, naming role and port; tests wait for it as the sign that
// a copy has taken its role.
std::string starting(const std::string& role, int port) {
  return "Starting Vellumdock 1.9.0 (role: " + role + ", port: " + std::to_string(port) + ")";
}

// Each test gets three free ports as the only election ports, a temp HOME and update checks turned
// off, so copies of the program meet only each other and use no real settings.
class Serve : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) ports.push_back(vd::testing::freePort());
    env = {{"HOME", home.path().string()},
           {"VELLUMDOCK_NO_UPDATE_CHECK", "1"},
           {"VELLUMDOCK_TEST_PORTS", portList(ports)}};
  }
  // Joins ports with commas, e.g. {5, 6} gives "5,6".
  static std::string portList(const std::vector<int>& ps) {
    std::string s;
    for (int p : ps) s += (s.empty() ? "" : ",") + std::to_string(p);
    return s;
  }
  std::unique_ptr<Process> spawn(std::vector<std::string> args = {}) {
    args.insert(args.begin(), VD_BINARY);
    auto c = std::make_unique<Process>(args, env);
    EXPECT_TRUE(c->started());
    return c;
  }
  vd::testing::ProcessResult runToEnd(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), VD_BINARY);
    return vd::testing::runProcess(args, env, input);
  }
  // A port counts only when GET /ping returns 200 with the app tag in the body; a foreign server's
  // 404 or a closed port (status 0) both fail.
  bool healthy(int port) {
    auto r = vd::testing::rawRequest(port, "GET", "/ping");
    return r.status == 200 && r.body.find("\"app\":\"loom-ink\"") != std::string::npos;
  }

  vd::testing::TempDir home;
  std::vector<int> ports;
  std::map<std::string, std::string> env;
};

TEST_F(Serve, VersionFlagPrintsTheVersion) {
  for (const char* flag : {"--version", "-v"}) {
    auto r = runToEnd({flag});
    EXPECT_EQ(r.exitCode, 0) << flag;
    EXPECT_EQ(r.out, "1.9.0\n") << flag;
  }
}

// Each bad line exits 1 with empty standard output and an error that starts with the program name,
// never logging "listening"; afterwards none of the test ports answers, so nothing was bound.
TEST_F(Serve, RefusesBadCommandLinesBeforeTouchingAPort) {
  struct Case {
    std::vector<std::string> args;
    std::string wantErr;  // "" = only the prefix is checked
  };
  std::vector<Case> cases = {
      {{"--ip", "nope"}, "vellumdock: invalid IP address: \"nope\"\n"},
      {{"-ip=300.1.1.1"}, "vellumdock: invalid IP address: \"300.1.1.1\"\n"},
      {{"extra"}, ""},
      {{"--port", "abc"}, ""},
      {{"--no-such-flag"}, ""},
      {{"--port", "70000"}, "vellumdock: invalid port 70000: must be between 1 and 65535\n"},
      {{"-port=65536"}, "vellumdock: invalid port 65536: must be between 1 and 65535\n"},
      {{"--port=-5"}, "vellumdock: invalid port -5: must be between 1 and 65535\n"},
  };
  for (const auto& c : cases) {
    auto r = runToEnd(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    if (!c.wantErr.empty()) EXPECT_EQ(r.err, c.wantErr);
    else EXPECT_EQ(r.err.rfind("vellumdock: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("listening"), std::string::npos) << r.err;
  }
  // Nothing was bound.
  for (int p : ports) EXPECT_EQ(vd::testing::rawRequest(p, "GET", "/ping").status, 0);
}

// With empty input the copy leads on the first test port and exits 0 once input ends.
TEST_F(Serve, EndOfInputEndsWithStatusZero) {
  auto r = runToEnd({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(starting("LEADER", ports[0])), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// Single-dash flags work on the real program; binding all interfaces logs the no-authentication
// warning, and closing standard input still ends with 0.
TEST_F(Serve, LegacyPortAndIpFlags) {
  int port = vd::testing::freePort();
  auto child = spawn({"-port=" + std::to_string(port), "-ip", "0.0.0.0"});
  ASSERT_TRUE(child->waitForLog(starting("LEADER", port))) << child->err();
  EXPECT_NE(child->err().find("WARNING: binding to 0.0.0.0 — server will be reachable from the network with no "
                              "authentication\n"),
            std::string::npos);
  EXPECT_TRUE(healthy(port));
  child->closeStdin();
  EXPECT_EQ(child->wait(), 0);
}

// Both signals end with code 1 after the shutdown line, and the port no longer answers.
TEST_F(Serve, InterruptAndTerminationEndWithStatusOne) {
  for (int sig : {SIGINT, SIGTERM}) {
    auto child = spawn();
    ASSERT_TRUE(child->waitForLog(starting("LEADER", ports[0]))) << child->err();
    child->signal(sig);
    auto code = child->wait();
    ASSERT_TRUE(code) << "still running after signal " << sig;
    EXPECT_EQ(*code, 1) << sig;
    std::string err = child->err();
    EXPECT_NE(err.find("Shutting down...\n"), std::string::npos) << err;
    // The checked suffix is exactly 40 characters, so the canceled-context message must be the
    // last line written.
    EXPECT_TRUE(err.size() > 40 && err.substr(err.size() - 40) == "vellumdock: mcp serve: context canceled\n")
        << err;
    // The leader's port was given up.
    EXPECT_FALSE(healthy(ports[0]));
  }
}

// The simulated plugin delays every reply by 600000 ms, so a raw /rpc call stays pending in the
// leader. After the signal that call must get the "bridge closed" error at once, the leader must
// exit with 1, and the plugin must see close code 1000.
TEST_F(Serve, TerminationWithAForwardedCallInFlightLetsThePluginGo) {
  // The plugin holds every request; a follower's call waits in the leader.
  // Stopping used to wait for that call while the plugin stayed attached to
  // the dying leader.
  for (int sig : {SIGTERM, SIGINT}) {
    auto leader = spawn();
    ASSERT_TRUE(leader->waitForLog(starting("LEADER", ports[0]))) << leader->err();
    const std::string port = std::to_string(ports[0]);
    Process plugin({VD_SIM_BINARY, "--port", port, "--once", "--verbose", "--delay-ms", "600000"}, env);
    ASSERT_TRUE(plugin.started());
    ASSERT_TRUE(leader->waitForLog(") connected")) << leader->err();

    int fd = vd::testing::connectLocal(ports[0]);
    ASSERT_GE(fd, 0);
    const std::string body = R"({"tool":"get_selection"})";
    ASSERT_TRUE(vd::testing::sendAllBytes(
        fd, "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body));
    // This bridge log line shows the request has gone out to the plugin, so the signal arrives
    // while the call is in flight.
    ASSERT_TRUE(leader->waitForLog("[bridge] \xe2\x86\x92 req-")) << leader->err();

    leader->signal(sig);
    // The waiting call ends at once with the reason, not by time-out.
    std::string raw;
    char buf[4096];
    // Connection: close makes the leader end the stream, so reading until recv returns 0 or less
    // collects the whole reply.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
    ::close(fd);
    auto reply = vd::testing::parseReply(raw);
    EXPECT_EQ(reply.status, 200) << raw;
    EXPECT_EQ(reply.body, "{\"error\":\"bridge closed\"}\n");
    // The process leaves within its bounded grace (30 s is only a hang
    // detector: the old wait was the plugin's 60-second limit).
    auto code = leader->wait();
    ASSERT_TRUE(code) << "still running after signal " << sig << "\n" << leader->err();
    EXPECT_EQ(*code, 1);
    // The plugin was told, and is free to find the next leader.
    EXPECT_TRUE(plugin.waitForLog("connection ended: 1000 bridge closed")) << plugin.err();
    EXPECT_TRUE(plugin.wait());
    EXPECT_FALSE(healthy(ports[0]));
  }
}

// After the first copy is killed, exactly one of the other two reports becoming leader, and the
// leader ends up on the first port, not the second.
TEST_F(Serve, ThreeCopiesSettleAndAFollowerTakesOver) {
  auto first = spawn();
  ASSERT_TRUE(first->waitForLog(starting("LEADER", ports[0]))) << first->err();
  auto second = spawn();
  ASSERT_TRUE(second->waitForLog(starting("FOLLOWER", ports[0]))) << second->err();
  auto third = spawn();
  ASSERT_TRUE(third->waitForLog(starting("FOLLOWER", ports[0]))) << third->err();

  first->signal(SIGKILL);
  first->wait();
  // Within a check or two (3 to 5 seconds each) one follower leads on the
  // first port and the other follows it.
  vd::testing::eventually([&] { return second->count("became LEADER") + third->count("became LEADER") > 0; });
  EXPECT_EQ(second->count("became LEADER") + third->count("became LEADER"), 1)
      << second->err() << "\n----\n" << third->err();
  EXPECT_TRUE(healthy(ports[0]));
  EXPECT_FALSE(healthy(ports[1]));
}

// The first port is held by a server that is not a leader, so the copy skips it and leads on the
// next one.
TEST_F(Serve, SkipsAPortHeldByAnotherProgram) {
  vd::testing::StaticHttpServer foreign;  // not a leader: /ping is 404
  env["VELLUMDOCK_TEST_PORTS"] = portList({foreign.port(), ports[1]});
  auto child = spawn();
  ASSERT_TRUE(child->waitForLog(starting("LEADER", ports[1]))) << child->err();
}

// A foreign server holds the low port, so the first copy leads on the high one; once the low port
// is freed, a second copy given --port low also leads, and the one on the higher port steps down
// and follows the lower.
TEST_F(Serve, TheHigherOfTwoLeadersStepsDown) {
  int low, high = ports[1];
  auto foreign = std::make_unique<vd::testing::StaticHttpServer>();
  low = foreign->port();
  env["VELLUMDOCK_TEST_PORTS"] = portList({low, high});
  auto upper = spawn();
  ASSERT_TRUE(upper->waitForLog(starting("LEADER", high))) << upper->err();
  foreign.reset();
  auto lower = spawn({"--port", std::to_string(low)});
  ASSERT_TRUE(lower->waitForLog(starting("LEADER", low))) << lower->err();
  EXPECT_TRUE(upper->waitForLog("[election] leader on lower port " + std::to_string(low) + ", stepping down", 30s))
      << upper->err();
  EXPECT_TRUE(upper->waitForLog("[node] became FOLLOWER of port " + std::to_string(low), 30s));
  EXPECT_TRUE(healthy(low));
}

// With --port and that port held by a non-leader there is no fallback: the role stays UNKNOWN, the
// retry line repeats at each check, and closing standard input still exits 0.
TEST_F(Serve, ASinglePortHeldByAnotherProgramLeavesTheRoleOpen) {
  vd::testing::StaticHttpServer foreign;
  std::string port = std::to_string(foreign.port());
  auto child = spawn({"--port", port});
  ASSERT_TRUE(child->waitForLog(starting("UNKNOWN", foreign.port()))) << child->err();
  std::string retry = "[election] ports [" + port + "] taken but no leader responding — will retry";
  EXPECT_TRUE(child->waitForLog(retry));
  // ... and again at the next check.
  vd::testing::eventually([&] { return child->count(retry) >= 2; });
  EXPECT_GE(child->count(retry), 2);
  child->closeStdin();
  EXPECT_EQ(child->wait(), 0);
}

}  // namespace
}  // namespace vd::cli
