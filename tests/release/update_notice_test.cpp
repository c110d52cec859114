/*
 * Tests UpdateNotice, a middleware around a tool handler that may append one extra text item to a
 * successful result. The harness supplies the CLI version, a file lister whose answer it controls,
 * the legacy flag and a latest-version source. fetch runs before the first call in each test.
 * Error results pass through with one item, and once a notice has been attached, later calls
 * return one item.
 */
#include "release/update_notice.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vd::release {
namespace {

using bridge::FileInfo;

FileInfo withPlugin(std::string version) { return FileInfo{"f1", "A", std::move(version), "t"}; }

// The lambdas capture this, so a Harness must stay where it was built; tests change files,
// listFails, latest and nextFails between calls.
struct Harness {
  std::vector<FileInfo> files;
  bool listFails = false;
  Result<std::string> latest = std::string("1.10.0");
  UpdateNotice notice;
  mcp::ToolHandler handler;
  bool nextFails = false;

  Harness(std::string version, bool legacy = false)
      : notice(
            std::move(version),
            [this](const ContextPtr&) -> Result<std::vector<FileInfo>> {
              if (listFails) return Error("list files: leader returned 500");
              return files;
            },
            "vellumdock", legacy, [this](const ContextPtr&) { return latest; }) {
    handler = notice.Middleware([this](const ContextPtr&, const mcp::ToolRequest&) {
      return nextFails ? mcp::ToolResult::error("boom") : mcp::ToolResult::text("ok");
    });
  }
  mcp::ToolResult call() { return handler(Context::background(), mcp::ToolRequest{}); }
};

class UpdateNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VELLUMDOCK_NO_UPDATE_CHECK");
    unsetenv("LOOMINK_NO_UPDATE_CHECK");
  }
};

TEST_F(UpdateNoticeTest, OnceOnFirstSuccessfulResult) {
  Harness h("1.9.0");
  // CLI 1.9.0 and plugin 1.8.2 are both below latest 1.10.0, so a notice is due.
  h.files = {withPlugin("1.8.2")};
  h.notice.fetch(Context::background());
  h.nextFails = true;
  // A failed call does not use up the notice: the next success carries it, and the call after that
  // does not.
  EXPECT_EQ(h.call().content.size(), 1u);  // error results never get it
  h.nextFails = false;
  auto r = h.call();
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_EQ(r.content[1].text,
            "Vellumdock update available: CLI 1.9.0, plugin 1.8.2, latest 1.10.0. Tell the user to run "
            "vellumdock upgrade, then restart the Vellumdock plugin and this AI client.");
  EXPECT_EQ(h.call().content.size(), 1u);
}

TEST_F(UpdateNoticeTest, Cases) {
  struct Case {
    const char* name;
    std::string version;
    std::string latest;
    std::vector<FileInfo> files;
    bool legacy;
    std::string first;   // text appended to the first call, "" for none
    bool laterChecks;    // whether a later call can still attach something
  } cases[] = {
      {"unknown plugin version", "1.10.0", "1.10.0", {withPlugin("")}, false,
       "Vellumdock update available: older plugin, latest 1.10.0. Tell the user to run vellumdock upgrade, then "
       "restart the Vellumdock plugin and this AI client.",
       false},
      {"all current, one file", "1.10.0", "1.10.0", {withPlugin("1.10.0")}, false, "", false},
      {"all current, no file", "1.10.0", "1.10.0", {}, false, "", true},
      {"dev plugin is current", "1.10.0", "1.10.0", {withPlugin("dev")}, false, "", false},
      {"legacy", "1.10.0", "1.10.0", {}, true,
       "Loom Ink is now Vellumdock. Tell the user to run vellumdock upgrade once to finish the move: it moves the "
       "Figma plugin folder (Figma needs one re-import) and renames this server in their AI client configs.",
       false},
  };
  for (const auto& c : cases) {
    Harness h(c.version, c.legacy);
    h.files = c.files;
    h.latest = c.latest;
    h.notice.fetch(Context::background());
    auto r = h.call();
    EXPECT_EQ(r.content.size(), c.first.empty() ? 1u : 2u) << c.name;
    if (!c.first.empty() && r.content.size() == 2) EXPECT_EQ(r.content[1].text, c.first) << c.name;
    // A plugin that connects later is compared only while undecided.
    h.files = {withPlugin("1.0.0")};
    EXPECT_EQ(h.call().content.size(), c.laterChecks ? 2u : 1u) << c.name;
  }
}

// No notice appears when latest cannot be fetched, when the opt-out variable is set, or for a dev
// CLI, even with legacy set.
TEST_F(UpdateNoticeTest, NoNoticeWithoutLatest) {
  Harness failed("1.9.0", true);
  failed.latest = Error("GET x: 404 Not Found");
  failed.notice.fetch(Context::background());
  EXPECT_EQ(failed.call().content.size(), 1u);

  setenv("VELLUMDOCK_NO_UPDATE_CHECK", "yes", 1);
  Harness off("1.9.0", true);
  off.notice.fetch(Context::background());
  EXPECT_EQ(off.call().content.size(), 1u);
  unsetenv("VELLUMDOCK_NO_UPDATE_CHECK");

  Harness dev("dev", true);
  dev.notice.fetch(Context::background());
  EXPECT_EQ(dev.call().content.size(), 1u);
}

}  // namespace
}  // namespace vd::release
