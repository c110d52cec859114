#include "cli/root_command.hpp"

#include <CLI/CLI.hpp>

#include <fmt/format.h>

#include <algorithm>

#include "cli/run.hpp"
#include "cli/serve.hpp"

namespace vd::cli {

RootCommand::RootCommand(std::ostream& out, std::ostream& err) : out_(out), err_(err) {
  root_.app = std::make_shared<CLI::App>("Run the Vellumdock MCP server", "vellumdock");
  CLI::App& app = *root_.app;
  // A plain flag, not CLI11's version flag (which answers the moment it is
  // seen): the rest of the command line is checked first, so `--version
  // --bogus` or `--version --port abc` is the parse error it is.
  app.add_flag("-v,--version", showVersion_, "Display program version information and exit");
  app.add_option("--ip", ip_, "IP address to listen on (use 0.0.0.0 to accept remote connections)")
      ->capture_default_str();
  app.add_option("--port", port_,
                 "port to listen on, with no fallback (default: the first free port of 21994-21998)")
      ->capture_default_str();
  app.require_subcommand(0, 1);
  for (auto make : {newSetupCommand, newUpdateCommand, newUpgradeCommand}) {
    Command c = make(out_, err_);
    app.add_subcommand(c.app);
    subcommands_.push_back(std::move(c));
  }
  root_.action = [this](const ContextPtr& ctx) -> Status {
    // A port outside 1-65535 would wrap around when bound; 0 keeps the
    // default candidates.
    if (port_ < 0 || port_ > 65535)
      return Error(fmt::format("invalid port {}: must be between 1 and 65535", port_), ErrorKind::InvalidArgument);
    return serve(ctx, err_, ip_, candidatePorts(port_));
  };
}

RootCommand::~RootCommand() = default;

CLI::App& RootCommand::app() { return *root_.app; }

Status RootCommand::execute(const ContextPtr& ctx, const std::vector<std::string>& args) {
  CLI::App& app = *root_.app;
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    auto parsed = app.get_subcommands();
    out_ << (parsed.empty() ? app.help() : parsed.back()->help());
    return okStatus();
  } catch (const CLI::CallForAllHelp&) {
    out_ << app.help("", CLI::AppFormatMode::All);
    return okStatus();
  } catch (const CLI::ParseError& e) {
    return Error(e.what(), ErrorKind::InvalidArgument);
  }
  if (showVersion_) {
    out_ << programVersion() << "\n";
    return okStatus();
  }
  for (auto& sub : subcommands_) {
    if (app.got_subcommand(sub.app.get())) return sub.action(ctx);
  }
  return root_.action(ctx);
}

std::unique_ptr<RootCommand> newRootCommand(std::ostream& out, std::ostream& err) {
  return std::make_unique<RootCommand>(out, err);
}

}  // namespace vd::cli
