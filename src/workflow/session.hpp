#pragma once
// Change sessions: the per-file journal of writes, so a session can be rolled
// back. (Filled in by the design-workflow work; until then Record keeps
// nothing.)
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace vd::workflow {

class SessionManager {
 public:
  SessionManager() = default;
  // Called by the node after every successful plugin call; filters itself.
  void Record(const std::string& tool, const std::vector<std::string>& nodeIds,
              const std::optional<Json>& data);

 private:
  std::mutex mu_;
};

}  // namespace vd::workflow
