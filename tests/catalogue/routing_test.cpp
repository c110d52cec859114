// File tools and the routing wrapper against a fake plugin link.
#include <gtest/gtest.h>

#include "catalogue/register.hpp"
#include "coord/files.hpp"
#include "coord/node.hpp"
#include "mcp/schema.hpp"
#include "mcp/server.hpp"
#include "support/fake_plugin_link.hpp"
#include "tools/framework.hpp"
#include "tools/routing.hpp"

namespace vd::tools {
namespace {

using bridge::FileInfo;

// Builds a FileInfo whose plugin version and connection time are fixed, so cases differ only by id
// and name, and the expected list_files JSON can spell out the other two fields.
FileInfo file(std::string id, std::string name) {
  return FileInfo{std::move(id), std::move(name), "1.0.0", "2026-12-15T10:00:00.000000+00:00"};
}

// Fixture with a node on the fake link, a one-argument "probe" tool and the file tools; routeFiles
// runs after all of them are added, and the schema test shows that probe, not the file tools,
// gains a fileId.
class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers like a leader: routes by fileId the way the bridge does.
    link->answerFiles([this]() -> Result<std::vector<FileInfo>> {
      if (legacy) return Error(coord::kErrLegacyLeader);
      return files;
    });
    // Each other request is answered with the fileId it was sent with; with no files it fails the
    // way a leader with no plugin does, which is the error text the table expects.
    link->answerOthers([this](const vd::testing::SentRequest& r) -> Result<Json> {
      if (files.empty()) return Error("plugin not connected");
      return vd::testing::FakePluginLink::data(Json{{"file", r.fileId}});
    });
    node.setLinkForTesting(link);
    mcp::Tool probe;
    probe.name = "probe";
    probe.description = "sends one request";
    probe.inputSchema = mcp::objectSchema({{"x", mcp::Prop::string("x").required()}});
    // Keeps the arguments the handler really receives, so cases can check that the routing wrapper
    // stripped fileId; the handler sends one request, so a successful call leaves exactly one
    // entry in sentTo().
    probe.handler = [this](const ContextPtr& ctx, const mcp::ToolRequest& req) {
      seenArgs = req.arguments;
      return renderResponse(node.send(ctx, "probe", {}, Json::object()));
    };
    server.addTool(probe);
    registerFileTools(server, node);
    routeFiles(server, node);
  }

  mcp::ToolResult call(const std::string& tool, Json args) {
    mcp::ToolRequest req;
    req.name = tool;
    req.arguments = std::move(args);
    return server.callTool(Context::background(), req);
  }

  // Which file each request went to.
  std::vector<std::string> sentTo() const {
    std::vector<std::string> ids;
    for (const auto& r : link->sent()) ids.push_back(r.fileId);
    return ids;
  }

  std::vector<FileInfo> files;
  bool legacy = false;
  std::shared_ptr<vd::testing::FakePluginLink> link = std::make_shared<vd::testing::FakePluginLink>();
  coord::Node node{"127.0.0.1", 1, "1.9.0"};
  mcp::Server server{"vellumdock", "1.9.0"};
  Json seenArgs;
};

// Only probe gets a fileId property, and its required list stays ["x"], so fileId is optional in
// the schema.
TEST_F(Routing, FileIdAddedToEveryToolButFileTools) {
  for (const auto& t : server.tools()) {
    bool hasFileId = t.inputSchema["properties"].contains("fileId");
    EXPECT_EQ(hasFileId, t.name == "probe") << t.name;
  }
  auto probe = server.findTool("probe");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->inputSchema["required"], OrderedJson::array({"x"}));
}

// wantText is the error on failure or the fileId of the single request on success. For example,
// "explicit file" has f1 selected but passes fileId f2, and the request goes to f2: an explicit
// fileId beats the selection. "one unidentified" sends with an empty fileId, and a fileId that is
// not a string (7.0) is ignored, so the single file f1 is used.
TEST_F(Routing, OutcomeTable) {
  struct Case {
    const char* name;
    std::vector<FileInfo> files;
    Json args;
    std::string selected;
    bool wantError;
    std::string wantText;  // error text, or the file the request went to
  } cases[] = {
      {"none connected", {}, Json::object(), "", true, "plugin not connected"},
      {"none connected, explicit file", {}, Json{{"fileId", "f1"}}, "", true, "plugin not connected"},
      {"one file", {file("f1", "A")}, Json::object(), "", false, "f1"},
      {"one unidentified", {file("conn-3", "")}, Json::object(), "", false, ""},
      {"several, no choice", {file("f1", "A"), file("f2", "B")}, Json::object(), "", true,
       R"(several files connected — pass fileId or call select_file: [{"fileId":"f1","fileName":"A"},{"fileId":"f2","fileName":"B"}])"},
      {"explicit file", {file("f1", "A"), file("f2", "B")}, Json{{"fileId", "f2"}}, "f1", false, "f2"},
      {"selected file", {file("f1", "A"), file("f2", "B")}, Json::object(), "f2", false, "f2"},
      {"fileId of another kind is ignored", {file("f1", "A")}, Json{{"fileId", 7.0}}, "", false, "f1"},
  };
  for (const auto& c : cases) {
    files = c.files;
    node.select(c.selected);
    // Drops earlier requests so sentTo() holds only this case's call.
    link->clear();
    Json args = c.args;
    args["x"] = "v";
    auto r = call("probe", args);
    EXPECT_EQ(r.isError, c.wantError) << c.name << ": " << r.firstText();
    if (c.wantError) {
      EXPECT_EQ(r.firstText(), c.wantText) << c.name;
    } else {
      ASSERT_EQ(sentTo().size(), 1u) << c.name;
      EXPECT_EQ(sentTo()[0], c.wantText) << c.name;
      // Whichever way the file was chosen, the handler sees no fileId but keeps its own arguments.
      EXPECT_FALSE(seenArgs.contains("fileId")) << c.name;
      EXPECT_EQ(seenArgs["x"], "v") << c.name;
    }
  }
}

