// The client registry, Setup / Update / MigrateUser end to end in temporary
// folders, atomic writes and the project-boundary check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "clientconfig/atomic_write.hpp"
#include "clientconfig/clientconfig.hpp"
#include "clientconfig/migrate.hpp"
#include "clientconfig/project.hpp"
#include "support/process.hpp"
#include "temp_roots.hpp"

namespace vd::clientconfig {
namespace {

using testing::modeOf;
using testing::slurp;
using testing::spit;
using testing::TempRoots;

// Every registry name in registry order, as the unsupported-client error lists them.
const char* kAllNames =
    "codex, claude-code, claude-desktop, antigravity, opencode, cursor, vscode, gemini, windsurf, kiro, cline, zed, qwen";

// lookup trims white space, including non-breaking and ideographic spaces, ignores case and
// accepts aliases, all mapping to the canonical registry name.
TEST(Registry, LookupByNameAndAlias) {
  struct Case {
    std::string given;
    std::string want;
  };
  const std::vector<Case> cases = {
      {" Claude ", "claude-code"}, {"copilot", "vscode"}, {"CODE", "vscode"},   {"antigrav", "antigravity"},
      {"open-code", "opencode"},   {"gemini-cli", "gemini"}, {"qwen-code", "qwen"}, {"zed", "zed"},
      {"\u00A0CLAUDE\u3000", "claude-code"},  // Unicode white space around
  };
  for (const auto& c : cases) {
    auto r = lookup(c.given);
    ASSERT_TRUE(r) << c.given;
    EXPECT_EQ((*r)->name, c.want);
  }
  auto bad = lookup("Foo");
  ASSERT_FALSE(bad);
  // An unknown name is quoted as given and followed by the full list of names.
  EXPECT_EQ(bad.error().message(), std::string("unsupported client \"Foo\" (choose ") + kAllNames + ")");
}

TEST(Registry, ScopesAndTheirRefusals) {
  EXPECT_TRUE(parseScope("project"));
  EXPECT_TRUE(parseScope("user"));
  // parseScope is case sensitive and rejects the empty string, always with the same message shape.
  for (const char* bad : {"Project", "global", ""}) {
    auto r = parseScope(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unsupported setup scope \"" + std::string(bad) + "\" (choose project or user)");
  }
  struct Case {
    std::string client;
    Scope scope;
    std::string error;  // "" when supported
  };
  const std::vector<Case> cases = {
      {"windsurf", Scope::Project, "windsurf has no project config; use --scope user"},
      {"cline", Scope::Project, "cline has no project config; use --scope user"},
      {"claude-code", Scope::User, "claude-code has no user config; use --scope project"},
      {"codex", Scope::User, "codex has no user config; use --scope project"},
      {"claude-desktop", Scope::Project, "claude-desktop does not support project-scoped MCP configuration"},
      {"claude-desktop", Scope::User, "claude-desktop does not support user-scoped MCP configuration"},
      {"cursor", Scope::User, ""},
      {"cursor", Scope::Project, ""},
  };
  TempRoots t;
  for (const auto& c : cases) {
    // supports and setup must agree: setup fails with the case's exact message precisely when
    // supports is false.
    EXPECT_EQ(supports(c.client, c.scope), c.error.empty()) << c.client;
    // An empty project directory means the working folder; the later sub test shows TempRoots
    // makes that its project root.
    auto r = clientconfig::setup(c.client, c.scope, "", Options{"vellumdock", {}});
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.client;
    } else {
      ASSERT_FALSE(r) << c.client;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  // A name missing from the registry is supported at no scope.
  EXPECT_FALSE(supports("nope", Scope::Project));
}

// Project scope resolves below the given project root; user scope resolves below the fake home or,
// for one client, the config root. Pairs of client and scope without a config are not in the
// table.
TEST(Registry, PathsOfEveryClientAndScope) {
  TempRoots t;
  struct Case {
    std::string client;
    Scope scope;
    stdfs::path want;
  };
  const std::vector<Case> cases = {
      {"codex", Scope::Project, t.project / ".codex/config.toml"},
      {"claude-code", Scope::Project, t.project / ".mcp.json"},
      {"antigravity", Scope::Project, t.project / ".agents/mcp_config.json"},
      {"opencode", Scope::Project, t.project / "opencode.json"},
      {"cursor", Scope::Project, t.project / ".cursor/mcp.json"},
      {"cursor", Scope::User, t.home / ".cursor/mcp.json"},
      {"vscode", Scope::Project, t.project / ".vscode/mcp.json"},
      {"vscode", Scope::User, t.config / "Code/User/mcp.json"},
      {"gemini", Scope::Project, t.project / ".gemini/settings.json"},
      {"gemini", Scope::User, t.home / ".gemini/settings.json"},
      {"windsurf", Scope::User, t.home / ".codeium/windsurf/mcp_config.json"},
      {"kiro", Scope::Project, t.project / ".kiro/settings/mcp.json"},
      {"kiro", Scope::User, t.home / ".kiro/settings/mcp.json"},
      {"cline", Scope::User, t.home / ".cline/mcp.json"},
      {"zed", Scope::Project, t.project / ".zed/settings.json"},
      {"zed", Scope::User, t.home / ".config/zed/settings.json"},
      {"qwen", Scope::Project, t.project / ".qwen/settings.json"},
      {"qwen", Scope::User, t.home / ".qwen/settings.json"},
  };
  for (const auto& c : cases) {
    auto client = lookup(c.client);
    ASSERT_TRUE(client);
    // configPath takes the project root as an argument, so these paths do not depend on the
    // working folder.
    auto p = configPath(**client, c.scope, t.project);
    ASSERT_TRUE(p) << c.client;
    EXPECT_EQ(*p, c.want) << c.client;
  }
}

// Clients with a known tool limit get a one-line note stating that limit and vellumdock's tool
// count; other clients and unknown names get an empty string.
TEST(Registry, ToolCapNotes) {
  EXPECT_EQ(toolCapNote("cursor"),
            "note: Cursor allows 40 tools across all servers; vellumdock has 99. If tools go missing, turn off unused "
            "ones in its MCP settings.");
  EXPECT_NE(toolCapNote("vscode").find("VS Code allows 128 tools"), std::string::npos);
  EXPECT_NE(toolCapNote("windsurf").find("Windsurf allows 100 tools"), std::string::npos);
  EXPECT_EQ(toolCapNote("claude-code"), "");
  EXPECT_EQ(toolCapNote("unknown"), "");
}

// Each case builds fresh roots inside the loop, so a marker made for one case never leaks into the
// next.
TEST(Registry, DetectionMarkers) {
  struct Case {
    std::string client;
    std::function<void(TempRoots&)> arrange;
    bool want;
  };
  // Some clients count as detected from a folder alone, others only from their settings file, and
  // a client with no config is never detected even when its executable is present.
  const std::vector<Case> cases = {
      {"cursor", [](TempRoots&) {}, false},
      {"cursor", [](TempRoots& t) { stdfs::create_directories(t.project / ".cursor"); }, true},
      {"cursor", [](TempRoots& t) { stdfs::create_directories(t.home / ".cursor"); }, true},
      {"cursor", [](TempRoots& t) { t.addExecutable("cursor"); }, true},
      {"claude-code", [](TempRoots& t) { spit(t.project / ".mcp.json", "{}"); }, true},
      {"vscode", [](TempRoots& t) { stdfs::create_directories(t.home / "Library/Application Support/Code"); }, true},
      {"gemini", [](TempRoots& t) { stdfs::create_directories(t.home / ".gemini"); }, false},
      {"gemini", [](TempRoots& t) { spit(t.home / ".gemini/settings.json", "{}"); }, true},
      {"windsurf", [](TempRoots& t) { stdfs::create_directories(t.project / ".windsurf"); }, false},
      {"claude-desktop", [](TempRoots& t) { t.addExecutable("claude"); }, false},
      {"nope", [](TempRoots& t) { t.addExecutable("nope"); }, false},
  };
  for (const auto& c : cases) {
    TempRoots t;
    c.arrange(t);
    // Detection looks at the project root, the fake home and executables added to the fake PATH.
    EXPECT_EQ(detected(c.client, t.project), c.want) << c.client;
  }
}

// A first setup creates the whole folder chain with mode 0755, the file with 0644, and writes
// exactly what render produces for the same options.
TEST(Setup, WritesNewFilesWithStandardPermissions) {
  TempRoots t;
  auto p = clientconfig::setup("kiro", Scope::Project, "", Options{"vellumdock", {}});
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(*p, t.project / ".kiro/settings/mcp.json");
  EXPECT_EQ(modeOf(*p), 0644u);
  EXPECT_EQ(modeOf(t.project / ".kiro"), 0755u);
  EXPECT_EQ(modeOf(t.project / ".kiro/settings"), 0755u);
  auto want = render("kiro", Options{"vellumdock", {}});
  ASSERT_TRUE(want);
  EXPECT_EQ(slurp(*p), *want);
  // Nothing else is left behind in the folder.
  int entries = 0;
  // Only the config should be in its folder, which shows no temporary file from the atomic write
  // was left behind.
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(p->parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Setup, ProjectDirectoryArgumentIsResolvedAgainstTheWorkingFolder) {
  TempRoots t;
  stdfs::create_directories(t.project / "sub");
  // A relative project directory such as sub is joined to the working folder, here the TempRoots
  // project root.
  auto p = clientconfig::setup("claude-code", Scope::Project, "sub", Options{"vellumdock", {}});
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, t.project / "sub/.mcp.json");
}

// Replacing a file keeps its 0600 mode, and writing through a symlink updates the link's target
// while the link itself stays a link.
TEST(WriteAtomic, ReplacedFilesKeepPermissionsAndLinksAreFollowed) {
  TempRoots t;
  const stdfs::path real = t.project / "real.json";
  spit(real, "{}");
  ::chmod(real.c_str(), 0600);
  ASSERT_TRUE(writeAtomic(real, "{\"a\": 1}\n"));
  EXPECT_EQ(modeOf(real), 0600u);
  EXPECT_EQ(slurp(real), "{\"a\": 1}\n");

  const stdfs::path link = t.project / "link.json";
  stdfs::create_symlink(real, link);
  ASSERT_TRUE(writeAtomic(link, "linked\n"));
  EXPECT_TRUE(stdfs::is_symlink(link));
  EXPECT_EQ(slurp(real), "linked\n");
}

TEST(WriteAtomic, FailureBeforeTheRenameLeavesTheOldFileAndNoTemporary) {
  TempRoots t;
  const stdfs::path target = t.project / ".mcp.json";
  spit(target, "{\"keep\": true}\n");
  // The hook runs before the rename and forces a failure, so the target must keep its old content
  // and the temporary file must be gone.
  setWriteAtomicHookForTesting([](const stdfs::path&) -> Status { return Error("disk full", ErrorKind::Io); });
  Status st = writeAtomic(target, "{}");
  // The hook is cleared before any assertion so a failing check cannot leave it set for later
  // tests.
  setWriteAtomicHookForTesting(nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "disk full");
  EXPECT_EQ(slurp(target), "{\"keep\": true}\n");
  // Temporary files carry the .vellumdock-config- prefix; none may remain in the project.
  for (const auto& e : stdfs::directory_iterator(t.project))
    EXPECT_EQ(e.path().filename().string().find(".vellumdock-config-"), std::string::npos) << e.path();
}

TEST(WriteAtomic, ParentThatIsAFileIsRefused) {
  TempRoots t;
  spit(t.project / "blocker", "x");
  // Creating the parent folder fails because blocker is a regular file, and the message starts
  // with create config directory.
  Status st = writeAtomic(t.project / "blocker/inner.json", "{}");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().rfind("create config directory: ", 0), 0u) << st.error().message();
}

// Runs `write` as an unprivileged user, so that permission bits apply: in a
// child that drops to nobody when the tests run as root, else right here.
// "ok", or the error's message.
std::string asUnprivileged(const std::function<Status()>& write) {
  // A non-root user is already held to permission bits, so the write runs in this process.
  if (::geteuid() != 0) {
    Status st = write();
    return st ? "ok" : st.error().message();
  }
  // Root would pass the permission checks, so the write runs in a child as nobody; value_or yields
  // child failed when no result comes back.
  return vd::testing::runAsNobody([&] {
           Status st = write();
           return st ? std::string("ok") : st.error().message();
         })
      .value_or("child failed");
}

// A file the user made read-only is refused, not replaced by the rename
// (which only needs the folder to be writable).
TEST(WriteAtomic, ReadOnlyFilesAreRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    unsigned mode;
    bool viaLink;
  } cases[] = {{"r--r--r--", 0444, false}, {"r--------", 0400, false}, {"linked r--r--r--", 0444, true}};
  // Each mode lacks the owner write bit; the linked case checks that the message names the link's
  // target, not the link.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoots t;
    const stdfs::path real = t.project / "mcp.json";
    spit(real, "{\"mine\": true}\n");
    ::chmod(real.c_str(), c.mode);
    stdfs::path given = real;
    if (c.viaLink) {
      given = t.project / "link.json";
      stdfs::create_symlink(real, given);
    }
    Status st = writeAtomic(given, "{}\n");
    ASSERT_FALSE(st);
    // The refusal carries the Permission kind, so callers can tell it apart without parsing the
    // message.
    EXPECT_TRUE(st.error().is(ErrorKind::Permission));
    EXPECT_EQ(st.error().message(),
              "config " + real.string() + " is read-only; make it writable to let vellumdock change it");
    EXPECT_EQ(slurp(real), "{\"mine\": true}\n");
    // The mode must be unchanged too, so the refusal leaves the file exactly as the user set it.
    EXPECT_EQ(modeOf(real), c.mode);
    for (const auto& e : stdfs::directory_iterator(t.project))
      EXPECT_EQ(e.path().filename().string().find(".vellumdock-config-"), std::string::npos) << e.path();
  }

