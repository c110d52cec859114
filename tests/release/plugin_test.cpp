// Plugin zips, the plugin folder and the move from the former name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <regex>

#include "release/migrate.hpp"
#include "release/plugin.hpp"
#include "support/archives.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vd::release {
namespace {

using vd::testing::ArchiveEntry;
using vd::testing::TempDir;
namespace stdfs = std::filesystem;

// Missing parent folders are created first, so tests can write deep paths into a fresh home;
// opening the stream truncates an existing file.
void writeFile(const stdfs::path& p, const std::string& s) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// Every root (home, configHome, temp, cwd) points into a fresh temporary folder, so pluginDir and
// legacyPluginDir resolve inside it; TearDown restores the real roots.
class PluginHome : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::Roots r{home.path(), home.path() / ".config", home.path(), home.path()};
    fs::overrideRoots(r);
  }
  void TearDown() override { fs::overrideRoots(std::nullopt); }
  TempDir home;
};

// Each refused zip must leave the installed manifest.json and version.txt exactly as written here,
// and must write nothing outside the plugin folder.
TEST_F(PluginHome, ZipEntryRules) {
  auto dir = *pluginDir();
  writeFile(dir / "manifest.json", "installed");
  writeFile(dir / "version.txt", "1.8.0\n");
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::string message;
  } cases[] = {
      {"outside", {{"other/manifest.json", "{}"}},
       R"(plugin zip entry "other/manifest.json" is outside vellumdock-plugin/)"},
      {"escapes", {{"vellumdock-plugin/manifest.json", "{}"}, {"vellumdock-plugin/../evil.js", "x"}},
       R"(plugin zip entry "vellumdock-plugin/../evil.js" escapes the plugin folder)"},
      {"link", {{"vellumdock-plugin/manifest.json", "{}"}, {"vellumdock-plugin/link", "", ArchiveEntry::Symlink, "/etc/passwd"}},
       R"(plugin zip entry "vellumdock-plugin/link" is not a regular file)"},
      {"no manifest", {{"vellumdock-plugin/code.js", "x"}}, "plugin zip has no vellumdock-plugin/manifest.json"},
  };
  for (const auto& c : cases) {
    // installPlugin takes the zip bytes in memory; each case has to be refused before anything in
    // dir is replaced.
    auto st = installPlugin(dir, "1.9.0", vd::testing::zipOf(c.entries));
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error().message(), c.message) << c.name;
    EXPECT_EQ(fs::readFile(dir / "manifest.json").value_or(""), "installed") << c.name;
    EXPECT_EQ(pluginVersion(dir), "1.8.0") << c.name;
    // The plugin folder's parent is home/.vellumdock, so the entry vellumdock-plugin/../evil.js
    // would land on this path if it were extracted.
    EXPECT_FALSE(stdfs::exists(home.path() / ".vellumdock" / "evil.js")) << c.name;
  }
  // Bytes that are not a zip at all are refused as well.
  EXPECT_FALSE(installPlugin(dir, "1.9.0", "not a zip").ok());
}

