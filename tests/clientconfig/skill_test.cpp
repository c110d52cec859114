// Skill installation: the states of a skill folder, refusals of anything not
// provably ours, start-up refresh, the legacy skill, and atomic replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "clientconfig/clientconfig.hpp"
#include "clientconfig/migrate.hpp"
#include "clientconfig/skill.hpp"
#include "clientconfig/skill_bundle.hpp"
#include "util/install_dir_seam.hpp"
#include "temp_roots.hpp"
#include "util/digest.hpp"
#include "util/digest_seam.hpp"

namespace vd::clientconfig {
namespace {

using testing::modeOf;
using testing::slurp;
using testing::spit;
using testing::TempRoots;

// The exact set of relative paths the embedded bundle holds. The metadata marker is not part of
// it; setup writes the marker beside these files.
const std::set<std::string> kBundlePaths = {
    "SKILL.md",
    "agents/openai.yaml",
    "references/builder.md",
    "references/implement-from-figma.md",
    "references/quality-and-coverage.md",
    "references/swarm.md",
    "references/target-stack.md",
    "references/visual-direction.md",
};

// Builds the full refusal text setup is expected to return, with the specific reason in
// parentheses.
std::string unmanagedMessage(const stdfs::path& folder, const std::string& reason) {
  return "existing unmanaged or modified vellumdock skill at " + folder.string() + " (" + reason +
         "); move or remove it before running setup";
}

// Uses lstat, so a symbolic link's own inode is read, not its target's. A missing path leaves the
// zero-initialised struct and yields 0. A folder replaced by rename gets a new inode, which is how
// the tests detect rewriting.
ino_t inodeOf(const stdfs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_ino;
}

// Rewrites the installed metadata's bundle version, keeping the digests.
void setInstalledVersion(const stdfs::path& folder, const std::string& version) {
  // The ASSERT here only returns from this helper, so a missing marker fails the test without
  // stopping the caller.
  auto m = readManagedSkill(folder);
  ASSERT_TRUE(m);
  m->bundleVersion = version;
  // Only the version changes; the file digests still match the content, so the folder still
  // verifies as unmodified but looks older or newer.
  spit(folder / kSkillMarker, encodeSkillMetadata(*m));
}

// A legacy loom-ink skill beside `folder`; returns its path.
stdfs::path makeLegacySkill(const stdfs::path& folder) {
  // The legacy folder is a sibling named loom-ink, e.g. .agents/skills/loom-ink beside
  // .agents/skills/vellumdock.
  const stdfs::path legacy = folder.parent_path() / "loom-ink";
  spit(legacy / "SKILL.md", "old skill\n");
  spit(legacy / "references/notes.md", "old notes\n");
  // The digests are computed from the exact bytes written above, so this legacy skill verifies as
  // unmodified. Changing either file afterwards makes it count as modified.
  Json meta = {{"schemaVersion", 1},
               {"manager", "loom-ink"},
               {"skill", "loom-ink"},
               {"bundleVersion", "1.2.0"},
               {"files",
                {{"SKILL.md", sha256Hex("old skill\n").value()}, {"references/notes.md", sha256Hex("old notes\n").value()}}}};
  spit(legacy / ".loom-ink-managed.json", json::encode(meta));
  return legacy;
}

// Reports any sibling whose name contains "-stage-" or "-backup-". Setup uses such names while
// swapping folders and must remove them on success and on failure.
bool leftovers(const stdfs::path& parent) {
  for (const auto& e : stdfs::directory_iterator(parent)) {
    std::string n = e.path().filename().string();
    if (n.find("-stage-") != std::string::npos || n.find("-backup-") != std::string::npos) return true;
  }
  return false;
}

TEST(SkillBundle, HoldsTheEightFilesWithFrontMatter) {
  auto files = bundleFiles();
  ASSERT_TRUE(files) << files.error().message();
  std::set<std::string> paths;
  for (const auto& [p, d] : *files) {
    paths.insert(p);
    EXPECT_FALSE(d.empty()) << p;
  }
  EXPECT_EQ(paths, kBundlePaths);
  const std::string& skill = files->at("SKILL.md");
  // rfind with position 0 is a prefix test: SKILL.md must open with front matter naming the skill.
  EXPECT_EQ(skill.rfind("---\nname: vellumdock\ndescription: ", 0), 0u);
  EXPECT_NE(skill.find("\n---\n"), std::string::npos);
}

TEST(SkillBundle, EmptyBundleIsAnError) {
  // setBundleForTesting(nullptr) restores the real bundle before any assertion can abort the test,
  // so later tests see the normal eight files.
  static const std::vector<EmbeddedFile> none;
  setBundleForTesting(&none);
  auto files = bundleFiles();
  setBundleForTesting(nullptr);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message(), "embedded vellumdock skill is empty");
}

TEST(SkillMetadataFile, FixedKeyOrderAndKnownDigest) {
  // The files are given out of order to show that encoding sorts them by path (a.md before b.md).
  // The key order, two-space indent and trailing newline are fixed. bundleVersion is this binary's
  // version, 1.7.0, which other tests compare against.
  auto m = newSkillMetadata({{"b.md", "abc"}, {"a.md", ""}});
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(encodeSkillMetadata(*m),
            "{\n  \"schemaVersion\": 1,\n  \"manager\": \"vellumdock\",\n  \"skill\": \"vellumdock\",\n"
            "  \"bundleVersion\": \"1.7.0\",\n  \"files\": {\n"
            "    \"a.md\": \"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\",\n"
            "    \"b.md\": \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n  }\n}\n");
}

// A first run installs. A second run on the same content must report unchanged and leave the
// folder in place.
TEST(SetupSkill, InstallsThenReportsUnchangedWithoutWriting) {
  TempRoots t;
  const stdfs::path folder = t.project / ".claude/skills/vellumdock";
  SkillSetup first = setupSkill(folder);
  ASSERT_FALSE(first.error) << first.error->message();
  ASSERT_TRUE(first.result);
  EXPECT_EQ(first.result->path, folder);
  EXPECT_EQ(statusName(first.result->status), "installed");
  auto files = bundleFiles();
  ASSERT_TRUE(files);
  for (const auto& [p, d] : *files) {
    EXPECT_EQ(slurp(folder / p), d) << p;
    // Installed files are 0644 and folders 0755, whatever permissions staging used.
    EXPECT_EQ(modeOf(folder / p), 0644u) << p;
  }
  EXPECT_EQ(modeOf(folder), 0755u);
  EXPECT_EQ(modeOf(folder / "references"), 0755u);
  // The marker must equal metadata freshly computed from the embedded bundle, so verification
  // later compares against the same digests.
  EXPECT_EQ(slurp(folder / kSkillMarker), encodeSkillMetadata(newSkillMetadata(*files).value()));
  EXPECT_FALSE(leftovers(folder.parent_path()));

  // The same inode after the second run shows the folder was not replaced through staging.
  ino_t before = inodeOf(folder);
  SkillSetup second = setupSkill(folder);
  ASSERT_FALSE(second.error);
  ASSERT_TRUE(second.result);
  EXPECT_EQ(statusName(second.result->status), "unchanged");
  EXPECT_EQ(inodeOf(folder), before) << "an unchanged skill was rewritten";
}

// 1.6.2 is older than 1.7.0, so setup replaces the folder and reports updated. The new marker then
// carries 1.7.0.
TEST(SetupSkill, OlderManagedFolderIsUpdated) {
  TempRoots t;
  const stdfs::path folder = t.project / ".qwen/skills/vellumdock";
  ASSERT_TRUE(setupSkill(folder).result);
  setInstalledVersion(folder, "1.6.2");
  SkillSetup r = setupSkill(folder);
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_EQ(statusName(r.result->status), "updated");
  auto m = readManagedSkill(folder);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->bundleVersion, "1.7.0");
  EXPECT_FALSE(leftovers(folder.parent_path()));
}