  // Through setup, for a Codex file.
  TempRoots t;
  const stdfs::path toml = t.project / ".codex/config.toml";
  spit(toml, "model = \"o3\"\n");
  ::chmod(toml.c_str(), 0444);
  // setup reaches the same check for a TOML config and fails with the same message before changing
  // it.
  auto r = clientconfig::setup("codex", Scope::Project, "", Options{"vellumdock", {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "config " + toml.string() + " is read-only; make it writable to let vellumdock change it");
  EXPECT_EQ(slurp(toml), "model = \"o3\"\n");
}

// Where the operating system refuses, the message names the path concerned.
TEST(WriteAtomic, PermissionErrorsNameThePath) {
  // The roots are opened to 0755 so that nobody can reach the folders below when the test runs as
  // root.
  TempRoots t;
  ::chmod(t.base.c_str(), 0755);
  ::chmod(t.project.c_str(), 0755);
  const stdfs::path locked = t.project / "locked";
  stdfs::create_directories(locked);
  ::chmod(locked.c_str(), 0555);
  const stdfs::path open = t.project / "open";
  stdfs::create_directories(open);
  ::chmod(open.c_str(), 0777);
  spit(open / "theirs.json", "{}\n");  // owned by whoever runs the tests; 0644
  ::chmod((open / "theirs.json").c_str(), 0644);

  struct Case {
    stdfs::path target;
    std::string error;
    bool onlyAsRoot;  // the file must belong to someone else
  } cases[] = {
      {locked / "mcp.json", "create temporary config in " + locked.string() + ": permission denied", false},
      {locked / "sub/mcp.json", "create config directory: " + (locked / "sub").string() + ": permission denied", false},
      {open / "theirs.json",
       "config " + (open / "theirs.json").string() + " is read-only; make it writable to let vellumdock change it", true},
  };
  for (const auto& c : cases) {
    // The third case needs the file to belong to someone other than the writer, which holds only
    // when root created it and nobody writes; run as a normal user, the writer owns it.
    if (c.onlyAsRoot && ::geteuid() != 0) continue;
    EXPECT_EQ(asUnprivileged([&] { return writeAtomic(c.target, "{}\n"); }), c.error) << c.target;
  }
  // Neither the refusals nor the skipped case may have changed the other user's file.
  EXPECT_EQ(slurp(open / "theirs.json"), "{}\n");
  // The failed writes left no temporary file or subfolder inside locked.
  EXPECT_TRUE(stdfs::is_empty(locked));
}

// What we add follows the file's line endings; untouched text stays as it was.
TEST(Setup, KeepsCrlfLineEndings) {
  struct Case {
    const char* client;
    const char* file;  // below the project
    std::string before;
  } cases[] = {
      {"codex", ".codex/config.toml", "model = \"o3\"\r\n\r\n[profiles.fast]\r\nmodel = \"o4-mini\"\r\n"},
      {"codex", ".codex/config.toml",
       "# BEGIN loom-ink managed configuration\r\n[mcp_servers.loom-ink]\r\ncommand = \"loom-ink\"\r\n"
       "# END loom-ink managed configuration\r\n"},
      {"claude-code", ".mcp.json", "{\r\n  // mine\r\n  \"mcpServers\": {\r\n    \"docs\": {\"command\": \"d\"}\r\n  }\r\n}\r\n"},
      {"claude-code", ".mcp.json", "{}\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    TempRoots t;
    spit(t.project / c.file, c.before);
    ASSERT_TRUE(clientconfig::setup(c.client, Scope::Project, "", Options{"vellumdock", {"--port", "21995"}}));
    std::string after = slurp(t.project / c.file);
    EXPECT_NE(after.find("vellumdock"), std::string::npos);
    // Every LF in the result must follow a CR, so both the added entry and the preserved text use
    // CRLF; the cases cover TOML with and without an existing managed block and JSON with a
    // comment and an empty object.
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] == '\n') {
        ASSERT_TRUE(i > 0 && after[i - 1] == '\r') << "bare LF at " << i << " in\n" << after;
      }
    }
  }
}

