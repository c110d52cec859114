#pragma once
// The root command: flags --ip and --port, the version flag, and the side
// commands. Without a subcommand it runs the serve path.
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace vd::cli {

class RootCommand {
 public:
  RootCommand(std::ostream& out, std::ostream& err);
  ~RootCommand();

  // Parses `args` (the arguments after the program name) and runs the chosen
  // command. Help and the version flag print to `out` and succeed; parse
  // errors come back as errors (the process entry prints them).
  Status execute(const ContextPtr& ctx, const std::vector<std::string>& args);

  CLI::App& app();
  const std::string& ip() const { return ip_; }
  int port() const { return port_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  Command root_;
  std::vector<Command> subcommands_;
  std::string ip_ = "127.0.0.1";
  int port_ = 0;
  bool showVersion_ = false;
};

std::unique_ptr<RootCommand> newRootCommand(std::ostream& out, std::ostream& err);

}  // namespace vd::cli
