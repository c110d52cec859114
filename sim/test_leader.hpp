#pragma once
// A minimal stand-in for the leader's HTTP service, for tests and benchmarks:
// 127.0.0.1 on a free port, GET /ping answered like a leader, /ws handed to
// the bridge's HandleUpgrade, anything else 404.
#include <memory>

#include "bridge/bridge.hpp"

namespace vd::sim {

class TestLeader {
 public:
  // port 0: a free port chosen by the system.
  explicit TestLeader(bridge::Bridge& bridge, int threads = 2, int port = 0);
  ~TestLeader();
  TestLeader(const TestLeader&) = delete;
  TestLeader& operator=(const TestLeader&) = delete;

  int port() const;
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vd::sim