// Two files and no selection: resolution fails before anything reaches the link.
TEST_F(Routing, NothingSentWhenResolutionFails) {
  files = {file("f1", "A"), file("f2", "B")};
  link->clear();
  EXPECT_TRUE(call("probe", Json{{"x", "v"}}).isError);
  EXPECT_TRUE(sentTo().empty());
}

// When listing files fails with the legacy-leader error, probe still succeeds by sending with an
// empty fileId, while list_files and select_file return that error text unchanged.
TEST_F(Routing, LegacyLeader) {
  legacy = true;
  files = {file("f1", "A")};
  auto r = call("probe", Json{{"x", "v"}});
  EXPECT_FALSE(r.isError) << r.firstText();
  ASSERT_EQ(sentTo().size(), 1u);
  EXPECT_EQ(sentTo()[0], "");
  EXPECT_EQ(call("list_files", Json::object()).firstText(), coord::kErrLegacyLeader);
  EXPECT_EQ(call("select_file", Json{{"file", "A"}}).firstText(), coord::kErrLegacyLeader);
}

TEST_F(Routing, ListFilesMarksSelected) {
  files = {file("f1", "A<"), file("f2", "B")};
  node.select("f2");
  auto r = call("list_files", Json::object());
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(r.firstText(),
            R"({"files":[{"connectedAt":"2026-12-15T10:00:00.000000+00:00","fileId":"f1","fileName":"A\u003c","pluginVersion":"1.0.0","selected":false},)"
            R"({"connectedAt":"2026-12-15T10:00:00.000000+00:00","fileId":"f2","fileName":"B","pluginVersion":"1.0.0","selected":true}]})");
}

// Ids are tried before names across the whole list: "f1x" is f3's name and also f1x's id, and the
// id wins. Names are case-sensitive, so "checkout" matches nothing and the error lists every
// connected file. Two files with the same name give an ambiguity error instead of the first match.
TEST(MatchFile, Cases) {
  std::vector<FileInfo> files = {file("f1", "Checkout"), file("f2", "Checkout"), file("f3", "f1x"),
                                 file("f1x", "Other")};
  struct Case {
    const char* want;
    const char* id;  // expected match, or nullptr
    const char* error;
  } cases[] = {
      {"", nullptr, "file is required"},
      {"f2", "f2", nullptr},
      {"Checkout", nullptr,
       R"(several files are named "Checkout" — pass a fileId: [{"fileId":"f1","fileName":"Checkout"},{"fileId":"f2","fileName":"Checkout"}])"},
      // An identifier wins over a name, wherever it stands.
      {"f1x", "f1x", nullptr},
      {"Other", "f1x", nullptr},
      {"checkout", nullptr,
       R"(no connected file matches "checkout"; connected: [{"fileId":"f1","fileName":"Checkout"},{"fileId":"f2","fileName":"Checkout"},{"fileId":"f3","fileName":"f1x"},{"fileId":"f1x","fileName":"Other"}])"},
  };
  for (const auto& c : cases) {
    auto m = coord::matchFile(files, c.want);
    if (c.id) {
      ASSERT_TRUE(m.ok()) << c.want;
      EXPECT_EQ(m->fileId, c.id);
    } else {
      ASSERT_FALSE(m.ok()) << c.want;
      EXPECT_EQ(m.error().message(), c.error);
    }
  }
}

// select_file turns a name into an id and stores it on the node; a later explicit fileId applies
// to that one call only and leaves the selection as it was; select_file with no "file" argument
// fails.
TEST_F(Routing, SelectFileThenExplicitOther) {
  files = {file("f1", "A"), file("f2", "B")};
  auto sel = call("select_file", Json{{"file", "B"}});
  EXPECT_EQ(sel.firstText(), R"({"fileId":"f2","fileName":"B"})");
  EXPECT_EQ(node.selected(), "f2");
  link->clear();
  call("probe", Json{{"x", "v"}, {"fileId", "f1"}});
  call("probe", Json{{"x", "v"}});
  EXPECT_EQ(sentTo(), (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(node.selected(), "f2");
  EXPECT_TRUE(call("select_file", Json::object()).isError);
}

}  // namespace
}  // namespace vd::tools
