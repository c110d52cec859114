// show_preview against a fake plugin, with a temporary temp root and the
// browser opener replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "fixtures.hpp"
#include "preview/image_size.hpp"
#include "preview/opener.hpp"
#include "preview/preview_tool.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vd::preview {
namespace {

namespace stdfs = std::filesystem;
using testing::FakePlugin;

// Unwraps the parse result without a check, so it is only used on tool output the tests expect to
// be a JSON object.
Json parse(const std::string& text) { return *json::parse(text); }

// Substring test used for every assertion on the generated page text.
bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

// Each test gets a fresh temporary tree with the file roots redirected into it, a fake plugin
// linked to the node so every request is recorded, and a browser opener that only records URLs.
class ShowPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directories must exist before the roots point at them; the preview folders are created
    // under `temp`, the third root.
    stdfs::create_directories(tmp.path() / "home");
    stdfs::create_directories(temp);
    fs::overrideRoots(fs::Roots{tmp.path() / "home", tmp.path() / "home/.config", temp, tmp.path()});
    // Tool requests now go to the fake plugin, whose sent() and sentOf() let tests count and
    // inspect them.
    node.setLinkForTesting(plugin);
    // The recording opener appends under `mu`, the lock that guards `opened`.
    setPreviewOpenerForTesting([this](const std::string& url) {
      std::lock_guard lk(mu);
      opened.push_back(url);
    });
  }
  // Undoes each SetUp override so the process-wide opener, link and roots do not leak into later
  // tests.
  void TearDown() override {
    setPreviewOpenerForTesting(nullptr);
    node.setLinkForTesting(nullptr);
    fs::overrideRoots(std::nullopt);
  }

  // Runs the tool; on success returns the result object and the page text.
  std::pair<Json, std::string> show(const Json& args) {
    auto r = executeShowPreview(ctx, node, args);
    EXPECT_FALSE(r.isError) << r.firstText();
    if (r.isError) return {};
    Json out = parse(r.firstText());
    return {out, fs::readFile(out["path"].get<std::string>()).value_or("")};
  }

  // Returns the error text so cases can compare the whole message exactly.
  std::string refusal(const Json& args) {
    auto r = executeShowPreview(ctx, node, args);
    EXPECT_TRUE(r.isError);
    return r.firstText();
  }

  // Takes the first nodeId of each get_screenshot request in send order, so duplicates show up as
  // repeated entries; at(0) throws if a request carried no ids.
  std::vector<std::string> screenshotIds() {
    std::vector<std::string> ids;
    for (const auto& s : plugin->sentOf("get_screenshot")) ids.push_back(s.nodeIds.at(0));
    return ids;
  }

  // Defaults carry open false so the opener stays silent. Keys in `extra` overwrite the defaults,
  // e.g. base({{"title", 5}}) replaces the title.
  Json base(Json extra = Json::object()) {
    Json args = {{"title", "Board map"}, {"question", "Build these?"}, {"open", false}};
    for (auto& [k, v] : extra.items()) args[k] = v;
    return args;
  }

  vd::testing::TempDir tmp;
  // Declared after `tmp` because its initializer reads tmp.path().
  stdfs::path temp = tmp.path() / "tmp";
  std::shared_ptr<FakePlugin> plugin = std::make_shared<FakePlugin>();
  coord::Node node{"127.0.0.1", 0, "1.9.0"};
  // Every call runs with the file id "file-1" stored under kFileIDKey.
  ContextPtr ctx = Context::withValue(Context::background(), kFileIDKey, "file-1");
  std::mutex mu;
  std::vector<std::string> opened;
};

// Each pair is {id, nodeId}; the label becomes "Screen <id>", and an empty nodeId leaves the key
// out, so that node has no screenshot.
Json flowWith(std::vector<std::pair<std::string, std::string>> nodes) {
  Json list = Json::array();
  for (auto& [id, nodeId] : nodes) {
    Json n = {{"id", id}, {"label", "Screen " + id}};
    if (!nodeId.empty()) n["nodeId"] = nodeId;
    list.push_back(n);
  }
  return {{"nodes", list}};
}

