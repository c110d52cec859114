#pragma once
// The leading process's local HTTP service: /ping, /files, /rpc, /telemetry
// and the plugin WebSocket /ws. Asio stays in leader.cpp.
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

class Leader {
 public:
  Leader(std::string ip, int port, std::string version,
         std::shared_ptr<telemetry::Recorder> recorder);
  ~Leader();
  Leader(const Leader&) = delete;
  Leader& operator=(const Leader&) = delete;

  // Binds ip:port and starts serving in the background.
  Status Start();
  // Shuts the HTTP service down (waiting for requests in progress) and closes
  // the bridge.
  void Stop();

  bridge::Bridge& bridge();
  int port() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vd::coord
