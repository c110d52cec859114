// Placeholders for setup and update: their flags exist so the command
// line parses as it will, but running them reports that they are not built.
#include <CLI/CLI.hpp>

#include "cli/command.hpp"

namespace vd::cli {

namespace {
struct SideFlags {
  bool all = false;
  std::string scope = "project";
  std::string command;
  std::vector<std::string> clients;
};

Command placeholder(const std::string& name, const std::string& help,
                    const std::shared_ptr<SideFlags>& flags) {
  Command c;
  c.app = std::make_shared<CLI::App>(help, name);
  // The action keeps the flag storage alive as long as the parser.
  c.action = [name, flags](const ContextPtr&) -> Status { return Error(name + ": not built yet"); };
  return c;
}
}  // namespace

Command newSetupCommand(std::ostream&, std::ostream&) {
  auto f = std::make_shared<SideFlags>();
  Command c = placeholder("setup", "Configure Vellumdock in an AI coding client", f);
  c.app->add_flag("--all", f->all, "configure every detected AI coding client");
  c.app->add_option("--scope", f->scope, "configuration scope (project or user)")->capture_default_str();
  c.app->add_option("--command", f->command, "vellumdock executable path clients should use");
  c.app->add_option("client", f->clients, "the AI client to configure");
  return c;
}

Command newUpdateCommand(std::ostream&, std::ostream&) {
  auto f = std::make_shared<SideFlags>();
  Command c = placeholder("update", "Refresh the MCP config and skill of every client already set up", f);
  c.app->add_option("--scope", f->scope, "configuration scope (project or user)")->capture_default_str();
  return c;
}

}  // namespace vd::cli
