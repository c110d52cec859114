// Rendering and merging the server entry into existing configuration files:
// before/after fixtures written through Setup, and the refusals.
#include <gtest/gtest.h>

#include "clientconfig/clientconfig.hpp"
#include "clientconfig/jsonc.hpp"
#include "clientconfig/merge.hpp"
#include "temp_roots.hpp"
#include "util/text.hpp"

namespace vd::clientconfig {
namespace {

using testing::slurp;
using testing::spit;
using testing::TempRoots;

stdfs::path fixture(const std::string& name) {
  // Resolves fixture names under the source tree, not the working directory, so the tests run from
  // any build folder.
  return stdfs::path(VD_SOURCE_DIR) / "tests/clientconfig/fixtures" / name;
}

struct FixtureCase {
  std::string base;    // fixtures/<base>.before.<ext> and .after.<ext>
  std::string ext;
  // A client name as passed to lookup and setup.
  std::string client;
  Scope scope;
  // Extra command-line arguments placed after the command in Options.
  std::vector<std::string> args;
};

// For each case the before fixture is written to the client's configuration path for the scope
// inside a fresh temporary root; setup must report that same path and leave text equal byte for
// byte to the after fixture.
TEST(MergeFixtures, SetupTurnsEachBeforeIntoItsAfter) {
  const std::vector<FixtureCase> cases = {
      {"claude_empty_object", "json", "claude-code", Scope::Project, {}},
      {"claude_comment_only", "json", "claude-code", Scope::Project, {}},
      {"cursor_legacy_only", "json", "cursor", Scope::User, {}},
      {"claude_legacy_and_other", "json", "claude-code", Scope::Project, {}},
      {"claude_user_env", "json", "claude-code", Scope::Project, {}},
      {"cline_other", "json", "cline", Scope::User, {}},
      {"opencode_existing", "json", "opencode", Scope::Project, {"--ip", "127.0.0.1"}},
      // A new entry is indented JSON whatever the file's layout; the rest of
      // the text is left as it was.
      {"claude_one_line", "json", "claude-code", Scope::Project, {"--port", "21995"}},
      {"claude_one_line_comments", "json", "claude-code", Scope::Project, {}},
      {"cline_container_on_one_line", "json", "cline", Scope::User, {}},
      {"cursor_one_line_legacy", "json", "cursor", Scope::User, {}},
      {"codex_legacy_only", "toml", "codex", Scope::Project, {}},
      {"codex_both_blocks", "toml", "codex", Scope::Project, {}},
      {"codex_append", "toml", "codex", Scope::Project, {"--port", "21995"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // A new TempRoots per case keeps one case's written file from being seen by the next.
    TempRoots t;
    auto client = lookup(c.client);
    ASSERT_TRUE(client);
    auto target = configPath(**client, c.scope, t.project);
    ASSERT_TRUE(target);
    spit(*target, slurp(fixture(c.base + ".before." + c.ext)));
    auto written = clientconfig::setup(c.client, c.scope, "", Options{"vellumdock", c.args});
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, *target);
    EXPECT_EQ(slurp(*target), slurp(fixture(c.base + ".after." + c.ext)));
    // A second run finds its own entry and changes nothing.
    ASSERT_TRUE(clientconfig::setup(c.client, c.scope, "", Options{"vellumdock", c.args}));
    EXPECT_EQ(slurp(*target), slurp(fixture(c.base + ".after." + c.ext)));
  }
}

// Each client gets its own container key and field set: the TOML dialect writes a table with args
// only when given, some JSON dialects always write an empty args, and one folds the arguments into
// a command array; JSON output is indented with sorted keys and a final newline.
TEST(Render, EachDialectOfTheServerEntry) {
  struct Case {
    std::string client;
    std::vector<std::string> args;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"codex", {}, "[mcp_servers.vellumdock]\ncommand = \"vellumdock\"\n"},
      {"codex", {"--port", "21995"}, "[mcp_servers.vellumdock]\ncommand = \"vellumdock\"\nargs = [\"--port\", \"21995\"]\n"},
      {"claude-code", {}, "{\n  \"mcpServers\": {\n    \"vellumdock\": {\n      \"command\": \"vellumdock\",\n      \"type\": \"stdio\"\n    }\n  }\n}\n"},
      {"windsurf", {}, "{\n  \"mcpServers\": {\n    \"vellumdock\": {\n      \"command\": \"vellumdock\"\n    }\n  }\n}\n"},
      {"cline", {}, "{\n  \"mcpServers\": {\n    \"vellumdock\": {\n      \"args\": [],\n      \"command\": \"vellumdock\",\n      \"disabled\": false\n    }\n  }\n}\n"},
      {"zed", {}, "{\n  \"context_servers\": {\n    \"vellumdock\": {\n      \"args\": [],\n      \"command\": \"vellumdock\",\n      \"env\": {}\n    }\n  }\n}\n"},
      {"vscode", {"-v"}, "{\n  \"servers\": {\n    \"vellumdock\": {\n      \"args\": [\n        \"-v\"\n      ],\n      \"command\": \"vellumdock\",\n      \"type\": \"stdio\"\n    }\n  }\n}\n"},
      {"opencode", {"--ip", "::1"}, "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"mcp\": {\n    \"vellumdock\": {\n      \"command\": [\n        \"vellumdock\",\n        \"--ip\",\n        \"::1\"\n      ],\n      \"enabled\": true,\n      \"type\": \"local\"\n    }\n  }\n}\n"},
  };
  for (const auto& c : cases) {
    auto got = render(c.client, Options{"vellumdock", c.args});
    ASSERT_TRUE(got) << c.client;
    EXPECT_EQ(*got, c.want) << c.client;
  }
}

TEST(Render, QuotesCommandsThatNeedEscapes) {
  // Backslashes and double quotes in the command are escaped inside the TOML basic string.
  auto got = render("codex", Options{"C:\\Program Files\\vd \"x\".exe", {}});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "[mcp_servers.vellumdock]\ncommand = \"C:\\\\Program Files\\\\vd \\\"x\\\".exe\"\n");
  // A command that is empty or only spaces is refused with a fixed message before anything is
  // rendered.
  for (const char* blank : {"", "   "}) {
    auto r = render("cursor", Options{blank, {}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "server command is required");
  }
}

// The new command replaces the old and old args are dropped, while other user fields such as env,
// disabled and a user-set type are kept, the user's type overriding the entry's; an existing value
// that is not an object yields the entry unchanged.
TEST(KeepUserFields, KeepsSettingsAndReplacesTheCommandLine) {
  Json entry = {{"command", "vellumdock"}, {"type", "stdio"}};
  struct Case {
    Json existing;
    Json want;
  };
  const std::vector<Case> cases = {
      {Json{{"command", "old"}, {"args", {"-x"}}, {"env", {{"A", "1"}}}},
       Json{{"command", "vellumdock"}, {"env", {{"A", "1"}}}, {"type", "stdio"}}},
      {Json{{"command", "old"}, {"type", "sse"}, {"disabled", true}},
       Json{{"command", "vellumdock"}, {"type", "sse"}, {"disabled", true}}},
      {Json("not an object"), entry},
      {Json::array(), entry},
  };
  for (const auto& c : cases) EXPECT_EQ(keepUserFields(c.existing, entry), c.want) << c.existing;
  Json withArgs = {{"command", "vellumdock"}, {"args", Json::array()}};
  // When the new entry carries args, they replace the user's: here "a" is dropped, the empty array
  // kept, and the unrelated field x survives.
  EXPECT_EQ(keepUserFields(Json{{"args", {"a"}}, {"x", 1}}, withArgs),
            (Json{{"command", "vellumdock"}, {"args", Json::array()}, {"x", 1}}));
}

// A refusal must begin with the parse prefix naming the client and path, contain the cause, end
// with the rendered snippet to add by hand, and leave the file byte for byte as it was.
TEST(MergeJsonc, RefusesFilesItCannotEditAndLeavesThemUntouched) {
  struct Case {
    std::string existing;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"[1, 2]", "top level is not an object"},
      {"{\"mcpServers\": []}", "field \"mcpServers\" is not an object"},
      {"{\"mcpServers\": {\"a\": 1}", "line 1, column 24: expected ',' or '}'"},
      {"{ mcpServers: {} }", "member name in double quotes"},
  };
  for (const auto& c : cases) {
    TempRoots t;
    const stdfs::path target = t.project / ".mcp.json";
    spit(target, c.existing);
    auto r = clientconfig::setup("claude-code", Scope::Project, "", Options{"vellumdock", {}});
    ASSERT_FALSE(r) << c.existing;
    const std::string& msg = r.error().message();
    // rfind with a start position of 0 matches only at the beginning, which makes it a starts-with
    // check.
    EXPECT_EQ(msg.rfind("parse claude-code config " + target.string() + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.cause), std::string::npos) << msg;
    auto snippet = render("claude-code", Options{"vellumdock", {}});
    ASSERT_TRUE(snippet);
    EXPECT_TRUE(text::endsWith(msg, "; add this entry by hand:\n" + *snippet)) << msg;
    EXPECT_EQ(slurp(target), c.existing);
  }
}

// A container holding only a legacy entry plus a comment is not replaced wholesale: the member is
// renamed in place, the comment above it stays, and the user's env is carried over but rewritten
// in indented form.
TEST(MergeJsonc, AllLegacyContainerWithCommentsIsEditedMemberByMember) {
  const std::string existing =
      "{\n  \"mcpServers\": {\n    // old name, same tool\n    \"loom-ink\": {\n      \"command\": \"loom-ink\",\n"
      "      \"env\": {\"A\": \"1\"}\n    }\n  }\n}\n";
  Json entry = {{"command", "vellumdock"}};
  auto out = mergeJSONC(existing, "unused", "mcpServers", entry);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out,
            "{\n  \"mcpServers\": {\n    // old name, same tool\n    \"vellumdock\": {\n      \"command\": \"vellumdock\",\n"
            "      \"env\": {\n        \"A\": \"1\"\n      }\n    }\n  }\n}\n");
}

