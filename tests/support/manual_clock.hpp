// A wall clock that tests move by hand, for code that takes its clock as a
// function (the usage statistics' recorder, for one).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vd::testing {

struct ManualClock {
  std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(1700000000000);

  // The clock as a function; copies share the time, so advancing this object moves them all.
  std::function<std::chrono::system_clock::time_point()> fn() const {
    auto p = ms;
    return [p] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(p->load())); };
  }
  void advance(int64_t d) { *ms += d; }
};

}  // namespace vd::testing
