// The command line without serving: legacy flags, the release note's trigger,
// settings from the environment, the hint's command name, addresses and the
// parser's own outcomes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>

#include "cli/root_command.hpp"
#include "cli/run.hpp"
#include "cli/serve.hpp"
#include "cli/upgrade_command.hpp"
#include "release/plugin.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/net.hpp"

namespace vd::cli {
namespace {

using Args = std::vector<std::string>;

// Only "-ip" and "-port", bare or with "=value", gain a second dash, at any position including
// after a subcommand; look-alikes such as "-ipx", "-portal", "-p" and bare "ip" stay as they are,
// and the function returns a new vector instead of editing its input.
TEST(NormalizeLegacyFlags, RewritesOnlyTheSingleDashForms) {
  struct Case {
    Args in, want;
  };
  std::vector<Case> cases = {
      {{}, {}},
      {{"-ip", "0.0.0.0"}, {"--ip", "0.0.0.0"}},
      {{"-ip=::1"}, {"--ip=::1"}},
      {{"-port", "21999"}, {"--port", "21999"}},
      {{"-port=21999"}, {"--port=21999"}},
      {{"--ip", "1.2.3.4", "--port=5"}, {"--ip", "1.2.3.4", "--port=5"}},
      {{"-v", "-ipx", "-portal", "-p", "ip", "port"}, {"-v", "-ipx", "-portal", "-p", "ip", "port"}},
      // every position, also after a subcommand
      {{"setup", "claude", "-port=1", "-ip"}, {"setup", "claude", "--port=1", "--ip"}},
      {{"-ip="}, {"--ip="}},
  };
  for (const auto& c : cases) {
    Args before = c.in;
    EXPECT_EQ(normalizeLegacyFlags(c.in), c.want);
    EXPECT_EQ(c.in, before);  // the input is not changed
  }
}

// True when the first word is setup or update, or when --version or -v appears anywhere; "--ip
// setup" is false because setup is the flag's value there, and "-version" with one dash does not
// count.
TEST(ReleaseNote, AskedAfterSetupUpdateAndTheVersionFlag) {
  struct Case {
    Args args;
    bool want;
  };
  for (const auto& c : std::vector<Case>{{{}, false},
                                         {{"setup", "claude"}, true},
                                         {{"update"}, true},
                                         {{"upgrade"}, false},
                                         {{"--version"}, true},
                                         {{"-v"}, true},
                                         {{"--port", "1", "-v"}, true},
                                         {{"--ip", "setup"}, false},
                                         {{"-version"}, false}}) {
    EXPECT_EQ(wantsReleaseNote(c.args), c.want) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

// Saves each variable's value before its first change only, so later changes cannot overwrite it,
// and the destructor restores it or unsets it again; each case therefore starts from the process's
// own environment.
class Env {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = ::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~Env() {
    for (auto& [k, v] : saved_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The first variable is used when it is a positive whole number that fits in 64 bits, then the
// second under the same rule, else 4. For example "0" and "6" give 6, "9" and "7" give 9, and "3x"
// and "0" give 4 because neither is taken. A leading space fails too, and 250 is returned as it
// is.
TEST(Concurrency, ChainsTheTwoVariables) {
  struct Case {
    const char* first;
    const char* second;
    int64_t want;
  };
  std::vector<Case> cases = {
      {nullptr, nullptr, 4}, {"8", nullptr, 8},   {"0", nullptr, 4},   {"abc", nullptr, 4},
      {"-3", nullptr, 4},    {"0", "6", 6},       {"abc", "7", 7},     {"9", "7", 9},
      {"250", nullptr, 250},  // the server caps it at 100 and says so
      {"3000000000", nullptr, 3000000000},  {"9223372036854775807", nullptr, 9223372036854775807},
      {"9223372036854775808", "6", 6},  // beyond 64 bits: not a number we take
      {"", "5", 5},          {"3x", "0", 4},      {" 5", nullptr, 4},
  };
  for (const auto& c : cases) {
    Env env;
    env.set("VELLUMDOCK_CONCURRENCY", c.first);
    env.set("LOOM_INK_CONCURRENCY", c.second);
    EXPECT_EQ(concurrency(), c.want) << (c.first ? c.first : "unset") << " / " << (c.second ? c.second : "unset");
  }
}

// A nonzero port flag always gives that port alone. Otherwise a valid test-port list, with spaces
// allowed around items, replaces the default 21994–21998; one bad entry (a letter, an empty item,
// 0, above 65535, a trailing comma) drops the whole list in favour of candidateLeaderPorts().
TEST(CandidatePorts, PortFlagTestSeamAndDefaults) {
  Env env;
  env.set("VELLUMDOCK_TEST_PORTS", nullptr);
  EXPECT_EQ(candidatePorts(0), (std::vector<int>{21994, 21995, 21996, 21997, 21998}));
  EXPECT_EQ(candidatePorts(21999), std::vector<int>{21999});
  env.set("VELLUMDOCK_TEST_PORTS", "31994, 31995,31996");
  EXPECT_EQ(candidatePorts(0), (std::vector<int>{31994, 31995, 31996}));
  EXPECT_EQ(candidatePorts(5), std::vector<int>{5});
  for (const char* bad : {"x", "1,,2", "70000", "0", "1,"}) {
    env.set("VELLUMDOCK_TEST_PORTS", bad);
    EXPECT_EQ(candidatePorts(0), candidateLeaderPorts()) << bad;
  }
}

// The legacy command name is returned only when the path, after symlinks are resolved, has exactly
// the legacy file name, with or without ".exe". Another case, an added suffix, or a path that
// cannot be resolved (missing, dangling, empty) gives the current name.
TEST(UpgradeCommand, NamesTheFormerCommandOnlyForLoomInk) {
  vd::testing::TempDir dir;
  namespace stdfs = std::filesystem;
  auto touch = [&](const std::string& name) {
    auto p = dir / name;
    std::ofstream(p) << "x";
    return p;
  };
  auto link = [&](const std::string& name, const stdfs::path& target) {
    auto p = dir / name;
    stdfs::create_symlink(target, p);
    return p;
  };
  auto real = touch("vellumdock");
  auto legacyReal = touch("loom-ink");
  auto legacyExe = touch("loom-ink.exe");
  struct Case {
    stdfs::path exe;
    std::string want;
  };
  std::vector<Case> cases = {
      {real, "vellumdock"},
      {legacyReal, "loom-ink"},
      {legacyExe, "loom-ink"},
      {touch("loom-ink-old"), "vellumdock"},
      {touch("Loom-Ink"), "vellumdock"},
      // the link's target decides, not the link's name
      {link("loom-ink-link", legacyReal), "loom-ink"},
      {link("loom-ink2", real), "vellumdock"},
      // unresolvable
      {dir / "missing", "vellumdock"},
      {link("dangling", dir / "nowhere"), "vellumdock"},
      {"", "vellumdock"},
  };
  for (const auto& c : cases) EXPECT_EQ(upgradeCommand(c.exe), c.want) << c.exe;
}

// A superseded legacy plugin folder that cannot be deleted: the error is
// reported and the re-import steps are still printed, since Figma must now be
// pointed at the installed plugin.
TEST(UpgradeCommand, MigrationPrintsTheMoveEvenWhenTheLeftoverStays) {
  namespace stdfs = std::filesystem;
  vd::testing::TempDir home;
  // Points the home and config roots into the temp dir so that both plugin folder lookups resolve
  // inside it; the roots are reset to nullopt once the migration has run.
  fs::overrideRoots(fs::Roots{home.path(), home.path() / ".config", home.path(), home.path()});
  auto legacy = *release::legacyPluginDir();
  auto current = *release::pluginDir();
  // Both plugin folders exist and the legacy one holds a version file, so there is a leftover
  // folder for migrateLegacy to remove.
  for (const auto& [dir, file, text] : {std::tuple{current, "manifest.json", "{}"},
                                        std::tuple{legacy, "manifest.json", "{}"},
                                        std::tuple{legacy, "version.txt", "1.2.0\n"}}) {
    stdfs::create_directories(dir);
    std::ofstream(dir / file) << text;
  }
  auto exe = home / "vellumdock";
  std::ofstream(exe) << "x";

  CommandEnv env;
  // Removal always fails with permission denied; migrateLegacy still returns the executable path.
  env.removeTree = [](const stdfs::path&) { return std::make_error_code(std::errc::permission_denied); };
  std::ostringstream out, err;
  EXPECT_EQ(migrateLegacy(out, err, env, exe), exe);
  fs::overrideRoots(std::nullopt);

  // rfind(prefix, 0) == 0 is a starts-with check, so only the fixed start of each message is
  // compared.
  EXPECT_EQ(err.str().rfind("vellumdock: could not move the plugin folder: remove " + legacy.string() + ": ", 0), 0u)
      << err.str();
  EXPECT_EQ(out.str().rfind("Moved the Figma plugin to " + current.string() + ".\nOne-time step in the Figma desktop "
                            "app: remove the Vellumdock (formerly Loom Ink) plugin",
                            0),
            0u)
      << out.str();
  EXPECT_NE(out.str().find((current / "manifest.json").string()), std::string::npos) << out.str();
  // The refused removal left the legacy folder's files in place.
  EXPECT_TRUE(stdfs::exists(legacy / "version.txt"));
}

// nullopt means not a literal IPv4 or IPv6 address (host names, a port suffix, brackets,
// three-part forms, empty); otherwise the answer is whether it is loopback, which covers all of
// 127.x.x.x, ::1 and the IPv4-mapped 127 form.
TEST(ListenAddress, ParsesAndSpotsLoopback) {
  struct Case {
    const char* ip;
    std::optional<bool> want;
  };
  for (auto c : {Case{"127.0.0.1", true}, Case{"127.1.2.3", true}, Case{"::1", true}, Case{"::ffff:127.0.0.1", true},
                 Case{"0.0.0.0", false}, Case{"192.168.1.10", false}, Case{"::", false}, Case{"fe80::1", false},
                 Case{"localhost", std::nullopt}, Case{"", std::nullopt}, Case{"1.2.3", std::nullopt},
                 Case{"127.0.0.1:80", std::nullopt}, Case{"[::1]", std::nullopt}}) {
    EXPECT_EQ(parseListenAddress(c.ip), c.want) << c.ip;
  }
}

// The version is printed only if the whole command line parses: "--version --bogus" fails with no
// output while "--version --port 21995" prints it. Ports outside 1–65535 fail at parse time, and
// the help must name the two flags and the three subcommands.
TEST(RootCommand, VersionHelpAndParseErrorsNeverServe) {
  struct Case {
    Args args;
    bool ok;
    std::string out;  // expected standard output ("" = not checked)
  };
  std::vector<Case> cases = {
      {{"--version"}, true, "1.9.0\n"},
      {{"-v"}, true, "1.9.0\n"},
      {{"extra"}, false, ""},
      {{"--port", "abc"}, false, ""},
      {{"--bogus"}, false, ""},
      {{"--port"}, false, ""},
      // Ports that would wrap around when bound.
      {{"--port", "70000"}, false, ""},
      {{"--port", "65536"}, false, ""},
      {{"--port=-1"}, false, ""},
      // The version flag does not excuse the rest of the command line.
      {{"--version", "--bogus"}, false, ""},
      {{"--bogus", "--version"}, false, ""},
      {{"-v", "extra"}, false, ""},
      {{"--version", "--port", "abc"}, false, ""},
      {{"--version", "--port", "21995"}, true, "1.9.0\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    auto root = newRootCommand(out, err);
    Status st = root->execute(Context::background(), c.args);
    // Status converts to true on success.
    EXPECT_EQ(static_cast<bool>(st), c.ok) << c.args[0] << " " << c.args.back();
    if (!c.out.empty()) EXPECT_EQ(out.str(), c.out);
    if (!c.ok) EXPECT_EQ(out.str(), "") << c.args[0] << " " << c.args.back();
  }
  std::ostringstream out, err;
  auto root = newRootCommand(out, err);
  ASSERT_TRUE(root->execute(Context::background(), {"--help"}));
  for (const char* help : {"Run the Vellumdock MCP server",
                           "IP address to listen on (use 0.0.0.0 to accept remote connections)",
                           "port to listen on, with no fallback (default: the first free port of 21994-21998)",
                           "setup", "update", "upgrade"})
    EXPECT_NE(out.str().find(help), std::string::npos) << help;
}

// Default port 0 means no --port was given.
TEST(RootCommand, FlagsParseInEveryForm) {
  struct Case {
    Args args;
    std::string ip;
    int port;
  };
  std::vector<Case> cases = {
      {{}, "127.0.0.1", 0},
      {{"-ip=::1", "-port", "21999"}, "::1", 21999},
      {{"--ip", "0.0.0.0", "--port=5"}, "0.0.0.0", 5},
      {{"-ip", "10.0.0.1", "-port=7"}, "10.0.0.1", 7},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    auto root = newRootCommand(out, err);
    // Parse only: executing would serve.
    Args reversed = normalizeLegacyFlags(c.args);
    // A CLI11 App parsing a vector expects it in reverse order; legacy single-dash forms are
    // normalized first so the parser sees the double-dash flags.
    std::reverse(reversed.begin(), reversed.end());
    root->app().parse(reversed);
    EXPECT_EQ(root->ip(), c.ip);
    EXPECT_EQ(root->port(), c.port);
  }
}

}  // namespace
}  // namespace vd::cli