// A zip with a directory entry and a nested file installs both, writes version.txt from the
// version argument plus a newline, and leaves manifest.json at mode 0644.
TEST_F(PluginHome, InstallWritesVersionAndNestedFiles) {
  auto dir = *pluginDir();
  auto zip = vd::testing::zipOf({{"vellumdock-plugin/", "", ArchiveEntry::Dir},
                                 {"vellumdock-plugin/manifest.json", "{}"},
                                 {"vellumdock-plugin/ui.html", "__VELLUMDOCK_PAIRING_SECRET__"},
                                 {"vellumdock-plugin/ui/index.html", "<html>"}});
  ASSERT_TRUE(installPlugin(dir, "1.9.0", zip).ok());
  EXPECT_EQ(fs::readFile(dir / "version.txt").value_or(""), "1.9.0\n");
  EXPECT_EQ(pluginVersion(dir), "1.9.0");
  EXPECT_EQ(fs::readFile(dir / "ui" / "index.html").value_or(""), "<html>");
  // Masking with 0777 drops the file-type bits, leaving only the permission bits for comparison.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "manifest.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(PluginHome, InstallWritesThePairingSecretIntoTheUi) {
  auto dir = *pluginDir();
  auto secretFile = home.path() / ".vellumdock" / "pairing-secret";
  const std::string placeholder = "__VELLUMDOCK_PAIRING_SECRET__";
  // Every zip built here has a manifest; ui.html is added only when ui is given, so nullopt tests
  // the missing-file case.
  auto zipWithUi = [](std::optional<std::string> ui) {
    std::vector<ArchiveEntry> entries = {{"vellumdock-plugin/manifest.json", "{}"}};
    if (ui) entries.push_back({"vellumdock-plugin/ui.html", *ui});
    return vd::testing::zipOf(entries);
  };

  // Refused builds leave the installed plugin alone.
  writeFile(dir / "manifest.json", "installed");
  // The placeholder must occur exactly once; both 0 and 2 occurrences are refused, and the message
  // reports the count found.
  struct Refused {
    const char* name;
    std::optional<std::string> ui;
    std::string message;
  } refused[] = {
      {"no ui", std::nullopt, "plugin zip has no vellumdock-plugin/ui.html"},
      {"no placeholder", "<html>", "plugin ui.html holds the pairing placeholder 0 times instead of once"},
      {"twice", placeholder + placeholder, "plugin ui.html holds the pairing placeholder 2 times instead of once"},
  };
  for (const auto& c : refused) {
    auto st = installPlugin(dir, "1.9.0", zipWithUi(c.ui));
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error().message(), c.message) << c.name;
    EXPECT_EQ(fs::readFile(dir / "manifest.json").value_or(""), "installed") << c.name;
  }

  // The first install makes the secret (owner-only) and writes it over the
  // placeholder; a reinstall reuses it, so the paired plugin stays paired.
  std::string first;
  // Round 0 records the secret in first, and round 1 must read back the same value, which shows a
  // reinstall reuses the stored file instead of making a new one.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(installPlugin(dir, "1.9.0", zipWithUi("<s>'" + placeholder + "'</s>")).ok());
    auto stored = fs::readFile(secretFile);
    ASSERT_TRUE(stored) << stored.error().message();
    // The file holds 64 lowercase hex characters and a newline, 65 bytes in all, so the first 64
    // are the secret itself.
    std::string secret = stored->substr(0, 64);
    if (round == 0) first = secret;
    EXPECT_EQ(secret, first);
    EXPECT_TRUE(std::regex_match(*stored, std::regex("^[0-9a-f]{64}\n$"))) << *stored;
    // The quotes and tags around the placeholder survive; only the placeholder text is replaced.
    EXPECT_EQ(fs::readFile(dir / "ui.html").value_or(""), "<s>'" + secret + "'</s>");
    struct stat st {};
    ASSERT_EQ(::stat(secretFile.c_str(), &st), 0);
    // The secret file and ui.html, which now contains the secret, are both owner read/write only,
    // unlike manifest.json at 0644.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "ui.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// moved, and whether it came without an error.
std::pair<bool, bool> movedAndOk(const PluginDirMigration& m) { return {m.moved, m.status.ok()}; }

// The steps share one home and run in order, each one depending on the folders the previous step
// left behind.
TEST_F(PluginHome, MigratePluginDir) {
  auto legacy = *legacyPluginDir();
  auto current = *pluginDir();
  using P = std::pair<bool, bool>;
  // Nothing to move.
  EXPECT_EQ(movedAndOk(migratePluginDir()), P(false, true));

  // Only the legacy folder: moved, legacy parent removed.
  writeFile(legacy / "manifest.json", "legacy");
  // A lone legacy folder is moved and its parent removed too, so the next run finds nothing to
  // move.
  ASSERT_EQ(movedAndOk(migratePluginDir()), P(true, true));
  EXPECT_EQ(fs::readFile(current / "manifest.json").value_or(""), "legacy");
  EXPECT_FALSE(stdfs::exists(legacy.parent_path()));

  // Both, the legacy one without a version: left alone.
  writeFile(legacy / "manifest.json", "legacy2");
  // A legacy folder without version.txt is not treated as superseded, so neither folder is touched
  // and moved stays false.
  EXPECT_EQ(movedAndOk(migratePluginDir()), P(false, true));
  EXPECT_TRUE(stdfs::exists(legacy));

  // Both, the legacy one with a version: deleted.
  writeFile(legacy / "version.txt", "1.2.0\n");
  // With version.txt the legacy folder is deleted and reported as moved, while the current folder
  // keeps the manifest from the first move.
  EXPECT_EQ(movedAndOk(migratePluginDir()), P(true, true));
  EXPECT_FALSE(stdfs::exists(legacy));
  EXPECT_EQ(fs::readFile(current / "manifest.json").value_or(""), "legacy");
}

