/*
 * Adds every catalogue prompt to the server, moving each one out of the temporary vector.
 */
#include "clientconfig/prompts.hpp"
#include "mcp/server.hpp"

namespace vd::clientconfig {

void registerPrompts(mcp::Server& server) {
  for (auto& p : promptCatalogue()) server.addPrompt(std::move(p));
}

}  // namespace vd::clientconfig
