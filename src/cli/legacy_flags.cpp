// The command-line forms of earlier releases, kept working for AI client
// configurations written back then.
#include "cli/run.hpp"
#include "util/text.hpp"

namespace vd::cli {

std::vector<std::string> normalizeLegacyFlags(const std::vector<std::string>& args) {
  std::vector<std::string> out = args;
  for (auto& a : out) {
    if (a == "-ip" || a == "-port" || text::startsWith(a, "-ip=") || text::startsWith(a, "-port="))
      a.insert(a.begin(), '-');
  }
  return out;
}

bool wantsReleaseNote(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  if (args[0] == "setup" || args[0] == "update") return true;
  for (const auto& a : args)
    if (a == "--version" || a == "-v") return true;
  return false;
}

}  // namespace vd::cli
