#pragma once
// The program's command line: executing the command tree, the legacy
// single-dash flags, and the release note printed after some commands.
#include <ostream>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace vd::cli {

// The program version fixed at build time ("1.9.0"; empty or "dev" marks a
// development build).
const std::string& programVersion();

// Runs the command tree on `args` (the arguments after the program name).
Status run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// -ip, -ip=X, -port and -port=N become their double-dash forms, at every
// position; the input is left unchanged.
std::vector<std::string> normalizeLegacyFlags(const std::vector<std::string>& args);

// Whether `run` asks for a newer release after the command: setup and update,
// and any --version / -v.
bool wantsReleaseNote(const std::vector<std::string>& args);

}  // namespace vd::cli
