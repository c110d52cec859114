// The folder installer: fresh installs, replacement with backup, and every
// failure path leaves the previous folder (or nothing new) in place.
#include "util/install_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "util/install_dir_seam.hpp"

namespace vd::fs {
namespace {

namespace stdfs = std::filesystem;

std::string slurp(const stdfs::path& p) {
  std::ifstream in(p);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The size check comes first so the subtraction cannot wrap; for example "ab" never ends with
// "xab".
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void spit(const stdfs::path& p, const std::string& s) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p) << s;
}

class InstallDirTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the six Xs in place, so the template's own buffer is passed. The target sits
  // two levels below the new folder, so installDir has to create "parent" itself.
  void SetUp() override {
    std::string tmpl = (stdfs::temp_directory_path() / "vd-installdir-XXXXXX").string();
    base_ = ::mkdtemp(tmpl.data());
    target_ = base_ / "parent" / "plugin";
  }
  // The rename hook is reset before cleanup, so a test that stopped at a failed assertion cannot
  // leave failingRename active for the next test.
  void TearDown() override {
    setInstallDirRenameForTesting(nullptr);
    stdfs::remove_all(base_);
  }

  // Names in the target's folder other than the target itself.
  std::vector<std::string> strays() const {
    std::vector<std::string> out;
    // If nothing has created the target's folder yet, there are no strays to report.
    if (!stdfs::exists(target_.parent_path())) return out;
    for (const auto& e : stdfs::directory_iterator(target_.parent_path()))
      if (e.path() != target_) out.push_back(e.path().filename().string());
    return out;
  }

  // Writes one top-level file and one nested file, so checks can tell that the whole tree was
  // replaced. It always reports success.
  static Status writeVersion(const stdfs::path& staging, const std::string& v) {
    spit(staging / "version.txt", v);
    spit(staging / "sub/file.txt", "content " + v);
    return okStatus();
  }

  stdfs::path base_, target_;
};

