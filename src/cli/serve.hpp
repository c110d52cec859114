#pragma once
// The serve path: what the program does when started without a subcommand.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "util/context.hpp"
#include "util/result.hpp"

namespace vd::cli {

// The candidate list for a --port value: that port alone when it is not 0,
// else candidateLeaderPorts (or the test seam's list, see testPorts).
std::vector<int> candidatePorts(int portFlag);

// Test seam: VELLUMDOCK_TEST_PORTS="31994,31995,31996" replaces the candidate ports
// so process tests can run an election away from the real ports. Read only by
// the serve path; nullopt when unset or not a list of ports.
std::optional<std::vector<int>> testPorts();

// Tool-call workers: VELLUMDOCK_CONCURRENCY, then LOOM_INK_CONCURRENCY, else 4.
int64_t concurrency();

// The command name printed in hints: "loom-ink" when the executable (after
// resolving symbolic links) is still named loom-ink, else "vellumdock".
std::string upgradeCommand(const std::filesystem::path& exe);

// The running executable's command name for hints.
std::string runningUpgradeCommand();

// The text the AI client is shown at initialisation.
extern const char* const kInstructions;

// Serves MCP on standard input and output until the input ends (no error) or
// an interrupt or termination request ("mcp serve: context canceled").
Status serve(const ContextPtr& ctx, std::ostream& err, const std::string& ip,
             const std::vector<int>& ports);

// IPv4 or IPv6 text form; nullopt when `ip` is neither. The value tells
// whether the address is a loopback address.
std::optional<bool> parseListenAddress(const std::string& ip);

}  // namespace vd::cli
