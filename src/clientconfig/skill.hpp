#pragma once
// Installing the skill bundle into a client's skills folder as a folder named
// vellumdock, with a metadata file that lists every file we wrote and its
// SHA-256. A folder is ours to replace only while that metadata is present
// and every file is unchanged; anything else is refused, never overwritten.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientconfig/clients.hpp"
#include "util/result.hpp"

namespace vd::clientconfig {

enum class SkillInstallStatus { Installed, Updated, Unchanged };
// "installed", "updated", "unchanged".
std::string_view statusName(SkillInstallStatus s);

struct SkillInstallResult {
  stdfs::path path;
  SkillInstallStatus status = SkillInstallStatus::Unchanged;
};

// What SetupSkill did: a folder whenever the install itself succeeded (also
// when removing the legacy skill beside it failed), and any error.
struct SkillSetup {
  std::optional<SkillInstallResult> result;
  std::optional<Error> error;
};

// Results of several installs and all their failures joined, one per line.
struct SkillBatch {
  std::vector<SkillInstallResult> results;
  std::optional<Error> error;
};

inline constexpr std::string_view kSkillMarker = ".vellumdock-managed.json";
inline constexpr std::string_view kLegacySkillMarker = ".loom-ink-managed.json";
inline constexpr std::string_view kLegacySkillName = "loom-ink";

struct SkillMetadata {
  int schemaVersion = 1;
  std::string manager;
  std::string skill;
  std::string bundleVersion;
  std::map<std::string, std::string> files;  // path → lower-case hex SHA-256

  friend bool operator==(const SkillMetadata&, const SkillMetadata&) = default;
};

// The skill folder of a client at a scope: its skills folder + vellumdock.
Result<stdfs::path> skillPath(std::string_view name, Scope scope, const stdfs::path& projectDir);
Result<stdfs::path> skillPath(const Client& c, Scope scope, const stdfs::path& root);

// Installs or refreshes the skill in `folder`, then removes an unmodified
// legacy skill beside it.
SkillSetup setupSkill(const stdfs::path& folder);

// The folder holds our metadata, or the legacy folder beside it holds its.
bool hasManagedSkill(const stdfs::path& folder);

// Refreshes every managed skill older than the bundle in the known skills
// folders of the project and the user; reports newer ones. Called once when
// the server starts; the caller logs the results and the error.
SkillBatch refreshStaleSkills(const stdfs::path& projectDir);

// ---- building blocks (exposed for tests and the migration)

// Fails when a file cannot be digested (libcrypto missing).
Result<SkillMetadata> newSkillMetadata(const std::map<std::string, std::string>& files);
// JSON, two-space indentation, keys in the fixed order, final newline.
std::string encodeSkillMetadata(const SkillMetadata& m);
Result<SkillMetadata> readManagedSkill(const stdfs::path& folder);
Status verifyManagedSkill(const stdfs::path& folder, std::string_view markerName, const SkillMetadata& m);
Status writeSkillDirectory(const stdfs::path& staging, const std::map<std::string, std::string>& files,
                           const SkillMetadata& m);
// Deletes the legacy loom-ink skill beside `folder` when it verifies;
// "kept the old loom-ink skill at %s: %w" otherwise.
Status removeLegacySkill(const stdfs::path& folder);

// Errors joined into one, each on its own line; nullopt for none.
std::optional<Error> joinErrors(const std::vector<Error>& errs);

}  // namespace vd::clientconfig
