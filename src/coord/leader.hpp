#pragma once
// The leading process's local HTTP service: /ping, /files, /rpc, /telemetry
// and the plugin WebSocket /ws. Asio stays in leader.cpp.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "util/result.hpp"

namespace vd::telemetry {
class Recorder;
}
namespace vd::bridge {
class Bridge;
struct BridgeTimeouts;
}

namespace vd::coord {

// How long the service lets a client take, and how many connections it keeps.
// Tests shorten them; the defaults serve the process.
struct LeaderLimits {
  // A connection that sends nothing (a fresh one, or a kept-alive one
  // between requests) is closed after `idle`.
  std::chrono::milliseconds idle{30000};
  // Once a request has begun, its header must be complete within `header`
  // and its body within `body` after that; an answer must be taken within
  // `write`. The wait for the plugin is not limited here (the bridge is).
  std::chrono::milliseconds header{10000};
  std::chrono::milliseconds body{60000};
  std::chrono::milliseconds write{30000};
  // Concurrent HTTP connections (not counting those handed to the bridge).
  // At the limit a new connection closes the one idle the longest; 0 takes
  // half the open-file limit, at most 512.
  size_t maxConnections = 0;
  // Stop: how long requests in progress may still finish once the plugins
  // are gone, and how long the close frames then get to go out.
  std::chrono::milliseconds drain{1000};
  std::chrono::milliseconds closeGrace{1500};
};

class Leader {
 public:
  // `bridge`: the plugins' registry that /ws hands connections to and /rpc
  // and /files use; by default the leader makes its own with `version` and
  // `recorder`. Tests inject one with short time limits. Stop closes an
  // injected bridge like the leader's own.
  Leader(std::string ip, int port, std::string version,
         std::shared_ptr<telemetry::Recorder> recorder, LeaderLimits limits = {},
         std::shared_ptr<bridge::Bridge> bridge = nullptr);
  ~Leader();
  Leader(const Leader&) = delete;
  Leader& operator=(const Leader&) = delete;

  // Binds ip:port and starts serving in the background.
  Status start();
  // Stops accepting, closes the plugin connections (calls waiting for a
  // plugin end with "bridge closed"), lets requests in progress finish for a
  // bounded time and then closes what is left. Never blocks for longer than
  // limits.drain + limits.closeGrace plus a moment.
  void stop();

  bridge::Bridge& bridge();
  int port() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vd::coord