// Every invalid argument set is refused with an exact message, and no folder or plugin request
// appears, so validation finishes before any export or write.
TEST_F(ShowPreview, RefusalsWriteNothing) {
  Json manyGroups = {{{"label", "All"}, {"items", Json::array()}}};
  // Twenty-five distinct ids, 2:0 through 2:24, one more than the 24 a preview accepts.
  for (int i = 0; i < 25; ++i) manyGroups[0]["items"].push_back({{"nodeId", "2:" + std::to_string(i)}, {"caption", "c"}});
  struct Case {
    const char* name;
    Json args;
    std::string error;
  } cases[] = {
      {"blank title", {{"title", "   "}, {"question", "q"}}, "title and question are required"},
      {"no-break space title", {{"title", "\u00A0"}, {"question", "q"}}, "title and question are required"},
      {"ideographic space question", {{"title", "t"}, {"question", "\u3000\u2029"}}, "title and question are required"},
      {"numeric title", {{"title", 5}, {"question", "q"}}, "title and question are required"},
      {"no question", {{"title", "t"}}, "title and question are required"},
      {"flow and mermaid", base({{"flow", flowWith({{"a", ""}})}, {"mermaid", "graph TD; A-->B"}}),
       "pass flow or mermaid, not both"},
      {"bad flow", base({{"flow", {{"nodes", Json::array()}, {"edges", {{{"from", "a"}, {"to", "b"}}}}}}}),
       "flow needs at least one node"},
      {"flow as text", base({{"flow", "a -> b"}}), "flow: expected object, got string"},
      {"groups not a list", base({{"groups", {{"label", "x"}}}}), "groups: expected array, got object"},
      {"group item kind", base({{"groups", {{{"label", "x"}, {"items", {{{"nodeId", 5}}}}}}}}),
       "groups: [0].items[0].nodeId: expected string, got number"},
      {"bad group nodeId", base({{"groups", {{{"label", "x"}, {"items", {{{"nodeId", "5x6"}, {"caption", "c"}}}}}}}}),
       "invalid nodeId: 5x6 \u2014 must use colon format e.g. 4029:12345"},
      {"25 nodes", base({{"groups", manyGroups}}),
       "25 different nodes is more than one preview holds (24); split it into several previews"},
  };
  // All cases run on one fixture, so the emptiness checks after the loop cover every refusal
  // together.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.args), c.error) << c.name;
  EXPECT_TRUE(stdfs::is_empty(temp)) << "no preview folder for a refused call";
  EXPECT_TRUE(plugin->sent().empty());
}

// At the limit of 24 nodes, the tool sends one screenshot request per node but only a single
// batched get_design_context.
TEST_F(ShowPreview, TwentyFourNodesFit) {
  Json groups = {{{"label", "All"}, {"items", Json::array()}}};
  for (int i = 0; i < 24; ++i) groups[0]["items"].push_back({{"nodeId", "2:" + std::to_string(i)}, {"caption", "c"}});
  auto [out, page] = show(base({{"groups", groups}}));
  EXPECT_FALSE(out.contains("failed"));
  EXPECT_EQ(screenshotIds().size(), 24u);
  EXPECT_EQ(plugin->sentOf("get_design_context").size(), 1u);
}

TEST_F(ShowPreview, WritesThePageInAFreshFolder) {
  // The stack line "TARGET: Vue 3" is shown as the chip "Vue 3" with its "TARGET" prefix dropped.
  auto [out, page] = show(base({{"stack", "TARGET: Vue 3"}}));
  stdfs::path path = out["path"].get<std::string>();
  EXPECT_EQ(path.filename(), "index.html");
  EXPECT_EQ(path.parent_path().parent_path(), temp);
  EXPECT_EQ(path.parent_path().filename().string().rfind("vellumdock-preview-", 0), 0u);
  EXPECT_EQ(out["url"], "file://" + path.string());
  // With no failures, the result has only path and url, with no "failed" key.
  EXPECT_EQ(parse(executeShowPreview(ctx, node, base()).firstText()).size(), 2u);  // path and url only
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The page file is written with permission bits 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644);
  EXPECT_TRUE(has(page, "<title>Board map</title>"));
  EXPECT_TRUE(has(page, "Answer in your conversation with the agent."));
  EXPECT_TRUE(has(page, "<span class=\"chip\">Vue 3</span>"));
  EXPECT_FALSE(has(page, "TARGET"));
  EXPECT_FALSE(has(page, "<svg class=\"flow\""));
  // Without flow or groups, there is no node to screenshot or size, so the plugin sees no request.
  EXPECT_TRUE(plugin->sent().empty()) << "nothing to export";
  EXPECT_TRUE(opened.empty()) << "open false";
}

// Only a literal false suppresses opening; a missing key, true and even the string "no" all open
// the page.
TEST_F(ShowPreview, OpensUnlessToldNot) {
  struct Case {
    Json open;
    bool opens;
  } cases[] = {{Json(), true}, {true, true}, {"no", true}, {false, false}};
  for (const auto& c : cases) {
    Json args = base();
    if (c.open.is_null()) args.erase("open");
    else args["open"] = c.open;
    // `opened` persists across loop iterations, so it is cleared before each case.
    opened.clear();
    auto [out, page] = show(args);
    ASSERT_EQ(opened.size(), c.opens ? 1u : 0u) << c.open.dump();
    if (c.opens) EXPECT_EQ(opened[0], out["url"]);
  }
}

