// The export and preview tools as the agent sees them: names in order,
// schemas, and one call each through the server.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "mcp/server.hpp"
#include "preview/opener.hpp"
#include "support/temp_dir.hpp"
#include "preview/register.hpp"
#include "util/fs.hpp"

namespace vd::preview {
namespace {

namespace stdfs = std::filesystem;

// Both tool sets are registered on a real server, so the schemas and calls are the ones a client
// would get through server dispatch.
class Registered : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(tmp.path() / "work");
    // The fourth root is tmp/work; a relative outputPath such as "a.png" ends up there, as
    // CallsReachTheHandlers checks.
    fs::overrideRoots(fs::Roots{tmp.path(), tmp.path(), tmp.path(), tmp.path() / "work"});
    node.setLinkForTesting(plugin);
    // show_preview opens by default, so a no-op opener keeps the call at the end of
    // CallsReachTheHandlers from launching a browser.
    setPreviewOpenerForTesting([](const std::string&) {});
    // Registration order sets the order of tools(): the three export tools, then show_preview.
    registerExportTools(server, node);
    registerPreviewTool(server, node);
  }
  void TearDown() override {
    setPreviewOpenerForTesting(nullptr);
    node.setLinkForTesting(nullptr);
    fs::overrideRoots(std::nullopt);
  }
  // numbersToDoubles turns integer arguments into doubles before dispatch, so the scale of 2
  // reaches the handler as 2.0.
  mcp::ToolResult call(const std::string& name, Json args) {
    mcp::ToolRequest req;
    req.name = name;
    req.arguments = json::numbersToDoubles(std::move(args));
    return server.callTool(ctx, req);
  }

  vd::testing::TempDir tmp;
  std::shared_ptr<testing::FakePlugin> plugin = std::make_shared<testing::FakePlugin>();
  coord::Node node{"127.0.0.1", 0, "1.9.0"};
  mcp::Server server{"vellumdock", "1.9.0"};
  ContextPtr ctx = Context::withValue(Context::background(), kFileIDKey, "file-1");
};

// OrderedJson keeps insertion order, so property order is part of what is checked. A schema
// without "required" counts as requiring nothing, as with get_screenshot.
TEST_F(Registered, NamesOrderAndSchemas) {
  std::vector<std::string> names;
  for (const auto& t : server.tools()) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"get_screenshot", "save_screenshots", "export_frames_to_pdf", "show_preview"}));

  struct Case {
    const char* tool;
    std::vector<std::string> properties;
    std::vector<std::string> required;
  } cases[] = {
      {"get_screenshot", {"nodeIds", "format", "scale"}, {}},
      {"save_screenshots", {"items", "format", "scale"}, {"items"}},
      {"export_frames_to_pdf", {"nodeIds", "outputPath"}, {"nodeIds", "outputPath"}},
      {"show_preview", {"title", "question", "stack", "flow", "mermaid", "groups", "open"}, {"title", "question"}},
  };
  for (const auto& c : cases) {
    auto tool = server.findTool(c.tool);
    ASSERT_TRUE(tool) << c.tool;
    const OrderedJson& schema = tool->inputSchema;
    EXPECT_EQ(schema["type"], "object");
    std::vector<std::string> props;
    for (auto& [k, v] : schema["properties"].items()) props.push_back(k);
    EXPECT_EQ(props, c.properties) << c.tool;
    std::vector<std::string> required;
    if (schema.contains("required"))
      for (auto& r : schema["required"]) required.push_back(r.get<std::string>());
    EXPECT_EQ(required, c.required) << c.tool;
  }
  auto preview = server.findTool("show_preview");
  const OrderedJson& flow = preview->inputSchema["properties"]["flow"];
  EXPECT_EQ(flow["description"],
            "Screen-flow diagram drawn by the server; nodes with a nodeId show that node's screenshot. At most 40 "
            "nodes. List the entry screen first. Prefer this to mermaid; not together with mermaid.");
  EXPECT_EQ(flow["properties"]["nodes"]["items"]["properties"]["kind"]["enum"],
            (OrderedJson{"screen", "overlay", "state", "external"}));
  EXPECT_EQ(flow["properties"]["edges"]["items"]["required"], (OrderedJson{"from", "to"}));
  EXPECT_EQ(preview->inputSchema["properties"]["groups"]["description"],
            "Rows of screenshot cards. At most 24 different nodeIds across flow and groups");
  EXPECT_EQ(server.findTool("save_screenshots")->inputSchema["properties"]["items"]["items"]["required"],
            (OrderedJson{"nodeId", "outputPath"}));
}

// Results are checked by substring on the compact JSON text, e.g. "\"pageCount\":2" for the two
// exported nodes. The screenshot's image is the second content item.
TEST_F(Registered, CallsReachTheHandlers) {
  auto shot = call("get_screenshot", {{"nodeIds", {"1:1"}}});
  ASSERT_FALSE(shot.isError) << shot.firstText();
  EXPECT_EQ(shot.content.at(1).type, "image");

  auto saved = call("save_screenshots", {{"items", {{{"nodeId", "1:1"}, {"outputPath", "a.png"}, {"scale", 2}}}}});
  EXPECT_NE(saved.firstText().find("\"succeeded\":1"), std::string::npos) << saved.firstText();
  EXPECT_TRUE(stdfs::exists(tmp.path() / "work/a.png"));

  auto pdf = call("export_frames_to_pdf", {{"nodeIds", {"1:1", "1:2"}}, {"outputPath", "deck.pdf"}});
  EXPECT_NE(pdf.firstText().find("\"pageCount\":2"), std::string::npos) << pdf.firstText();

  auto page = call("show_preview", {{"title", "t"}, {"question", "q"}});
  ASSERT_FALSE(page.isError) << page.firstText();
  EXPECT_NE(page.firstText().find("vellumdock-preview-"), std::string::npos);
}

}  // namespace
}  // namespace vd::preview
