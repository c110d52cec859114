#include "cli/serve.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <iostream>
#include <mutex>
#include <thread>

#include "cli/register_tools.hpp"
#include "cli/run.hpp"
#include "cli/signals.hpp"
#include "cli/telemetry_hooks.hpp"
#include "clientconfig/prompts.hpp"
#include "clientconfig/skill.hpp"
#include "clientconfig/skill_bundle.hpp"
#include "coord/election.hpp"
#include "coord/node.hpp"
#include "mcp/server.hpp"
#include "release/migrate.hpp"
#include "release/update_notice.hpp"
#include "telemetry/recorder.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/net.hpp"
#include "util/text.hpp"
#include "workflow/session.hpp"

namespace vd::cli {

namespace {

constexpr auto kTelemetryPeriod = std::chrono::seconds(60);
constexpr auto kExitFlushLimit = std::chrono::seconds(2);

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

void refreshSkills(const Logger& log) {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return;
  auto batch = clientconfig::refreshStaleSkills(cwd);
  for (const auto& r : batch.results)
    log.logf("vellumdock skill {} to {}: {}", clientconfig::statusName(r.status), clientconfig::kBundleVersion,
             r.path.string());
  if (batch.error) log.logf("vellumdock skill refresh: {}", batch.error->message());
}

// Creates the update notice for `version`, `node` and the hint's command name
// and starts its one-time release look-up in the background with `ctx`,
// held until the client's initialize is answered (the look-up loads the
// download library; the answer should not wait for that).
std::shared_ptr<release::UpdateNotice> startUpdateNotice(const ContextPtr& ctx, const std::string& version,
                                                         coord::Node& node, const std::string& command) {
  auto exe = fs::executablePath();
  bool legacy = exe && release::needsMigration(*exe);
  auto notice = std::make_shared<release::UpdateNotice>(version, node, command, legacy);
  notice->holdFetch();
  notice->startFetch(ctx);
  return notice;
}

// The notice's tool-handler middleware; it refers to the node, and the
// middleware keeps both alive.
mcp::Middleware noticeMiddleware(std::shared_ptr<release::UpdateNotice> notice, std::shared_ptr<coord::Node> node) {
  return [notice, node](mcp::ToolHandler next) { return notice->Middleware(std::move(next)); };
}

// The statistics hooks, with the notice's look-up let go when initialize is
// answered.
mcp::Hooks serveHooks(mcp::Hooks hooks, std::shared_ptr<release::UpdateNotice> notice) {
  hooks.afterInitialize = [record = std::move(hooks.afterInitialize), notice](const Json& id, const Json& params) {
    if (record) record(id, params);
    notice->openFetch();
  };
  return hooks;
}

// Waits for the signal context to end (a signal, or serve cancelling it at
// the end of input), then stops the periodic check and the node: a leader
// closes its service and its plugin connections, each step bounded.
std::jthread startShutdownWatcher(const ContextPtr& sigCtx, const Logger& log,
                                  std::shared_ptr<coord::Election> election, std::shared_ptr<coord::Node> node) {
  return std::jthread([sigCtx, log, election, node] {
    sigCtx->wait();
    log.log("Shutting down...");
    election->cancel();
    node->stop();
  });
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

  // The logger and the address, before any port is touched.
  Logger log = serveLogger(err);
  auto loopback = parseListenAddress(ip);
  if (!loopback) return Error(fmt::format("invalid IP address: {}", text::quote(ip)), ErrorKind::InvalidArgument);
  if (!*loopback)
    log.logf("WARNING: binding to {} — server will be reachable from the network with no authentication", ip);

  // Signals, the node and its role, decided before MCP is served.
  SignalContext sig(ctx);
  auto node = std::make_shared<coord::Node>(ip, ports[0], version);
  node->setJournalFactory(workflow::sessionJournals());
  auto election = coord::newElection(ip, ports, node);
  if (auto st = election->start(sig.ctx()); !st) return st;
  log.logf("Starting Vellumdock {} (role: {}, port: {})", version, coord::roleName(node->role()),
           node->port());

  // The MCP server, with the update notice in front of every tool call.
  mcp::ServerOptions options;
  options.instructions = kInstructions;
  auto notice = startUpdateNotice(sig.ctx(), version, *node, runningUpgradeCommand());
  options.middleware = noticeMiddleware(notice, node);
  options.hooks = serveHooks(telemetryHooks(node->telemetry()), notice);
  mcp::Server server("vellumdock", version, std::move(options));

  // Usage statistics every minute until the signal context ends.
  std::jthread statistics([node, c = sig.ctx()] { node->runTelemetry(c, kTelemetryPeriod); });

  // The catalogue and the prompts, assembled on a thread of their own:
  // initialize needs neither, and the first request that does waits for
  // them. Skills under the working directory brought up to date meanwhile.
  server.buildCatalogue([node](mcp::Server& s) {
    registerTools(s, *node);
    clientconfig::registerPrompts(s);
  });
  refreshSkills(log);

  std::jthread watcher = startShutdownWatcher(sig.ctx(), log, election, node);

  // Serve until the input ends or a signal comes; then one last statistics
  // flush, bounded.
  Status served = server.serveStdio(sig.ctx(), concurrency());
  {
    auto [flushCtx, cancel] = Context::withTimeout(Context::background(), kExitFlushLimit);
    node->flushTelemetry(flushCtx);
    cancel();
  }
  // Ends the statistics loop and wakes the watcher; both have ended when
  // serve returns, so nothing of it runs on while the process exits.
  sig.cancel();
  watcher.join();
  statistics.join();

  if (!served) return served.error().wrap("mcp serve");
  return okStatus();
}

}  // namespace vd::cli