TEST(SetupSkill, RefusesWhatIsNotProvablyOurs) {
  struct Case {
    std::string name;
    std::function<void(const stdfs::path&)> spoil;  // applied to an installed folder
    std::string reason;
  };
  // Each case damages a freshly installed folder in one way. The reason text names the first
  // problem the check meets: changed digest, stray file, missing files, link, or a marker that is
  // absent, a folder, unparsable, or from another schema or manager.
  const std::vector<Case> cases = {
      {"edited file", [](const stdfs::path& f) { spit(f / "SKILL.md", "mine now\n"); },
       "managed file SKILL.md was modified"},
      {"added file", [](const stdfs::path& f) { spit(f / "notes.md", "x"); }, "unexpected file notes.md"},
      {"deleted files",
       [](const stdfs::path& f) {
         // Removed in reverse order, yet the message lists missing files sorted and
         // comma-separated.
         stdfs::remove(f / "references/swarm.md");
         stdfs::remove(f / "references/builder.md");
       },
       "managed files are missing: references/builder.md, references/swarm.md"},
      {"symbolic link inside",
       [](const stdfs::path& f) { stdfs::create_symlink("/etc/hostname", f / "references/link.md"); },
       "managed content contains a symbolic link"},
      {"metadata missing", [](const stdfs::path& f) { stdfs::remove(f / kSkillMarker); }, "managed metadata is missing"},
      {"metadata not a file",
       [](const stdfs::path& f) {
         // Replaces the marker with a directory of the same name, which must be refused before any
         // attempt to parse it.
         stdfs::remove(f / kSkillMarker);
         stdfs::create_directory(f / kSkillMarker);
       },
       "managed metadata is not a regular file"},
      {"metadata invalid", [](const stdfs::path& f) { spit(f / kSkillMarker, "{\"schemaVersion\": \"1\"}"); },
       "managed metadata is invalid"},
      {"metadata of another schema",
       [](const stdfs::path& f) {
         // A well-formed marker with schemaVersion 2 must be refused as unrecognised rather than
         // read as a newer install.
         auto m = readManagedSkill(f);
         m->schemaVersion = 2;
         spit(f / kSkillMarker, encodeSkillMetadata(*m));
       },
       "managed metadata is not recognized"},
      {"metadata of another manager",
       [](const stdfs::path& f) {
         // Another manager name gives the same verdict as another schema, so metadata not written
         // by vellumdock is never replaced.
         auto m = readManagedSkill(f);
         m->manager = "someone-else";
         spit(f / kSkillMarker, encodeSkillMetadata(*m));
       },
       "managed metadata is not recognized"},
  };
  // Each case gets its own TempRoots, so one case's damage cannot affect the next.
  for (const auto& c : cases) {
    TempRoots t;
    const stdfs::path folder = t.project / ".agents/skills/vellumdock";
    ASSERT_TRUE(setupSkill(folder).result) << c.name;
    c.spoil(folder);
    SkillSetup r = setupSkill(folder);
    EXPECT_FALSE(r.result) << c.name;
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_EQ(r.error->message(), unmanagedMessage(folder, c.reason)) << c.name;
  }
}

