/*
 * Runs one user-scope refresh with a rule that rewrites only entries under a former name, and
 * refreshes a skill only where the legacy skill marker sits next to it.
 */
#include "clientconfig/migrate.hpp"

#include <filesystem>
#include <system_error>

namespace vd::clientconfig {

UpdateOutcome migrateUser() {
  auto root = projectRoot("");
  if (!root) {
    UpdateOutcome failed;
    failed.error = root.error();
    return failed;
  }
  RefreshRule formerNames{
      .rewritesEntry = [](const Installed& entry) { return entry.name != kServerName; },
      .refreshesSkill =
          [](const stdfs::path& skill) {
            std::error_code ec;
            // Filesystem errors land in ec and count as absent.
            return stdfs::exists(skill.parent_path() / kLegacySkillName / kLegacySkillMarker, ec);
          },
  };
  return refreshInstalled(Scope::User, *root, formerNames);
}

}  // namespace vd::clientconfig