TEST(MergeJsonc, BlankOrEmptyFilesBecomeTheSnippet) {
  // Empty text, white space only, and empty objects without comments all yield the snippet
  // unchanged.
  for (const char* existing : {"", "  \n", "{}", " { } \n"}) {
    auto out = mergeJSONC(existing, "SNIPPET", "mcpServers", Json{{"command", "x"}});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "SNIPPET") << existing;
  }
}

TEST(MergeCodex, RefusesIncompleteBlocksAndHandWrittenTables) {
  struct Case {
    std::string name;
    std::string existing;
    std::string want;  // the error with the path "P"
  };
  // Begin and end markers must both appear, in that order, for the current and legacy block names;
  // a hand-written table for a reserved name, whether quoted, a sub-table or a dotted key under
  // the servers table, is refused with its line number after the path.
  const std::vector<Case> cases = {
      {"begin without end", "# BEGIN vellumdock managed configuration\n[mcp_servers.vellumdock]\n",
       "P: existing Codex vellumdock managed block is incomplete"},
      {"end before begin",
       "# END vellumdock managed configuration\n# BEGIN vellumdock managed configuration\n",
       "P: existing Codex vellumdock managed block is incomplete"},
      {"legacy end without begin", "x = 1\n# END loom-ink managed configuration\n",
       "P: existing Codex loom-ink managed block is incomplete"},
      {"hand-written table", "model = \"o3\"\n\n[mcp_servers.vellumdock]\ncommand = \"vd\"\n",
       "P:3: existing un-managed [mcp_servers.vellumdock] section found; remove it before running setup"},
      {"hand-written legacy table, quoted", "[mcp_servers.\"loom-ink\"]\ncommand = \"li\"\n",
       "P:1: existing un-managed [mcp_servers.\"loom-ink\"] section found; remove it before running setup"},
      {"hand-written sub-table", "[mcp_servers.quill-post.env]\nA = \"1\"\n",
       "P:1: existing un-managed [mcp_servers.quill-post.env] section found; remove it before running setup"},
      {"dotted key under mcp_servers", "[mcp_servers]\nvellumdock.command = \"vd\"\n",
       "P:2: existing un-managed vellumdock.command = \"vd\" section found; remove it before running setup"},
  };
  for (const auto& c : cases) {
    auto r = mergeCodex(c.existing, "[mcp_servers.vellumdock]\ncommand = \"vellumdock\"\n", "P");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.want) << c.name;
  }
}