// A modified file outweighs an older version: setup refuses instead of updating, and the user's
// text stays on disk.
TEST(SetupSkill, KeepsTheUsersEditedFile) {
  TempRoots t;
  const stdfs::path folder = t.project / ".claude/skills/vellumdock";
  ASSERT_TRUE(setupSkill(folder).result);
  spit(folder / "SKILL.md", "mine now\n");
  setInstalledVersion(folder, "1.0.0");
  EXPECT_TRUE(setupSkill(folder).error);
  EXPECT_EQ(slurp(folder / "SKILL.md"), "mine now\n");
}

// Every entry below `root`, with a file's bytes, to show that nothing was
// written (not even an empty staging folder).
std::map<std::string, std::string> snapshot(const stdfs::path& root) {
  // Keys are generic relative paths; folders are recorded as "<folder>" and files by content. A
  // missing root gives an empty map, so even a newly created empty folder shows up as a
  // difference.
  std::map<std::string, std::string> entries;
  if (!stdfs::exists(root)) return entries;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    entries[e.path().lexically_relative(root).generic_string()] = e.is_regular_file() ? slurp(e.path()) : "<folder>";
  return entries;
}

// Without libcrypto no digest exists: setup says so and writes nothing, so no
// manifest of empty digests is ever made and no folder is called modified.
TEST(SetupSkill, WithoutLibcryptoReportsItAndWritesNothing) {
  // arrange runs while digests still work, before the library is switched.
  struct Case {
    std::string name;
    std::function<void(const stdfs::path&)> arrange;  // before the library goes missing
  };
  const std::vector<Case> cases = {
      {"nothing installed", [](const stdfs::path&) {}},
      {"current install", [](const stdfs::path& f) { ASSERT_TRUE(setupSkill(f).result); }},
      {"older install",
       [](const stdfs::path& f) {
         ASSERT_TRUE(setupSkill(f).result);
         setInstalledVersion(f, "1.6.2");
       }},
      {"legacy skill beside", [](const stdfs::path& f) { makeLegacySkill(f); }},
  };
  // The expected fragment ends at the opening parenthesis, because the loader's own reason text
  // follows and is not compared.
  const std::string missing =
      std::string("SHA-256 digests needs the shared library ") + kAbsentCrypto + ", which could not be loaded (";
  for (const auto& c : cases) {
    TempRoots t;
    const stdfs::path folder = t.home / ".agents/skills/vellumdock";
    c.arrange(folder);
    // The snapshot is taken before the switch, so any write made during the failed setup shows as
    // a difference.
    const auto before = snapshot(t.home);
    // While standIn is in scope, digests are computed through kAbsentCrypto, which fails to load.
    // Leaving each loop iteration restores normal digests.
    DigestLibraryStandIn standIn(kAbsentCrypto);
    SkillSetup r = setupSkill(folder);
    EXPECT_FALSE(r.result) << c.name;
    ASSERT_TRUE(r.error) << c.name;
    // The failure is Unsupported and begins "digest skill file ", whether there was no install, a
    // current one, an older one, or only a legacy skill.
    EXPECT_EQ(r.error->kind(), ErrorKind::Unsupported) << c.name;
    EXPECT_EQ(r.error->message().rfind("digest skill file ", 0), 0u) << c.name << ": " << r.error->message();
    EXPECT_NE(r.error->message().find(missing), std::string::npos) << c.name << ": " << r.error->message();
    // Nothing under home may change in any case: no staging folder, no marker, and no removal of
    // the legacy skill.
    EXPECT_EQ(snapshot(t.home), before) << c.name;
  }
}