// Writes through symlinks are allowed only while the final target stays inside the project; a
// folder link, a file link or a dangling link pointing outside is refused with the config path in
// the message.
TEST(ProjectBoundary, LinksLeadingOutsideAreRefused) {
  struct Case {
    std::string name;
    std::function<void(TempRoots&)> arrange;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"plain folder", [](TempRoots&) {}, false},
      {"folder link outside",
       [](TempRoots& t) {
         stdfs::create_directories(t.base / "elsewhere");
         stdfs::create_directory_symlink(t.base / "elsewhere", t.project / ".cursor");
       },
       true},
      {"file link outside",
       [](TempRoots& t) {
         stdfs::create_directories(t.project / ".cursor");
         spit(t.base / "outside.json", "{}");
         stdfs::create_symlink(t.base / "outside.json", t.project / ".cursor/mcp.json");
       },
       true},
      {"dangling link outside",
       [](TempRoots& t) { stdfs::create_directory_symlink(t.base / "not-yet", t.project / ".cursor"); }, true},
      {"link inside the project",
       [](TempRoots& t) {
         stdfs::create_directories(t.project / "shared");
         stdfs::create_directory_symlink(t.project / "shared", t.project / ".cursor");
       },
       false},
  };
  for (const auto& c : cases) {
    TempRoots t;
    c.arrange(t);
    auto r = clientconfig::setup("cursor", Scope::Project, "", Options{"vellumdock", {}});
    if (c.refused) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(),
                (t.project / ".cursor/mcp.json").string() + " links outside the project; refusing to write")
          << c.name;
      // The refusal comes before any write: nothing is created at the outside targets and an
      // existing outside file keeps its content.
      EXPECT_FALSE(stdfs::exists(t.base / "elsewhere/mcp.json")) << c.name;
      EXPECT_FALSE(stdfs::exists(t.base / "not-yet")) << c.name;
      if (stdfs::exists(t.base / "outside.json")) {
        EXPECT_EQ(slurp(t.base / "outside.json"), "{}");
      }
    } else {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message();
    }
  }
}