// A blank value counts as absent. An empty flow object lets mermaid render, and a whitespace
// mermaid lets flow render, unlike the refused case where both are non-empty.
TEST_F(ShowPreview, FlowAndMermaidChoice) {
  auto [out1, page1] = show(base({{"flow", Json::object()}, {"mermaid", "graph TD; A-->B"}}));
  EXPECT_TRUE(has(page1, "<pre class=\"mermaid\">graph TD; A--&gt;B</pre>"));
  EXPECT_TRUE(has(page1, "mermaid@11.4.1"));
  EXPECT_FALSE(has(page1, "<svg class=\"flow\""));

  auto [out2, page2] = show(base({{"flow", flowWith({{"a", ""}, {"b", ""}})}, {"mermaid", "  "}}));
  EXPECT_TRUE(has(page2, "<svg class=\"flow\""));
  EXPECT_FALSE(has(page2, "mermaid@"));
}

// Node 1:2 appears both in the flow and in a group, and "5-6" is normalized to "5:6". Each
// distinct node is exported once, flow nodes first, then groups.
TEST_F(ShowPreview, SharedNodesExportOnce) {
  Json flow = flowWith({{"a", ""}, {"b", "1:1"}, {"c", "1:2"}});
  Json groups = {{{"label", "States"}, {"items", {{{"nodeId", "3:3"}, {"caption", "first"}},
                                                  {{"nodeId", "1:2"}, {"caption", "shared"}},
                                                  {{"nodeId", "5-6"}, {"caption", "dashed id"}}}}}};
  auto [out, page] = show(base({{"flow", flow}, {"groups", groups}}));
  EXPECT_EQ(screenshotIds(), (std::vector<std::string>{"1:1", "1:2", "3:3", "5:6"}));
  stdfs::path dir = stdfs::path(out["path"].get<std::string>()).parent_path();
  // Flow shots are named f-<flow node index>, so b is f-1 and c is f-2. Group shots are 0-<item
  // index>, so 3:3 is 0-0 and 5:6 is 0-2. The shared 1:2 item reuses f-2.png, so 0-1.png is never
  // written.
  for (const char* f : {"f-1.png", "f-2.png", "0-0.png", "0-2.png"}) EXPECT_TRUE(stdfs::exists(dir / f)) << f;
  EXPECT_FALSE(stdfs::exists(dir / "0-1.png"));
  EXPECT_TRUE(has(page, "<img src=\"f-2.png\" alt=\"shared\">"));
  EXPECT_TRUE(has(page, "<image href=\"f-2.png\""));
  EXPECT_TRUE(has(page, "<p class=\"id\">5:6</p>"));
  for (const auto& s : plugin->sentOf("get_screenshot")) {
    EXPECT_EQ(s.params["format"], "PNG");
    EXPECT_EQ(s.params["preview"], true);
  }
  auto sizes = plugin->sentOf("get_design_context");
  ASSERT_EQ(sizes.size(), 1u);
  // Sizes for all four nodes come from one minimal request, in the same order as the screenshots.
  EXPECT_EQ(sizes[0].nodeIds, (std::vector<std::string>{"1:1", "1:2", "3:3", "5:6"}));
  EXPECT_EQ(sizes[0].params,
            (Json{{"detail", "minimal"}, {"depth", 0}, {"dedupeComponents", false}, {"preview", true}}));
}

// The wide node is scaled to 0.12, since 4000 × 0.12 = 480, the width the 480 px node keeps at
// scale 1. The 100 px node is not enlarged past 1. Node 1:2 is requested twice: at scale 1 it
// returned 960 px, so it is re-requested at 0.5.
TEST_F(ShowPreview, ExportScales) {
  plugin->nodes["1:1"] = {4000, 100, 1, ""};
  plugin->nodes["1:2"] = {480, 300, 2, ""};  // the plugin's file comes out twice as large
  plugin->nodes["1:3"] = {100, 50, 1, ""};
  Json groups = {{{"label", "Shots"}, {"items", {{{"nodeId", "1:1"}, {"caption", "wide"}},
                                                 {{"nodeId", "1:2"}, {"caption", "retina"}},
                                                 {{"nodeId", "1:3"}, {"caption", "small"}}}}}};
  auto [out, page] = show(base({{"groups", groups}}));
  auto shots = plugin->sentOf("get_screenshot");
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_DOUBLE_EQ(shots[0].params["scale"].get<double>(), 0.12);
  EXPECT_DOUBLE_EQ(shots[1].params["scale"].get<double>(), 1);
  EXPECT_DOUBLE_EQ(shots[2].params["scale"].get<double>(), 0.5);  // 960 px came back: half the scale
  EXPECT_DOUBLE_EQ(shots[3].params["scale"].get<double>(), 1);
  stdfs::path dir = stdfs::path(out["path"].get<std::string>()).parent_path();
  // The file on disk is the re-requested one: 480×300, not 960×600.
  auto size = imageFileSize(dir / "0-1.png");
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size->w, 480);
  EXPECT_EQ(size->h, 300);
}