TEST_F(InstallDirTest, FreshInstallCreatesParentsAndLeavesNothingElse) {
  stdfs::path seenStaging;
  Status st = installDir(target_, [&](const stdfs::path& staging) {
    seenStaging = staging;
    return writeVersion(staging, "1");
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(slurp(target_ / "version.txt"), "1");
  // The staging folder is a sibling of the target, so the final step can be a rename within one
  // folder.
  EXPECT_EQ(seenStaging.parent_path(), target_.parent_path());
  EXPECT_EQ(seenStaging.filename().string().rfind(".plugin-stage-", 0), 0u) << seenStaging;
  struct stat s {};
  ::stat(target_.c_str(), &s);
  // Only the permission bits are compared; the installed folder must end up 0755.
  EXPECT_EQ(s.st_mode & 0777, 0755u);
  EXPECT_TRUE(strays().empty());
}

TEST_F(InstallDirTest, ReplacementSwapsTheWholeFolder) {
  ASSERT_TRUE(installDir(target_, [](const stdfs::path& s) { return writeVersion(s, "1"); }));
  // A file that exists only in the old copy must vanish, which shows the new folder replaces the
  // old one rather than being merged into it.
  spit(target_ / "only-in-old.txt", "x");
  ASSERT_TRUE(installDir(target_, [](const stdfs::path& s) { return writeVersion(s, "2"); }));
  EXPECT_EQ(slurp(target_ / "version.txt"), "2");
  EXPECT_FALSE(stdfs::exists(target_ / "only-in-old.txt"));
  EXPECT_TRUE(strays().empty());
}

TEST_F(InstallDirTest, WriterFailureIsReturnedAsItIsAndChangesNothing) {
  ASSERT_TRUE(installDir(target_, [](const stdfs::path& s) { return writeVersion(s, "1"); }));
  Status st = installDir(target_, [](const stdfs::path& s) -> Status {
    // The half-written file stays inside staging; because strays() is empty afterwards, the
    // staging folder was removed as well.
    spit(s / "partial.txt", "half");
    return Error("download failed", ErrorKind::Network);
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "download failed");
  EXPECT_TRUE(st.error().is(ErrorKind::Network));
  EXPECT_EQ(slurp(target_ / "version.txt"), "1");
  EXPECT_TRUE(strays().empty());
}

// Renames whose source path matches one of these fail; the rest pass. A
// pattern ending in '$' must match the end of the path.
std::vector<std::string> g_failing;

// The pattern "/parent/plugin$" matches ".../parent/plugin" but not ".../parent/plugin/sub". A
// pattern without '$' matches anywhere in the path.
bool matches(const std::string& path, const std::string& pat) {
  if (!pat.empty() && pat.back() == '$') return endsWith(path, pat.substr(0, pat.size() - 1));
  return path.find(pat) != std::string::npos;
}

// Failing renames set errno to EIO and return -1, as ::rename does, so installDir takes its
// ordinary error path.
int failingRename(const char* from, const char* to) {
  for (const auto& pat : g_failing) {
    if (matches(from, pat)) {
      errno = EIO;
      return -1;
    }
  }
  return ::rename(from, to);
}

TEST_F(InstallDirTest, FailuresInTheMiddleLeaveTheOldFolder) {
  struct Case {
    std::string name;
    std::vector<std::string> failing;
    std::string prefix;  // the error's beginning
    bool rollbackFailed;
  };
  // The first case fails moving the target aside. The second fails renaming any path containing
  // "-stage-" into place. The third also fails the rename out of the backup, so the attempt to
  // restore the old folder fails too.
  const std::vector<Case> cases = {
      {"moving the old folder aside", {"/parent/plugin$"}, "move aside ", false},
      {"renaming the staging folder in", {"-stage-"}, "replace ", false},
      {"staging and the rollback both fail", {"-stage-", "-backup-"}, "replace ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so leftovers from the previous case don't count as
    // strays.
    stdfs::remove_all(target_.parent_path());
    ASSERT_TRUE(installDir(target_, [](const stdfs::path& s) { return writeVersion(s, "old"); }));
    g_failing = c.failing;
    setInstallDirRenameForTesting(&failingRename);
    Status st = installDir(target_, [](const stdfs::path& s) { return writeVersion(s, "new"); });
    // The hook is cleared right after the call, so the next case's setup install uses the real
    // rename.
    setInstallDirRenameForTesting(nullptr);
    g_failing.clear();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message().rfind(c.prefix + target_.string() + ": ", 0), 0u) << st.error().message();
    if (!c.rollbackFailed) {
      EXPECT_EQ(slurp(target_ / "version.txt"), "old");
      EXPECT_EQ(slurp(target_ / "sub/file.txt"), "content old");
      EXPECT_TRUE(strays().empty());
      continue;
    }
    // The old copy survives in the backup folder the message names.
    auto names = strays();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(".plugin-backup-", 0), 0u);
    const stdfs::path backup = target_.parent_path() / names[0];
    EXPECT_NE(st.error().message().find("(rollback failed: "), std::string::npos);
    EXPECT_TRUE(endsWith(st.error().message(), "; the previous copy is in " + backup.string() + ")"))
        << st.error().message();
    EXPECT_EQ(slurp(backup / "plugin/version.txt"), "old");
    EXPECT_FALSE(stdfs::exists(target_));
  }
}

TEST_F(InstallDirTest, ParentThatIsAFileIsReported) {
  // A file named "parent" blocks creating the target's folder. The error must begin with "create "
  // and that file's path.
  spit(base_ / "parent", "not a folder");
  Status st = installDir(target_, [](const stdfs::path& s) { return writeVersion(s, "1"); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().rfind("create " + (base_ / "parent").string() + ": ", 0), 0u) << st.error().message();
}

}  // namespace
}  // namespace vd::fs
