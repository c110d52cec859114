// Settings of the serve path read from the command line and the environment.
#include <charconv>

#include "cli/serve.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/net.hpp"
#include "util/text.hpp"

namespace vd::cli {

// Splits on commas and trims each piece, and refuses the whole list if any piece is empty, has
// extra characters or lies outside 1..65535. For example, "31994, 31995" gives {31994, 31995},
// while "31994,x" gives nullopt. Because the loop runs while start <= size, a trailing comma in
// "31994," yields an empty last piece, which also gives nullopt.
std::optional<std::vector<int>> testPorts() {
  std::string v = getEnv("VELLUMDOCK_TEST_PORTS");
  if (v.empty()) return std::nullopt;
  std::vector<int> ports;
  size_t start = 0;
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    std::string part = text::trim(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    int p = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), p);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || p <= 0 || p > 65535)
      return std::nullopt;
    ports.push_back(p);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ports;
}

// A nonzero --port wins over the test seam, and the test seam wins over the default leader ports.
std::vector<int> candidatePorts(int portFlag) {
  if (portFlag != 0) return {portFlag};
  if (auto t = testPorts()) return *t;
  return candidateLeaderPorts();
}

// The legacy variable's value, or 4, is passed as the fallback to the newer variable, so
// VELLUMDOCK_CONCURRENCY takes precedence.
int64_t concurrency() { return envInt("VELLUMDOCK_CONCURRENCY", envInt("LOOM_INK_CONCURRENCY", 4)); }

std::string upgradeCommand(const std::filesystem::path& exe) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(exe, ec);
  // canonical fails for a path that does not exist, so an unresolvable or empty path falls back to
  // "vellumdock".
  if (ec || exe.empty()) return "vellumdock";
  std::string name = resolved.filename().string();
  // Strips a trailing ".exe", so "loom-ink.exe" also counts as loom-ink.
  if (text::endsWith(name, ".exe")) name.resize(name.size() - 4);
  return name == "loom-ink" ? "loom-ink" : "vellumdock";
}

std::string runningUpgradeCommand() {
  auto exe = fs::executablePath();
  // When the executable path is unknown, an empty path is passed, which yields "vellumdock".
  return upgradeCommand(exe ? *exe : std::filesystem::path());
}

const char* const kInstructions =
    "For product-UI creation or redesign, read the vellumdock skill and the\n"
    "references it names for your role before writing; to implement a Figma frame in code, read its\n"
    "implement-from-figma reference. Begin a change session with workflow=product-ui, call\n"
    "setup_design_document, then maintain a design plan through planned, built, wired, and verified:\n"
    "audit, finalize the plan, and end the session. Product-UI sessions are high-fidelity only. Reuse the\n"
    "repository's own components, tokens, assets, fonts, and icon set \xe2\x80\x94 never assume shadcn, Tailwind,\n"
    "CVA, or Lucide unless the repository or user calls for them.";

}  // namespace vd::cli
