// The serve path's links to the client setup: the prompt catalogue and the
// refresh of stale skill installations.
#include "cli/seams.hpp"
#include "clientconfig/prompts.hpp"
#include "clientconfig/skill.hpp"
#include "clientconfig/skill_bundle.hpp"

namespace vd::cli {

void registerPrompts(mcp::Server& server) { clientconfig::registerPrompts(server); }

std::vector<SkillRefresh> refreshStaleSkills(const std::filesystem::path& projectDir, std::optional<Error>& error) {
  auto batch = clientconfig::RefreshStaleSkills(projectDir);
  std::vector<SkillRefresh> out;
  for (const auto& r : batch.results) {
    out.push_back(SkillRefresh{std::string(clientconfig::statusName(r.Status)), r.Path.string()});
  }
  error = batch.error;
  return out;
}

std::string skillBundleVersion() { return std::string(clientconfig::kBundleVersion); }

}  // namespace vd::cli