TEST(InstalledOptions, ReadsTheFirstUsableEntry) {
  struct Case {
    std::string client;
    std::string content;
    std::optional<Installed> want;
    std::string error;
  };
  // A vellumdock entry wins over an entry listed before it, one with an empty command is passed
  // over for the next usable entry, and an empty file or server map yields no entry rather than an
  // error. For the client whose command is an array, the first element is the command and the rest
  // the args, so a plain string there is an error.
  const std::vector<Case> cases = {
      {"cursor", "", std::nullopt, ""},
      {"cursor", "{\"mcpServers\": {}}", std::nullopt, ""},
      {"cursor", "// c\n{\"mcpServers\": {\"loom-ink\": {\"command\": \"li\", \"args\": [\"-a\"]},}}",
       Installed{"li", {"-a"}, "loom-ink"}, ""},
      {"cursor", "{\"mcpServers\": {\"quill-post\": {\"command\": \"qp\"}, \"vellumdock\": {\"command\": \"vd\"}}}",
       Installed{"vd", {}, "vellumdock"}, ""},
      {"cursor", "{\"mcpServers\": {\"vellumdock\": {\"command\": \"\"}, \"loom-ink\": {\"command\": \"li\"}}}",
       Installed{"li", {}, "loom-ink"}, ""},
      {"opencode", "{\"mcp\": {\"vellumdock\": {\"command\": [\"vd\", \"--ip\", \"::1\"]}}}",
       Installed{"vd", {"--ip", "::1"}, "vellumdock"}, ""},
      {"cursor", "{\"mcpServers\": []}", std::nullopt, "parse P: field \"mcpServers\" is not an object"},
      {"cursor", "{\"mcpServers\": {\"vellumdock\": \"vd\"}}", std::nullopt, "parse P: vellumdock entry: "},
      {"cursor", "{\"mcpServers\": {\"vellumdock\": {\"command\": 5}}}", std::nullopt, "parse P: vellumdock entry: "},
      {"opencode", "{\"mcp\": {\"vellumdock\": {\"command\": \"vd\"}}}", std::nullopt, "parse P: vellumdock entry: "},
      {"cursor", "{", std::nullopt, "parse P: "},
      {"codex", "# BEGIN loom-ink managed configuration\n[mcp_servers.loom-ink]\ncommand = \"li\"\nargs = [\"x\"]\n"
                "# END loom-ink managed configuration\n",
       Installed{"li", {"x"}, "loom-ink"}, ""},
      {"codex", "# BEGIN vellumdock managed configuration\n", std::nullopt, "P: vellumdock managed block is incomplete"},
      {"codex", "# BEGIN vellumdock managed configuration\ncommand = nope\n# END vellumdock managed configuration\n",
       std::nullopt, "P: parse managed vellumdock: "},
  };
  for (const auto& c : cases) {
    auto client = lookup(c.client);
    ASSERT_TRUE(client);
    // The TOML client has its own reader for managed blocks; P is the path label that each error
    // message starts with.
    auto r = (*client)->isCodex() ? codexOptions(c.content, "P") : jsonOptions(c.content, **client, "P");
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.content;
      // Only the message prefix is compared, since the parser's own detail follows it.
      EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().message();
      continue;
    }
    ASSERT_TRUE(r) << c.content << ": " << r.error().message();
    // has_value tells an empty config, which is not an error, apart from one with an entry.
    ASSERT_EQ(r->has_value(), c.want.has_value()) << c.content;
    if (c.want) {
      EXPECT_EQ((*r)->command, c.want->command);
      EXPECT_EQ((*r)->args, c.want->args);
      EXPECT_EQ((*r)->name, c.want->name);
    }
  }
}

