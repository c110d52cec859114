// The command setup writes into the clients' configurations, resolved against
// a fake search path, running executable and working folder.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli/root_command.hpp"
#include "cli/setup_command.hpp"
#include "clientconfig/clients.hpp"

namespace vd::cli {
namespace {

namespace stdfs = std::filesystem;

// Table-driven: each case gives resolveClientCommand a flag, a fake PATH set, an optional known
// executable and a working folder, then checks the command written and the stderr note. A bare
// name, or a blank flag that falls back to the default name, is kept when the fake PATH finds it;
// otherwise it becomes the known executable and a note is added. A relative flag is joined to cwd
// and normalised, so ../bin/vellumdock from /work/repo gives /work/bin/vellumdock. An absolute
// flag is kept exactly as given, even with dot-dot in it.
TEST(ResolveClientCommand, BareNamesRelativeAndAbsolutePaths) {
  const stdfs::path exe = "/home/ada/src/vellumdock/build/release/vellumdock";
  struct Case {
    std::string what;
    std::string flag;
    std::set<std::string> onPath;
    std::optional<stdfs::path> executable;
    stdfs::path cwd;
    std::string command;
    std::string note;
  };
  // clang-format off
  const Case cases[] = {
      {"name on PATH", "", {"vellumdock"}, exe, "/work", "vellumdock", ""},
      {"name not on PATH", "", {}, exe, "/work", exe.string(),
       "vellumdock is not on PATH; clients will start " + exe.string()},
      {"name not on PATH, executable unknown", "", {}, std::nullopt, "/work", "vellumdock",
       "vellumdock is not on PATH; clients may not find it"},
      {"blank flag falls back to the name", " \t ", {"vellumdock"}, exe, "/work", "vellumdock", ""},
      {"blank flag, name not on PATH", "  ", {}, exe, "/work", exe.string(),
       "vellumdock is not on PATH; clients will start " + exe.string()},
      {"bare flag on PATH", "vd-wrapper", {"vd-wrapper"}, exe, "/work", "vd-wrapper", ""},
      {"bare flag not on PATH", "vd-wrapper", {"vellumdock"}, exe, "/work", exe.string(),
       "vd-wrapper is not on PATH; clients will start " + exe.string()},
      {"relative flag", "./build/release/vellumdock", {}, exe, "/work/repo", "/work/repo/build/release/vellumdock", ""},
      {"relative flag with dot-dot", "../bin/vellumdock", {}, exe, "/work/repo", "/work/bin/vellumdock", ""},
      {"relative flag is never looked up", "bin/vellumdock", {"bin/vellumdock"}, exe, "/w", "/w/bin/vellumdock", ""},
      {"absolute flag kept", "/opt/vd/vellumdock", {}, exe, "/work", "/opt/vd/vellumdock", ""},
      {"absolute flag kept untouched", "/opt/vd/../vd/vellumdock", {}, std::nullopt, "", "/opt/vd/../vd/vellumdock",
       ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The fake lookup returns /usr/bin/<name> for names listed in onPath and an empty path
    // otherwise, and the cases show an empty path is treated as not found.
    CommandSeams seams{[&](std::string_view name) {
                         return c.onPath.count(std::string(name)) ? stdfs::path("/usr/bin") / name : stdfs::path();
                       },
                       c.executable, c.cwd};
    // The blank-flag cases show that the second argument is the name used when the flag holds only
    // white space.
    auto r = resolveClientCommand(c.flag, "vellumdock", seams);
    // The error message is printed only when the assertion fails, so a refused case shows its
    // reason next to its label.
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
    EXPECT_EQ(r->command, c.command) << c.what;
    EXPECT_EQ(r->note, c.note) << c.what;
  }
}

// Without a working folder a relative flag cannot be made absolute, so it is refused, while a bare
// name not on PATH still resolves to the known executable.
TEST(ResolveClientCommand, RelativePathWithoutWorkingFolderIsRefused) {
  CommandSeams seams{[](std::string_view) { return stdfs::path(); }, stdfs::path("/x/vellumdock"), {}};
  auto r = resolveClientCommand("build/vellumdock", "vellumdock", seams);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "make --command \"build/vellumdock\" absolute: the working folder is gone");
  // A bare name needs no working folder.
  auto bare = resolveClientCommand("", "vellumdock", seams);
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->command, "/x/vellumdock");
}

// The help lists exactly the clients setup can configure at some scope, each
// of them accepted by the registry lookup, in registry order.
TEST(SetupHelp, ListsTheConfigurableClients) {
  std::string help = setupClientHelp();
  EXPECT_EQ(help.rfind("Clients (one per call, or --all):\n", 0), 0u) << help;
  size_t at = 0;
  for (const auto& c : clientconfig::registry()) {
    // A client counts as configurable when it has a project config or a user config; only those
    // may appear in the help.
    bool configurable = !c.project.empty() || static_cast<bool>(c.user);
    // Matching a newline, two spaces, the name and a space finds a whole list entry, so one name
    // that is a prefix of another cannot match by accident.
    size_t found = help.find("\n  " + c.name + " ");
    EXPECT_EQ(found != std::string::npos, configurable) << c.name;
    if (!configurable) continue;
    // Each entry must appear after the one found before it, which keeps the listing in registry
    // order.
    EXPECT_GT(found, at) << c.name << " out of registry order";
    at = found;
    EXPECT_TRUE(clientconfig::lookup(c.name).ok()) << c.name;
  }
  // A client with no config at either scope must not appear anywhere in the text.
  EXPECT_EQ(help.find("claude-desktop"), std::string::npos);
}

// The texts of `setup --help` that users and completion scripts rely on, and a
// usage line that takes one client.
TEST(SetupHelp, UsageTakesOneClient) {
  std::ostringstream out, err;
  auto root = newRootCommand(out, err);
  // The help text is written to out, which the checks below search.
  ASSERT_TRUE(root->execute(Context::background(), {"setup", "--help"}));
  std::string help = out.str();
  for (const std::string& text :
       {std::string("Configure Vellumdock in an AI coding client"), std::string("Usage: setup [OPTIONS] [client]\n"),
        std::string("configure every detected AI coding client"), std::string("configuration scope (project or user)"),
        std::string("vellumdock executable path clients should use"), setupClientHelp()})
    EXPECT_NE(help.find(text), std::string::npos) << text << "\nin:\n" << help;
  // The usage line must take a single client argument, not a repeated one.
  EXPECT_EQ(help.find("client..."), std::string::npos) << help;
}

}  // namespace
}  // namespace vd::cli
