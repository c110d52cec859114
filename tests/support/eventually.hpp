#pragma once
// Waiting for what another thread or process brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace vd::testing {

// Polls `done` until it holds or `limit` passes, then asks it once more.
// The limit is a hang detector, never a measured time.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace vd::testing