// Checking an installed folder without libcrypto is an error of its own,
// never a verdict of "modified"; the old skill beside is then kept.
TEST(SetupSkill, CheckingWithoutLibcryptoIsNoVerdict) {
  TempRoots t;
  const stdfs::path folder = t.home / ".agents/skills/vellumdock";
  ASSERT_TRUE(setupSkill(folder).result);
  const stdfs::path legacy = makeLegacySkill(folder);
  auto have = readManagedSkill(folder);
  ASSERT_TRUE(have);
  DigestLibraryStandIn standIn(kAbsentCrypto);

  // Verification that cannot compute a digest returns an error instead of a yes or no about
  // modification.
  auto verified = verifyManagedSkill(folder, kSkillMarker, *have);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().kind(), ErrorKind::Unsupported);
  // The message names a file inside the checked folder, hence the trailing slash after the folder
  // path.
  EXPECT_EQ(verified.error().message().rfind("check managed file " + folder.string() + "/", 0), 0u)
      << verified.error().message();
  EXPECT_EQ(verified.error().message().find("was modified"), std::string::npos) << verified.error().message();

  // Legacy removal needs the same verification, so it refuses and wraps the check error in a "kept
  // the old loom-ink skill" message.
  auto removed = removeLegacySkill(folder);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message().rfind("kept the old loom-ink skill at " + legacy.string() +
                                                ": check managed file " + legacy.string() + "/",
                                            0),
            0u)
      << removed.error().message();
  EXPECT_EQ(slurp(legacy / "SKILL.md"), "old skill\n");
}

// A plain file and a link to a folder at the target path get the same refusal, so setup never
// writes through a link.
TEST(SetupSkill, TargetThatIsNotAFolderIsRefused) {
  struct Case {
    std::string name;
    std::function<void(TempRoots&, const stdfs::path&)> arrange;
  };
  const std::vector<Case> cases = {
      {"plain file", [](TempRoots&, const stdfs::path& f) { spit(f, "file"); }},
      {"link to a folder",
       [](TempRoots& t, const stdfs::path& f) {
         stdfs::create_directories(t.base / "real");
         stdfs::create_directories(f.parent_path());
         // The link's target is a real, empty folder outside the skills tree; it must still be
         // refused.
         stdfs::create_directory_symlink(t.base / "real", f);
       }},
  };
  for (const auto& c : cases) {
    TempRoots t;
    const stdfs::path folder = t.project / ".kiro/skills/vellumdock";
    c.arrange(t, folder);
    SkillSetup r = setupSkill(folder);
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_EQ(r.error->message(), unmanagedMessage(folder, "target is not a directory")) << c.name;
  }
}

