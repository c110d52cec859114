#pragma once
// The port election: decides the node's role at start (follow the first
// healthy leader, else lead on the first port that can be bound) and checks it
// again every few seconds until cancelled.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "util/context.hpp"
#include "util/result.hpp"

namespace vd::coord {

class Node;
class Follower;

// How long the periodic check waits between ticks: base plus a uniformly
// random whole number of milliseconds below `jitter`. Tests shorten it.
struct ElectionTimings {
  std::chrono::milliseconds base{3000};
  std::chrono::milliseconds jitter{2000};
};

class Election {
 public:
  Election(std::string ip, std::vector<int> ports, std::shared_ptr<Node> node,
           ElectionTimings timings = {});
  // Cancels the periodic check and waits for it to end.
  ~Election();
  Election(const Election&) = delete;
  Election& operator=(const Election&) = delete;

  // Decides the role once, then starts the periodic check with a cancelable
  // child of ctx.
  Status start(const ContextPtr& ctx);
  // Stops the periodic check (does not wait for a running tick).
  void cancel();

  // One decision: follow the first healthy candidate, else lead on the first
  // port that can be bound, else leave the role as it is and log.
  void determineRole(const ContextPtr& ctx);
  // One periodic check, by the node's current role.
  void tick(const ContextPtr& ctx);

  const std::vector<int>& ports() const { return ports_; }

 private:
  void monitor(const ContextPtr& ctx);
  std::chrono::milliseconds nextWait();
  bool ping(const ContextPtr& ctx, int port);

  std::vector<int> ports_;
  std::shared_ptr<Node> node_;
  std::map<int, std::shared_ptr<Follower>> pingers_;
  ElectionTimings timings_;
  std::mt19937 rng_;
  std::mutex cancelMu_;
  CancelFn cancel_;
  std::thread thread_;
};

std::shared_ptr<Election> newElection(const std::string& ip, const std::vector<int>& ports,
                                      std::shared_ptr<Node> node, ElectionTimings timings = {});

}  // namespace vd::coord
