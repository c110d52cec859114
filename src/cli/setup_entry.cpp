// The `setup` and `update` subcommands in the command tree.
#include <CLI/CLI.hpp>

#include "cli/command.hpp"
#include "cli/setup_command.hpp"

namespace vd::cli {

namespace {

// The client positional collects every argument so that a second one is
// refused with our own message; its usage still names the single client it
// accepts ("[client]", not CLI11's "[client...]").
class SetupFormatter : public CLI::Formatter {
 public:
  std::string make_option_usage(const CLI::Option* opt) const override {
    std::string name = make_option_name(opt, true);
    return opt->get_required() ? name : "[" + name + "]";
  }
};

}  // namespace

Command newSetupCommand(std::ostream& out, std::ostream& err) {
  auto flags = std::make_shared<SetupFlags>();
  Command c;
  c.app = std::make_shared<CLI::App>("Configure Vellumdock in an AI coding client", "setup");
  c.app->add_flag("--all", flags->all, "configure every detected AI coding client");
  c.app->add_option("--scope", flags->scope, "configuration scope (project or user)")->capture_default_str();
  c.app->add_option("--command", flags->command, "vellumdock executable path clients should use");
  // Any number is taken here; the count is checked with our own message.
  c.app->add_option("client", flags->clients, "the AI client to configure")->option_text("NAME");
  c.app->formatter(std::make_shared<SetupFormatter>());
  c.app->footer(setupClientHelp());
  c.action = [&out, &err, flags](const ContextPtr&) {
    return runSetup(out, err, defaultCommandEnv(), *flags);
  };
  return c;
}

Command newUpdateCommand(std::ostream& out, std::ostream& err) {
  auto scope = std::make_shared<std::string>("project");
  Command c;
  c.app = std::make_shared<CLI::App>("Refresh the MCP config and skill of every client already set up", "update");
  c.app->add_option("--scope", *scope, "configuration scope (project or user)")->capture_default_str();
  c.action = [&out, &err, scope](const ContextPtr&) { return runUpdate(out, err, *scope); };
  return c;
}

}  // namespace vd::cli