// The first block expects an unmodified legacy skill to be removed. The second expects a modified
// one to be kept with a report.
TEST(SetupSkill, RemovesAnUnmodifiedLegacySkillAndKeepsAModifiedOne) {
  {
    TempRoots t;
    const stdfs::path folder = t.home / ".agents/skills/vellumdock";
    const stdfs::path legacy = makeLegacySkill(folder);
    // A folder with only the legacy skill beside it already counts as having a managed skill.
    EXPECT_TRUE(hasManagedSkill(folder));
    SkillSetup r = setupSkill(folder);
    ASSERT_FALSE(r.error) << r.error->message();
    EXPECT_EQ(statusName(r.result->status), "installed");
    EXPECT_FALSE(stdfs::exists(legacy));
  }
  {
    TempRoots t;
    const stdfs::path folder = t.home / ".agents/skills/vellumdock";
    const stdfs::path legacy = makeLegacySkill(folder);
    // Changing one legacy file breaks its recorded digest, so the legacy folder counts as
    // modified.
    spit(legacy / "references/notes.md", "my own notes\n");
    SkillSetup r = setupSkill(folder);
    // Both result and error are set here: the new skill installed, and the kept legacy folder is
    // reported. Its message nests the usual unmanaged message for the legacy path.
    ASSERT_TRUE(r.result) << "the install itself succeeded";
    EXPECT_EQ(statusName(r.result->status), "installed");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message(),
              "kept the old loom-ink skill at " + legacy.string() +
                  ": existing unmanaged or modified vellumdock skill at " + legacy.string() +
                  " (managed file references/notes.md was modified); move or remove it before running setup");
    EXPECT_EQ(slurp(legacy / "references/notes.md"), "my own notes\n");
  }
}

TEST(SetupSkill, FailedSwapLeavesTheOldFolder) {
  TempRoots t;
  const stdfs::path folder = t.project / ".claude/skills/vellumdock";
  ASSERT_TRUE(setupSkill(folder).result);
  setInstalledVersion(folder, "1.5.0");
  const std::string oldMeta = slurp(folder / kSkillMarker);
  // Fails with EIO any rename whose source contains "-stage-", so the staged folder can never move
  // into place. Other renames, such as restoring a backup, go to the real rename.
  fs::setInstallDirRenameForTesting([](const char* from, const char* to) -> int {
    if (std::string(from).find("-stage-") != std::string::npos) {
      errno = EIO;
      return -1;
    }
    return ::rename(from, to);
  });
  SkillSetup r = setupSkill(folder);
  // The hook is cleared before any assertion can abort the test, so later tests rename normally.
  fs::setInstallDirRenameForTesting(nullptr);
  ASSERT_TRUE(r.error);
  EXPECT_FALSE(r.result);
  // The error names the target folder after "replace ", and no result is returned.
  EXPECT_EQ(r.error->message().rfind("replace " + folder.string() + ": ", 0), 0u) << r.error->message();
  // The old marker, still at 1.5.0, and its verified contents survive. Staging and backup folders
  // are removed.
  EXPECT_EQ(slurp(folder / kSkillMarker), oldMeta);
  EXPECT_TRUE(verifyManagedSkill(folder, kSkillMarker, *readManagedSkill(folder)));
  EXPECT_FALSE(leftovers(folder.parent_path()));
}

