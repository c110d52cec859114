// Placeholder until the skill installation lands: nothing to refresh.
#include "cli/seams.hpp"

namespace vd::cli {
Result<std::vector<SkillRefresh>> refreshStaleSkills(const std::filesystem::path&) {
  return std::vector<SkillRefresh>{};
}
std::string skillBundleVersion() { return {}; }
}  // namespace vd::cli