// renamedCommand points a legacy command at vellumdock only when the replacement exists: beside a
// path the vellumdock sibling with the same extension must be a file, and a bare name must be
// found on the fake PATH. Variants in other case, a bare name with an extension and names that
// merely contain the legacy name stay as they were.
TEST(RenamedCommand, PointsLegacyCommandsAtTheNewExecutable) {
  TempRoots t;
  spit(t.base / "tools/vellumdock.exe", "");
  spit(t.base / "only-old/loom-ink", "");
  t.addExecutable("vellumdock");
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {(t.base / "tools/loom-ink.exe").string(), (t.base / "tools/vellumdock.exe").string()},
      {(t.base / "tools/LOOM-INK.EXE").string(), (t.base / "tools/LOOM-INK.EXE").string()},
      {(t.base / "tools/loom-ink.EXE").string(), (t.base / "tools/loom-ink.EXE").string()},
      {(t.base / "only-old/loom-ink").string(), (t.base / "only-old/loom-ink").string()},
      {"loom-ink", "vellumdock"},
      {"loom-ink.exe", "loom-ink.exe"},
      {"other", "other"},
      {"C:\\tools\\loom-ink-helper.exe", "C:\\tools\\loom-ink-helper.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(renamedCommand(c.in), c.want) << c.in;
}

TEST(RenamedCommand, BareCommandStaysWhenTheNewOneIsNotOnThePath) {
  TempRoots t;
  // Without vellumdock on the fake PATH, the bare legacy name is kept unchanged.
  EXPECT_EQ(renamedCommand("loom-ink"), "loom-ink");
}

// update rewrites each project config that has a vellumdock or legacy entry, renaming a legacy
// entry and keeping its env; a config with only unrelated servers is left alone, and a parse
// failure in one file is reported while the others are still written.
TEST(Update, RefreshesEveryConfiguredClientAndReportsFailuresTogether) {
  TempRoots t;
  spit(t.project / ".mcp.json", "{\"mcpServers\": {\"loom-ink\": {\"command\": \"loom-ink\", \"env\": {\"A\": \"1\"}}}}");
  spit(t.project / ".cursor/mcp.json", "{\"mcpServers\": {\"vellumdock\": {\"command\": \"/x/vd\", \"args\": [\"-v\"]}}}");
  spit(t.project / ".gemini/settings.json", "{\"mcpServers\": [");
  spit(t.project / ".kiro/settings/mcp.json", "{\"mcpServers\": {\"other\": {\"command\": \"o\"}}}");
  t.addExecutable("vellumdock");
  UpdateOutcome out = update(Scope::Project, "");
  // configs lists only the files that were written, and the broken and unrelated ones are absent.
  EXPECT_EQ(out.configs, (std::vector<stdfs::path>{t.project / ".mcp.json", t.project / ".cursor/mcp.json"}));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message().rfind("parse " + (t.project / ".gemini/settings.json").string() + ": ", 0), 0u)
      << out.error->message();
  auto claude = jsonOptions(slurp(t.project / ".mcp.json"), **lookup("claude-code"), "x");
  ASSERT_TRUE(claude && *claude);
  EXPECT_EQ((*claude)->name, "vellumdock");
  // The bare legacy command became vellumdock because addExecutable put vellumdock on the fake
  // PATH.
  EXPECT_EQ((*claude)->command, "vellumdock");
  EXPECT_NE(slurp(t.project / ".mcp.json").find("\"A\": \"1\""), std::string::npos);
  auto cursor = jsonOptions(slurp(t.project / ".cursor/mcp.json"), **lookup("cursor"), "x");
  ASSERT_TRUE(cursor && *cursor);
  // An existing vellumdock entry keeps its own command and args.
  EXPECT_EQ((*cursor)->command, "/x/vd");
  EXPECT_EQ((*cursor)->args, std::vector<std::string>{"-v"});
  EXPECT_EQ(slurp(t.project / ".kiro/settings/mcp.json"), "{\"mcpServers\": {\"other\": {\"command\": \"o\"}}}");
}

