#include "cli/serve.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "cli/run.hpp"
#include "cli/seams.hpp"
#include "cli/signals.hpp"
#include "coord/election.hpp"
#include "coord/node.hpp"
#include "mcp/server.hpp"
#include "telemetry/recorder.hpp"
#include "tools/register.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/net.hpp"
#include "util/text.hpp"

namespace vd::cli {

namespace {

constexpr auto kTelemetryPeriod = std::chrono::seconds(60);
constexpr auto kExitFlushLimit = std::chrono::seconds(2);
// How long an interrupted serve waits for the watcher to close the plugin
// connections before the process leaves.
constexpr auto kWatcherGrace = std::chrono::seconds(3);

// Writes whole lines to a stream other than the process's standard error.
class StreamSink : public LogSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  void write(std::string_view line) override {
    std::lock_guard lk(mu_);
    out_ << line << '\n';
    out_.flush();
  }

 private:
  std::mutex mu_;
  std::ostream& out_;
};

// The serve path's own lines carry no prefix. On the process's standard error
// they share the loggers' sink so that lines keep their order.
Logger serveLogger(std::ostream& err) {
  if (&err == &std::cerr) return Logger("");
  return Logger("", std::make_shared<StreamSink>(err));
}

// Marks when the shut-down watcher has finished.
struct WatcherDone {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  void set() {
    {
      std::lock_guard lk(mu);
      done = true;
    }
    cv.notify_all();
  }
  void waitFor(std::chrono::milliseconds d) {
    std::unique_lock lk(mu);
    cv.wait_for(lk, d, [&] { return done; });
  }
};

void refreshSkills(const Logger& log) {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return;
  std::optional<Error> error;
  for (const auto& r : refreshStaleSkills(cwd, error))
    log.logf("vellumdock skill {} to {}: {}", r.status, skillBundleVersion(), r.path);
  if (error) log.logf("vellumdock skill refresh: {}", error->message());
}

void startShutdownWatcher(const ContextPtr& sigCtx, const Logger& log,
                          std::shared_ptr<coord::Election> election,
                          std::shared_ptr<coord::Node> node, std::shared_ptr<WatcherDone> done) {
  std::thread([sigCtx, log, election, node, done] {
    sigCtx->wait();
    log.log("Shutting down...");
    election->Cancel();
    node->Stop();
    done->set();
  }).detach();
}

}  // namespace

std::optional<bool> parseListenAddress(const std::string& ip) {
  in_addr v4{};
  if (inet_pton(AF_INET, ip.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, ip.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
    return false;
  }
  return std::nullopt;
}

Status serve(const ContextPtr& ctx, std::ostream& err, const std::string& ip,
             const std::vector<int>& candidates) {
  const std::string& version = programVersion();
  const std::vector<int>& ports = candidates.empty() ? candidateLeaderPorts() : candidates;

  // 1-3: the logger and the address, before any port is touched.
  Logger log = serveLogger(err);
  auto loopback = parseListenAddress(ip);
  if (!loopback) return Error(fmt::format("invalid IP address: {}", text::quote(ip)), ErrorKind::InvalidArgument);
  if (!*loopback)
    log.logf("WARNING: binding to {} — server will be reachable from the network with no authentication", ip);

  // 4-7: signals, the node and its role.
  SignalContext sig(ctx);
  auto node = std::make_shared<coord::Node>(ip, ports[0], version);
  auto election = coord::NewElection(ip, ports, node);
  if (auto st = election->Start(sig.ctx()); !st) return st;
  log.logf("Starting Vellumdock {} (role: {}, port: {})", version, coord::roleName(node->role()),
           node->Port());

  // 8-9: the update notice and the MCP server.
  mcp::ServerOptions options;
  options.instructions = kInstructions;
  options.middleware = startUpdateNotice(sig.ctx(), version, node, runningUpgradeCommand());
  options.hooks = node->telemetry().Hooks();
  mcp::Server server("vellumdock", version, std::move(options));

  // 10: usage statistics every minute.
  std::thread([node, c = sig.ctx()] { node->RunTelemetry(c, kTelemetryPeriod); }).detach();

  // 11-13: tools, prompts, skills.
  tools::RegisterTools(server, *node);
  registerPrompts(server);
  refreshSkills(log);

  // 14: the shut-down watcher.
  auto watcherDone = std::make_shared<WatcherDone>();
  startShutdownWatcher(sig.ctx(), log, election, node, watcherDone);

  // 15-17: serve, flush, wake the watcher.
  Status served = server.serveStdio(sig.ctx(), Concurrency());
  {
    auto [flushCtx, cancel] = Context::withTimeout(Context::background(), kExitFlushLimit);
    node->FlushTelemetry(flushCtx);
    cancel();
  }
  bool interrupted = sig.signal() != 0;
  sig.cancel();
  // An interrupted process lets the watcher close the plugin connections
  // (bounded); at the end of input the process leaves at once.
  if (interrupted) watcherDone->waitFor(kWatcherGrace);

  // 18.
  if (!served) return served.error().wrap("mcp serve");
  return okStatus();
}

}  // namespace vd::cli