// A superseded legacy folder that cannot be deleted still counts as moved (the
// re-import step is still due), and the deletion error comes with it.
TEST_F(PluginHome, MigratePluginDirReportsMovedWithDeletionError) {
  auto legacy = *legacyPluginDir();
  writeFile(*pluginDir() / "manifest.json", "installed");
  writeFile(legacy / "manifest.json", "legacy");
  writeFile(legacy / "version.txt", "1.2.0\n");

  std::vector<stdfs::path> asked;
  // Passed to migratePluginDir as the remover: it records each folder it is asked to delete and
  // refuses with permission_denied.
  auto refuse = [&](const stdfs::path& dir) {
    asked.push_back(dir);
    return std::make_error_code(std::errc::permission_denied);
  };
  auto m = migratePluginDir(refuse);
  EXPECT_TRUE(m.moved);
  ASSERT_FALSE(m.status.ok());
  // rfind at position 0 checks that the message begins with "remove", the legacy path and ": ".
  EXPECT_EQ(m.status.error().message().rfind("remove " + legacy.string() + ": ", 0), 0u) << m.status.error().message();
  // Exactly one removal is asked for, and it is the legacy folder itself, not its files or its
  // parent.
  EXPECT_EQ(asked, std::vector<stdfs::path>{legacy});
  EXPECT_TRUE(stdfs::exists(legacy / "version.txt"));
}

// The executable is renamed to vellumdock in the same folder and a symlink stays under the old
// name, so launching by the old name still runs the same bytes.
TEST_F(PluginHome, MigrateBinaryLeavesLinkUnderOldName) {
  auto bin = home.path() / "bin";
  writeFile(bin / "loom-ink", "binary");
  EXPECT_TRUE(needsMigration(bin / "loom-ink"));
  auto m = migrateBinary(bin / "loom-ink");
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m->migrated);
  EXPECT_EQ(m->path, stdfs::canonical(bin) / "vellumdock");
  EXPECT_TRUE(stdfs::is_symlink(bin / "loom-ink"));
  // The link target is the bare new name, which resolves relative to the link's own folder.
  EXPECT_EQ(stdfs::read_symlink(bin / "loom-ink"), "vellumdock");
  EXPECT_EQ(fs::readFile(bin / "loom-ink").value_or(""), "binary");
  EXPECT_FALSE(needsMigration(bin / "loom-ink"));

  // Through the link, nothing more to do.
  auto again = migrateBinary(bin / "loom-ink");
  // Called through the link, the path resolves to the already renamed file, so nothing is migrated
  // and the same canonical path comes back.
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->migrated);
  EXPECT_EQ(again->path, stdfs::canonical(bin) / "vellumdock");
}

// When the new name already exists, the old file is neither renamed nor replaced by a link.
TEST_F(PluginHome, MigrateBinaryKeepsExistingNewName) {
  auto bin = home.path() / "bin";
  writeFile(bin / "loom-ink", "old");
  writeFile(bin / "vellumdock", "new");
  EXPECT_FALSE(needsMigration(bin / "loom-ink"));
  auto m = migrateBinary(bin / "loom-ink");
  ASSERT_TRUE(m.ok());
  EXPECT_FALSE(m->migrated);
  EXPECT_EQ(fs::readFile(bin / "loom-ink").value_or(""), "old");
}

// A legacy plugin folder alone makes needsMigration true, even for a binary that already has the
// new name.
TEST_F(PluginHome, NeedsMigration) {
  writeFile(home.path() / "bin" / "vellumdock", "x");
  EXPECT_FALSE(needsMigration(home.path() / "bin" / "vellumdock"));
  writeFile(*legacyPluginDir() / "version.txt", "1.0.0\n");
  EXPECT_TRUE(needsMigration(home.path() / "bin" / "vellumdock"));
}

}  // namespace
}  // namespace vd::release
