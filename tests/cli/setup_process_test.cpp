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
  // PATH without any AI client's executable, so detection sees only markers.
  vd::testing::ProcessResult run(std::vector<std::string> args, const std::string& path = "/usr/bin:/bin") {
    args.insert(args.begin(), VD_BINARY);
    return vd::testing::runProcess(args,
                                   {{"HOME", home.path().string()},
                                    {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                                    {"PATH", path},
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

// The command written is one the clients can start: the name when PATH finds
// it, else this program's absolute path (said on stderr); a relative
// --command is made absolute against the working folder.
TEST_F(SetupCommand, CommandClientsCanStart) {
  stdfs::path bin = home.path() / ".local" / "bin";
  stdfs::create_directories(bin);
  stdfs::create_symlink(stdfs::canonical(VD_BINARY), bin / "vellumdock");
  std::string withBin = bin.string() + ":/usr/bin:/bin";
  std::string self = stdfs::canonical(VD_BINARY).string();
  struct Case {
    std::vector<std::string> flags;
    std::string path;
    std::string command;
    std::string note;
  } cases[] = {
      {{}, withBin, "vellumdock", ""},
      {{"--command", "  "}, withBin, "vellumdock", ""},
      {{}, "/usr/bin:/bin", self, "vellumdock is not on PATH; clients will start " + self + "\n"},
      {{"--command", "  "}, "/usr/bin:/bin", self, "vellumdock is not on PATH; clients will start " + self + "\n"},
      {{"--command", "./tools/vellumdock"}, "/usr/bin:/bin", (project / "tools" / "vellumdock").string(), ""},
      {{"--command", "/opt/vd/vellumdock"}, "/usr/bin:/bin", "/opt/vd/vellumdock", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"setup", "cursor"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args, c.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto config = json::parse(fs::readFile(project / ".cursor" / "mcp.json").value_or(""));
    ASSERT_TRUE(config.ok());
    EXPECT_EQ((*config)["mcpServers"]["vellumdock"]["command"], c.command) << c.path;
    EXPECT_EQ(r.err.rfind(c.note, 0), 0u) << r.err;
    if (c.note.empty()) EXPECT_EQ(r.err.find("not on PATH"), std::string::npos) << r.err;
  }

  // update refreshes what setup wrote and reports it.
  auto u = run({"update"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_NE(u.out.find((project / ".cursor" / "mcp.json").string()), std::string::npos) << u.out;
}

// claude-desktop has no configuration at either scope: --all never tries it
// and naming it is refused as before.
TEST_F(SetupCommand, ClientWithoutConfigurationIsNotOffered) {
  stdfs::create_directories(project / ".cursor");
  auto all = run({"setup", "--all"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.err.find("claude-desktop"), std::string::npos) << all.err;
  auto named = run({"setup", "claude-desktop"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_EQ(named.err, "vellumdock: claude-desktop does not support project-scoped MCP configuration\n");
}

}  // namespace
}  // namespace vd::cli
