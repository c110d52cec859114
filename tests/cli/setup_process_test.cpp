// `vellumdock setup` and `update` as a user runs them, in a temporary project
// with a temporary home.
#include <gtest/gtest.h>

#include <fstream>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"

namespace vd::cli {
namespace {

namespace stdfs = std::filesystem;
using vd::testing::TempDir;

class SetupCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    project = home.path() / "project";
    stdfs::create_directories(project);
  }
  vd::testing::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), VD_BINARY);
    // PATH without any AI client's executable, so detection sees only markers.
    return vd::testing::runProcess(args,
                                   {{"HOME", home.path().string()},
                                    {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                                    {"PATH", "/usr/bin:/bin"},
                                    {"VELLUMDOCK_NO_UPDATE_CHECK", "1"}},
                                   {}, project.string());
  }
  TempDir home;
  stdfs::path project;
};

TEST_F(SetupCommand, ArgumentChecks) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"setup"}, "vellumdock: accepts 1 arg(s), received 0\n"},
      {{"setup", "cursor", "codex"}, "vellumdock: accepts 1 arg(s), received 2\n"},
      {{"setup", "cursor", "--all"}, "vellumdock: --all cannot be combined with a client\n"},
      {{"setup", "cursor", "--scope", "global"},
       "vellumdock: unsupported setup scope \"global\" (choose project or user)\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args.size();
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
  }
  // Nothing was written by the refused calls.
  EXPECT_FALSE(stdfs::exists(project / ".cursor"));
}

TEST_F(SetupCommand, AllWithNothingDetected) {
  auto r = run({"setup", "--all", "--scope", "user"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("skipped: cursor (not detected)\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("skipped: codex (no user config)\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vellumdock: no AI clients detected for --scope user; name one to set it up anyway: "
                       "vellumdock setup <client>\n"),
            std::string::npos)
      << r.err;
}

// Cursor and Codex share the project's .agents/skills folder: one install,
// one skill line.
TEST_F(SetupCommand, SharedSkillFolderInstalledOnce) {
  stdfs::create_directories(project / ".cursor");
  stdfs::create_directories(project / ".codex");
  auto r = run({"setup", "--all"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find((project / ".cursor" / "mcp.json").string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find((project / ".codex" / "config.toml").string()), std::string::npos) << r.out;
  size_t first = r.err.find("vellumdock skill installed: ");
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("vellumdock skill ", first + 1), std::string::npos) << r.err;
  EXPECT_TRUE(stdfs::exists(project / ".agents" / "skills" / "vellumdock" / "SKILL.md"));
}

TEST_F(SetupCommand, BlankCommandFallsBackToProgramName) {
  auto r = run({"setup", "cursor", "--command", "  "});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto config = json::parse(fs::readFile(project / ".cursor" / "mcp.json").value_or(""));
  ASSERT_TRUE(config.ok());
  EXPECT_EQ((*config)["mcpServers"]["vellumdock"]["command"], "vellumdock");

  // update refreshes what setup wrote and reports it.
  auto u = run({"update"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_NE(u.out.find((project / ".cursor" / "mcp.json").string()), std::string::npos) << u.out;
}

}  // namespace
}  // namespace vd::cli
