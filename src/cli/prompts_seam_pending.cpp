// Placeholder until the prompt catalogue lands.
#include "cli/seams.hpp"

namespace vd::cli {
void registerPrompts(mcp::Server&) {}
}  // namespace vd::cli
