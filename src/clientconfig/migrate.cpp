#include "clientconfig/migrate.hpp"

#include <algorithm>

namespace vd::clientconfig {

UpdateOutcome MigrateUser() {
  UpdateOutcome out;
  auto root = projectRoot("");
  if (!root) {
    out.error = root.error();
    return out;
  }
  std::vector<Error> errs;
  std::vector<stdfs::path> handledSkills;
  for (const auto& c : registry()) {
    if (!c.user) continue;
    auto target = configPath(c, Scope::User, *root);
    if (!target) {
      errs.push_back(target.error());
      continue;
    }
    auto installed = installedOptions(*target, c);
    if (!installed) {
      errs.push_back(installed.error());
    } else if (*installed && (*installed)->name != kServerName) {
      Options o{renamedCommand((*installed)->command), (*installed)->args};
      if (auto s = writeConfig(Scope::User, *root, *target, c, o); !s) errs.push_back(s.error());
      else out.configs.push_back(*target);
    }
    auto skill = skillPath(c, Scope::User, *root);
    if (!skill || std::find(handledSkills.begin(), handledSkills.end(), *skill) != handledSkills.end()) continue;
    handledSkills.push_back(*skill);
    std::error_code ec;
    if (!std::filesystem::exists(skill->parent_path() / kLegacySkillName / kLegacySkillMarker, ec)) continue;
    SkillSetup r = SetupSkill(*skill);
    if (r.result) out.skills.push_back(*r.result);
    if (r.error) errs.push_back(*r.error);
  }
  out.error = joinErrors(errs);
  return out;
}

}  // namespace vd::clientconfig