TEST(MergeCodex, IgnoresLookalikesInStringsAndOtherTables) {
  // A table header inside a multi-line string and a table whose name only begins with the server's
  // name must not count as hand-written entries.
  const std::string existing =
      "notes = \"\"\"\n[mcp_servers.vellumdock]\n\"\"\"\n[mcp_servers.vellumdock-dev]\ncommand = \"x\"\n";
  auto r = mergeCodex(existing, "[mcp_servers.vellumdock]\ncommand = \"vellumdock\"\n", "P");
  ASSERT_TRUE(r) << r.error().message();
  // The existing text, less its final newline, must remain the prefix of the merged result.
  EXPECT_TRUE(text::startsWith(*r, existing.substr(0, existing.size() - 1)));
}

TEST(MergeCodex, IncompleteBlockLeavesTheFileUntouched) {
  TempRoots t;
  const stdfs::path target = t.project / ".codex/config.toml";
  const std::string existing = "# BEGIN vellumdock managed configuration\ncommand = \"x\"\n";
  spit(target, existing);
  auto r = clientconfig::setup("codex", Scope::Project, "", Options{"vellumdock", {}});
  ASSERT_FALSE(r);
  // Through setup the message names the real target path, and the file keeps its incomplete block
  // untouched.
  EXPECT_EQ(r.error().message(), target.string() + ": existing Codex vellumdock managed block is incomplete");
  EXPECT_EQ(slurp(target), existing);
}