// Three installs at different versions, plus an unrelated file and an unmanaged folder, go through
// one refresh.
TEST(RefreshStaleSkills, RefreshesOlderAndReportsNewer) {
  TempRoots t;
  const stdfs::path older = t.project / ".claude/skills/vellumdock";
  const stdfs::path newer = t.home / ".kiro/skills/vellumdock";
  const stdfs::path current = t.project / ".qwen/skills/vellumdock";
  for (const auto& f : {older, newer, current}) ASSERT_TRUE(setupSkill(f).result);
  setInstalledVersion(older, "1.6.2");
  setInstalledVersion(newer, "1.8.0");
  spit(t.project / ".kiro/skills/vellumdock-notes.txt", "unrelated");
  // A folder with no marker is not managed, so refresh neither touches it nor reports it.
  stdfs::create_directories(t.home / ".cline/skills/vellumdock");  // unmanaged: skipped silently

  SkillBatch out = refreshStaleSkills("");
  // Only the older folder appears in results. The current one needs no change, and the newer one
  // is reported through error.
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_EQ(out.results[0].path, older);
  EXPECT_EQ(statusName(out.results[0].status), "updated");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message(), "vellumdock skill at " + newer.string() +
                                      " is 1.8.0, newer than this binary's 1.7.0; upgrade the vellumdock binary");
  // A newer install is never downgraded; its marker keeps 1.8.0.
  EXPECT_EQ(readManagedSkill(newer)->bundleVersion, "1.8.0");
  EXPECT_EQ(readManagedSkill(older)->bundleVersion, "1.7.0");
}

// With no managed folders anywhere, refresh returns no results and no error.
TEST(RefreshStaleSkills, NothingInstalledIsQuiet) {
  TempRoots t;
  SkillBatch out = refreshStaleSkills("");
  EXPECT_TRUE(out.results.empty());
  EXPECT_FALSE(out.error);
}

// Maps each client and scope to a skill folder or a refusal. codex at project scope and cursor at
// user scope both resolve to an .agents folder.
TEST(SkillPath, ClientsAndScopes) {
  TempRoots t;
  struct Case {
    std::string client;
    Scope scope;
    std::string want;  // path, or the error
    bool error;
  };
  const std::vector<Case> cases = {
      {"claude", Scope::Project, (t.project / ".claude/skills/vellumdock").string(), false},
      {"codex", Scope::Project, (t.project / ".agents/skills/vellumdock").string(), false},
      {"cursor", Scope::User, (t.home / ".agents/skills/vellumdock").string(), false},
      {"cline", Scope::User, (t.home / ".cline/skills/vellumdock").string(), false},
      {"kiro", Scope::User, (t.home / ".kiro/skills/vellumdock").string(), false},
      {"windsurf", Scope::Project, "windsurf does not support project-scoped skills", true},
      {"claude-code", Scope::User, "claude-code does not support user-scoped skills", true},
      {"claude-desktop", Scope::User, "claude-desktop does not support user-scoped skills", true},
  };
  for (const auto& c : cases) {
    auto p = skillPath(c.client, c.scope, "");
    if (c.error) {
      ASSERT_FALSE(p) << c.client;
      EXPECT_EQ(p.error().message(), c.want);
    } else {
      ASSERT_TRUE(p) << c.client;
      EXPECT_EQ(p->string(), c.want);
    }
  }
}

TEST(SkillsWithUpdateAndMigration, SharedFoldersAreHandledOnce) {
  {
    TempRoots t;
    const stdfs::path shared = t.project / ".agents/skills/vellumdock";
    ASSERT_TRUE(setupSkill(shared).result);
    setInstalledVersion(shared, "1.0.0");
    // A folder reachable through more than one client must be updated once and appear once in the
    // outcome.
    UpdateOutcome out = update(Scope::Project, "");
    EXPECT_FALSE(out.error) << out.error->message();
    ASSERT_EQ(out.skills.size(), 1u);
    EXPECT_EQ(out.skills[0].path, shared);
    EXPECT_EQ(statusName(out.skills[0].status), "updated");
  }
  {
    TempRoots t;
    const stdfs::path shared = t.home / ".agents/skills/vellumdock";
    const stdfs::path legacy = makeLegacySkill(shared);
    // Migration installs the user-scope skill beside a legacy one, reports it once, and removes
    // the unmodified legacy folder.
    UpdateOutcome out = migrateUser();
    EXPECT_FALSE(out.error) << out.error->message();
    ASSERT_EQ(out.skills.size(), 1u);
    EXPECT_EQ(out.skills[0].path, shared);
    EXPECT_EQ(statusName(out.skills[0].status), "installed");
    EXPECT_FALSE(stdfs::exists(legacy));
  }
}

}  // namespace
}  // namespace vd::clientconfig
