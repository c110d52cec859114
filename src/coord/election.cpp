/*
 * Runs the port election for a Node. Each candidate port gets a Follower, used here only to ping a
 * leader there. determineRole chooses between following and leading, and start() launches a thread
 * that calls tick after randomized waits until the context is cancelled. tick decides again while
 * the role is unknown, makes a leader step down to a healthy leader on an earlier-listed port, and
 * makes a follower re-elect when its leader stops answering. cancel_ is guarded by cancelMu_
 * because cancel() may run on any thread.
 */
#include "coord/election.hpp"

#include <algorithm>

#include "coord/address.hpp"
#include "coord/follower.hpp"
#include "coord/node.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace vd::coord {

namespace {
std::string portList(const std::vector<int>& ports) {
  std::vector<std::string> items;
  items.reserve(ports.size());
  for (int p : ports) items.push_back(std::to_string(p));
  return text::list(items);
}
}  // namespace

Election::Election(std::string ip, std::vector<int> ports, std::shared_ptr<Node> node,
                   ElectionTimings timings)
    : ports_(std::move(ports)), node_(std::move(node)), timings_(timings), rng_(std::random_device{}()) {
  // One pinger per port, keyed by port; a repeated port keeps its first pinger.
  for (int p : ports_) pingers_.emplace(p, std::make_shared<Follower>(leaderBaseURL(ip, p)));
}

std::shared_ptr<Election> newElection(const std::string& ip, const std::vector<int>& ports,
                                      std::shared_ptr<Node> node, ElectionTimings timings) {
  return std::make_shared<Election>(ip, ports, std::move(node), timings);
}

Election::~Election() {
  cancel();
  // The periodic check refers to the election only through `this`, so its
  // thread never holds the last reference and is always joined from outside.
  if (thread_.joinable()) thread_.join();
}

Status Election::start(const ContextPtr& ctx) {
  if (ports_.empty()) return Error("election: no candidate ports", ErrorKind::InvalidArgument);
  // The first decision runs on the caller's thread, so the role is set, or logged as undecided,
  // before start returns.
  determineRole(ctx);
  auto [child, cancel] = Context::withCancel(ctx);
  {
    std::lock_guard lk(cancelMu_);
    cancel_ = cancel;
  }
  // The thread captures `this` raw; the destructor cancels and joins it before the members are
  // destroyed.
  thread_ = std::thread([this, child = child] { monitor(child); });
  return okStatus();
}

void Election::cancel() {
  CancelFn c;
  {
    std::lock_guard lk(cancelMu_);
    // The function is copied under the lock and called outside it.
    c = cancel_;
  }
  if (c) c();
}

bool Election::ping(const ContextPtr& ctx, int port) {
  auto it = pingers_.find(port);
  return it != pingers_.end() && it->second->ping(ctx);
}

void Election::determineRole(const ContextPtr& ctx) {
  // This first pass only pings, so an existing leader on any port is preferred over binding an
  // earlier free port.
  for (int p : ports_) {
    if (ping(ctx, p)) {
      node_->follow(p);
      return;
    }
  }
  for (int p : ports_) {
    if (ctx->done()) return;  // shutting down: take no port
    if (node_->lead(p)) return;
    // Someone holds the port: a leader may have appeared since the pings.
    if (ping(ctx, p)) {
      node_->follow(p);
      return;
    }
  }
  logs::election().logf("ports {} taken but no leader responding — will retry", portList(ports_));
}

void Election::tick(const ContextPtr& ctx) {
  switch (node_->role()) {
    case Role::Unknown:
      determineRole(ctx);
      return;
    case Role::Leader: {
      auto own = std::find(ports_.begin(), ports_.end(), node_->port());
      if (own == ports_.end()) return;
      // Only ports listed before the leader's own are pinged; e.g. with ports {21994, 21995} and
      // the leader on 21995, only 21994 is checked.
      for (auto it = ports_.begin(); it != own; ++it) {
        if (ping(ctx, *it) && !ctx->done()) {
          logs::election().logf("leader on lower port {}, stepping down", *it);
          node_->follow(*it);
          return;
        }
      }
      return;
    }
    case Role::Follower:
      // A ping cut short by shut-down says nothing about the leader.
      if (!node_->leaderAlive(ctx) && !ctx->done()) {
        logs::election().log("leader not responding, attempting takeover...");
        determineRole(ctx);
      }
      return;
  }
}

std::chrono::milliseconds Election::nextWait() {
  auto jitter = timings_.jitter.count();
  if (jitter <= 0) return timings_.base;
  // e.g. base 3000 ms and jitter 2000 ms give a wait from 3000 to 4999 ms.
  std::uniform_int_distribution<long long> d(0, jitter - 1);
  return timings_.base + std::chrono::milliseconds(d(rng_));
}

void Election::monitor(const ContextPtr& ctx) {
  while (!ctx->done()) {
    // A true result from the wait ends the loop without another tick.
    if (ctx->waitFor(nextWait())) return;
    tick(ctx);
  }
}

}  // namespace vd::coord