TEST(MergeCodex, AddsWithTheFilesLineEndings) {
  const std::string snippet = "[mcp_servers.vellumdock]\ncommand = \"vellumdock\"\n";
  const std::string lfBlock =
      "# BEGIN vellumdock managed configuration\n[mcp_servers.vellumdock]\ncommand = \"vellumdock\"\n"
      "# END vellumdock managed configuration";
  const std::string crlfBlock =
      "# BEGIN vellumdock managed configuration\r\n[mcp_servers.vellumdock]\r\ncommand = \"vellumdock\"\r\n"
      "# END vellumdock managed configuration";
  struct Case {
    std::string name, existing, want;
  } cases[] = {
      {"CRLF, appended", "model = \"o3\"\r\n", "model = \"o3\"\r\n\r\n" + crlfBlock + "\r\n"},
      {"CRLF, trailing blank lines", "a = 1\r\n\r\n\r\n", "a = 1\r\n\r\n" + crlfBlock + "\r\n"},
      {"CRLF, legacy block replaced in place",
       "a = 1\r\n# BEGIN loom-ink managed configuration\r\ncommand = \"li\"\r\n# END loom-ink managed configuration\r\n"
       "b = 2\r\n",
       "a = 1\r\n" + crlfBlock + "\r\nb = 2\r\n"},
      {"CRLF, own block replaced",
       "# BEGIN vellumdock managed configuration\r\n[mcp_servers.vellumdock]\r\ncommand = \"old\"\r\n"
       "# END vellumdock managed configuration\r\n",
       crlfBlock + "\r\n"},
      {"LF", "model = \"o3\"\n", "model = \"o3\"\n\n" + lfBlock + "\n"},
      {"first line decides", "a = 1\r\nb = 2\n", "a = 1\r\nb = 2\r\n\r\n" + crlfBlock + "\r\n"},
      {"empty", "", lfBlock + "\n"},
  };
  for (const auto& c : cases) {
    auto r = mergeCodex(c.existing, snippet, "P");
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.name;
  }
}