// With nothing configured, the error names the scope and the setup command to run; the project
// form also names the folder.
TEST(Update, NothingSetUpNamesTheScope) {
  TempRoots t;
  UpdateOutcome user = update(Scope::User, "");
  ASSERT_TRUE(user.error);
  EXPECT_EQ(user.error->message(),
            "vellumdock is not set up at user scope; run `vellumdock setup <client> --scope user` first");
  UpdateOutcome project = update(Scope::Project, "");
  ASSERT_TRUE(project.error);
  EXPECT_EQ(project.error->message(),
            "vellumdock is not set up in " + t.project.string() + "; run `vellumdock setup <client>` first");
}

// migrateUser touches only user-scope files: legacy entries are renamed and their commands pointed
// at vellumdock where a sibling exists, while already migrated files and project files stay byte
// for byte and no skills are installed.
TEST(MigrateUser, RenamesLegacyUserEntriesOnly) {
  TempRoots t;
  spit(t.base / "tools/vellumdock", "");
  const std::string oldCmd = (t.base / "tools/loom-ink").string();
  // Cursor: only loom-ink, pointing at a folder that now has vellumdock.
  spit(t.home / ".cursor/mcp.json",
       "{\n  \"mcpServers\": {\n    \"loom-ink\": {\n      \"command\": \"" + oldCmd +
           "\",\n      \"env\": {\"K\": \"v\"}\n    }\n  }\n}\n");
  // Gemini: already migrated.
  const std::string gemini = "{\"mcpServers\": {\"vellumdock\": {\"command\": \"vellumdock\"}}}";
  spit(t.home / ".gemini/settings.json", gemini);
  // Windsurf: a bare legacy command with nothing on the path.
  spit(t.home / ".codeium/windsurf/mcp_config.json", "{\"mcpServers\": {\"quill-post\": {\"command\": \"loom-ink\"}}}");
  // A project file with a legacy entry is not touched here.
  const std::string project = "{\"mcpServers\": {\"loom-ink\": {\"command\": \"loom-ink\"}}}";
  spit(t.project / ".mcp.json", project);

  UpdateOutcome out = migrateUser();
  EXPECT_FALSE(out.error) << out.error->message();
  EXPECT_EQ(out.configs, (std::vector<stdfs::path>{t.home / ".cursor/mcp.json",
                                                    t.home / ".codeium/windsurf/mcp_config.json"}));
  // The rewritten file adds type stdio and spreads env across lines, so whole-file equality also
  // pins the JSON layout.
  EXPECT_EQ(slurp(t.home / ".cursor/mcp.json"),
            "{\n  \"mcpServers\": {\n    \"vellumdock\": {\n      \"command\": \"" + (t.base / "tools/vellumdock").string() +
                "\",\n      \"env\": {\n        \"K\": \"v\"\n      },\n      \"type\": \"stdio\"\n    }\n  }\n}\n");
  auto windsurf = jsonOptions(slurp(t.home / ".codeium/windsurf/mcp_config.json"), **lookup("windsurf"), "x");
  ASSERT_TRUE(windsurf && *windsurf);
  EXPECT_EQ((*windsurf)->name, "vellumdock");
  // No vellumdock is on the fake PATH here, so the bare command is kept while the entry name still
  // changes.
  EXPECT_EQ((*windsurf)->command, "loom-ink");
  EXPECT_EQ(slurp(t.home / ".gemini/settings.json"), gemini);
  EXPECT_EQ(slurp(t.project / ".mcp.json"), project);
  EXPECT_TRUE(out.skills.empty());
}

// A parse failure in one file becomes the outcome's error, while the remaining user files are
// still migrated and listed.
TEST(MigrateUser, OneBrokenFileDoesNotStopTheOthers) {
  TempRoots t;
  spit(t.home / ".cursor/mcp.json", "{ broken");
  spit(t.home / ".qwen/settings.json", "{\"mcpServers\": {\"loom-ink\": {\"command\": \"loom-ink\"}}}");
  UpdateOutcome out = migrateUser();
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message().rfind("parse " + (t.home / ".cursor/mcp.json").string(), 0), 0u);
  EXPECT_EQ(out.configs, std::vector<stdfs::path>{t.home / ".qwen/settings.json"});
}

}  // namespace
}  // namespace vd::clientconfig