// When the batched size request fails, each node is asked for alone, making three requests for two
// nodes. With no size known, every screenshot uses scale 0.25.
TEST_F(ShowPreview, SizesFallBackToOneRequestPerNode) {
  plugin->errorFor = "get_design_context";
  auto [out, page] = show(base({{"flow", flowWith({{"a", "1:1"}, {"b", "1:2"}})}}));
  auto sizes = plugin->sentOf("get_design_context");
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[1].nodeIds, std::vector<std::string>{"1:1"});
  EXPECT_EQ(sizes[2].nodeIds, std::vector<std::string>{"1:2"});
  for (const auto& s : plugin->sentOf("get_screenshot")) EXPECT_DOUBLE_EQ(s.params["scale"].get<double>(), 0.25);
}

// Both failures are counted in "failed", which comes first in the result. The diagram and the card
// each show a failure in place of an image.
TEST_F(ShowPreview, FailedScreenshotsDoNotFailThePage) {
  plugin->nodes["1:1"].error = "node 1:1 not found";
  plugin->nodes["1:2"].error = "export failed";
  Json groups = {{{"label", "Row"}, {"items", {{{"nodeId", "1:2"}, {"caption", "card"}}}}}};
  auto [out, page] = show(base({{"flow", flowWith({{"a", "1:1"}})}, {"groups", groups}}));
  EXPECT_EQ(out["failed"], 2);
  EXPECT_EQ(out.begin().key(), "failed");
  EXPECT_TRUE(has(page, ">screenshot failed</text>"));
  EXPECT_TRUE(has(page, "Screenshot failed: export failed"));
  EXPECT_FALSE(has(page, "<img "));
}

// An unreadable header counts as a failed shot. The card's message names f-0.png because the card
// shares the flow node's file.
TEST_F(ShowPreview, AnExportWhoseHeaderCannotBeReadIsAFailedShotOnCardAndDiagram) {
  plugin->nodes["1:1"].garbled = true;
  Json groups = {{{"label", "Row"}, {"items", {{{"nodeId", "1:1"}, {"caption", "card"}}}}}};
  auto [out, page] = show(base({{"flow", flowWith({{"a", "1:1"}})}, {"groups", groups}}));
  EXPECT_EQ(out["failed"], 1);
  EXPECT_TRUE(has(page, ">screenshot failed</text>"));
  EXPECT_TRUE(has(page, "Screenshot failed: read f-0.png: unrecognised image header")) << page;
  EXPECT_FALSE(has(page, "<img "));
}

// Every user string is HTML-escaped, including the <, >, & and " characters, whether it is used as
// a title, label, note, badge, caption, group label or stack.
TEST_F(ShowPreview, UserTextNeverBecomesMarkup) {
  Json flow = {{"nodes", {{{"id", "a"}, {"label", "<b>Home</b>"}, {"note", "\"quoted\" & <i>"}, {"badge", "<NEW>"}},
                          {{"id", "b"}, {"label", "<script>alert(1)</script>"}}}},
               {"edges", {{{"from", "a"}, {"to", "b"}, {"label", "<img src=x onerror=alert(2)>"}}}}};
  Json groups = {{{"label", "<h1>Row</h1>"}, {"items", {{{"nodeId", "1:1"}, {"caption", "<em>cap</em>"},
                                                         {"note", "</p><p>"}}}}}};
  auto [out, page] = show(base({{"title", "<script>alert(0)</script>"}, {"question", "Is a<b?"}, {"flow", flow},
                                {"groups", groups}, {"stack", "<u>stack</u>"}}));
  for (const char* markup : {"<script>alert", "<b>Home", "<i>", "<NEW>", "<img src=x", "<h1>Row", "<em>cap",
                             "</p><p>", "<u>stack"})
    EXPECT_FALSE(has(page, markup)) << markup;
  for (const char* text : {"&lt;script&gt;alert(0)&lt;/script&gt;", "Is a&lt;b?", "&lt;b&gt;Home&lt;/b&gt;",
                           "&quot;quoted&quot; &amp; &lt;i&gt;", "&lt;NEW&gt;", "&lt;h1&gt;Row&lt;/h1&gt;"})
    EXPECT_TRUE(has(page, text)) << text;
}

}  // namespace
}  // namespace vd::preview