// A file that is not TOML is never appended to, and an edit that would make
// it invalid is never written.
TEST(MergeCodex, RefusesInvalidTomlBeforeAndAfterTheEdit) {
  const std::string snippet = "[mcp_servers.vellumdock]\ncommand = \"vellumdock\"\n";
  const std::string byHand = "; add this entry by hand:\n" + snippet;
  struct Case {
    std::string name, existing;
    // Invalid existing text fails with the parse prefix and its line; valid text that would
    // collide with the new table, as an inline or plain mcp_servers value does, fails with the
    // would-make-invalid message instead.
    std::string prefix;  // the message begins so and ends with byHand
  } cases[] = {
      {"missing value", "model = \"o3\"\nbroken =\n", "parse codex config P: line 2, column "},
      {"unterminated string", "name = \"half\n", "parse codex config P: line 1, column "},
      {"table defined twice", "[a]\nx = 1\n[a]\ny = 2\n", "parse codex config P: line 3, column "},
      {"not UTF-8", "# caf\xe9\n", "parse codex config P: line 1, column "},
      {"invalid and an incomplete block", "# BEGIN vellumdock managed configuration\nx = = 1\n",
       "parse codex config P: line 2, column "},
      {"servers as an inline table", "mcp_servers = { docs = { command = \"d\" } }\n",
       "P: adding the vellumdock block would make the file invalid TOML (line "},
      {"servers as a plain value", "mcp_servers = \"none\"\n",
       "P: adding the vellumdock block would make the file invalid TOML (line "},
  };
  for (const auto& c : cases) {
    auto r = mergeCodex(c.existing, snippet, "P");
    ASSERT_FALSE(r) << c.name;
    const std::string& m = r.error().message();
    EXPECT_TRUE(text::startsWith(m, c.prefix)) << c.name << ": " << m;
    // The size guard keeps compare from being called with a start position past the end of a
    // shorter message, which would throw.
    EXPECT_TRUE(m.size() >= byHand.size() && m.compare(m.size() - byHand.size(), byHand.size(), byHand) == 0)
        << c.name << ": " << m;
  }

  // Through setup: the path is named and the file left as it was.
  TempRoots t;
  const stdfs::path target = t.project / ".codex/config.toml";
  spit(target, "model = \"o3\"\nbroken =\n");
  auto r = clientconfig::setup("codex", Scope::Project, "", Options{"vellumdock", {}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(text::startsWith(r.error().message(), "parse codex config " + target.string() + ": line 2"))
      << r.error().message();
  // The refused setup must leave the broken file exactly as it was.
  EXPECT_EQ(slurp(target), "model = \"o3\"\nbroken =\n");
}

TEST(ManagedBlockRange, FindsWholeMarkerLines) {
  const std::string text = "a\n# B\nx\n# E\nb\n";
  // Success holds an optional pair of offsets; the range starts at the begin marker and ends just
  // after the end marker, excluding the newline that follows it.
  auto r = managedBlockRange(text, "# B", "# E");
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  EXPECT_EQ(text.substr((*r)->first, (*r)->second - (*r)->first), "# B\nx\n# E");
  // Text with neither marker still succeeds, but with an empty optional.
  auto none = managedBlockRange("nothing", "# B", "# E");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace vd::clientconfig
