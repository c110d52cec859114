#pragma once
// One command of the tree: its parser (CLI11) and what it does once parsed.
#include <functional>
#include <memory>
#include <ostream>

#include "util/context.hpp"
#include "util/result.hpp"

namespace CLI {
class App;
}

namespace vd::cli {

struct Command {
  std::shared_ptr<CLI::App> app;
  // Runs after a successful parse when this command was the one chosen.
  std::function<Status(const ContextPtr&)> action;
};

// The side commands, added to the root command in this order.
Command newSetupCommand(std::ostream& out, std::ostream& err);
Command newUpdateCommand(std::ostream& out, std::ostream& err);
Command newUpgradeCommand(std::ostream& out, std::ostream& err);

}  // namespace vd::cli
