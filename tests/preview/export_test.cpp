// The export tools against a fake plugin that answers with real PNG and PDF
// bytes, in a temporary working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "fixtures.hpp"
#include "preview/base64.hpp"
#include "preview/image_size.hpp"
#include "preview/export_tools.hpp"
#include "preview/output_file.hpp"
#include "preview/output_path.hpp"
#include "preview/pdf_merge.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vd::preview {
namespace {

namespace stdfs = std::filesystem;
using testing::FakePlugin;
using testing::makePdf;

// A file that cannot be read yields "", so comparisons against expected bytes fail instead of
// stopping the test.
std::string readAll(const stdfs::path& p) { return fs::readFile(p).value_or(""); }

// Dereferences the parse result unchecked: only for tool output expected to be JSON.
Json parse(const std::string& text) { return *json::parse(text); }

// The pixel size of Base64 PNG data, {0, 0} when it is no image.
std::pair<int, int> sizeOf(const std::string& b64) {
  // A failed decode or an unreadable image both end as {0, 0}, which no expected size equals.
  auto bytes = base64Decode(b64);
  auto size = bytes ? imageSizeOf(*bytes) : Result<ImageSize>(Error("no image"));
  return size ? std::pair{size->w, size->h} : std::pair{0, 0};
}

// The fixture points the fs roots at folders under the temporary directory, with work as the
// working directory that the refusals name, and links the node to the fake plugin; TearDown undoes
// both, so later tests see the normal roots and no plugin.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    work = tmp.path() / "work";
    outside = tmp.path() / "outside";
    stdfs::create_directories(work);
    stdfs::create_directories(outside);
    stdfs::create_directories(tmp.path() / "home");
    fs::overrideRoots(fs::Roots{tmp.path() / "home", tmp.path() / "home/.config", tmp.path(), work});
    node.setLinkForTesting(plugin);
  }
  void TearDown() override {
    node.setLinkForTesting(nullptr);
    fs::overrideRoots(std::nullopt);
  }

  // The tool itself must succeed; per-item failures are reported inside the JSON rows, not as an
  // error result.
  Json saveJson(const Json& args) {
    auto r = executeSaveScreenshots(ctx, node, args);
    EXPECT_FALSE(r.isError) << r.firstText();
    return parse(r.firstText());
  }

  vd::testing::TempDir tmp;
  stdfs::path work, outside;
  // The fake records each request it receives; sent() lists them all and sentOf() those of one
  // command, and by default each node renders as a 200×100 PNG.
  std::shared_ptr<FakePlugin> plugin = std::make_shared<FakePlugin>();
  coord::Node node{"127.0.0.1", 0, "1.9.0"};
  // Every call runs with the file ID "file-1" in its context.
  ContextPtr ctx = Context::withValue(Context::background(), kFileIDKey, "file-1");
};

TEST_F(Exports, GetScreenshotReturnsImagesUpToTheCap) {
  Json args = {{"nodeIds", {"1:1", "1:2", "1:3", "1:4", "1:5", "1:6"}}};
  // With a cap of 4, only the first four of six IDs go out, in a single request; the content is
  // four label and image pairs plus a closing note, 4 × 2 + 1 = 9 entries.
  auto r = executeGetScreenshot(ctx, node, args, 4);
  ASSERT_FALSE(r.isError) << r.firstText();
  auto sent = plugin->sentOf("get_screenshot");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].nodeIds, (std::vector<std::string>{"1:1", "1:2", "1:3", "1:4"}));
  EXPECT_EQ(sent[0].params, (Json{{"clampToVision", true}}));
  ASSERT_EQ(r.content.size(), 9u);
  // The label gives the node name, its ID and the pixel size.
  EXPECT_EQ(r.content[0].text, "Frame 1:1 (1:1) \u2014 200\u00d7100");
  EXPECT_EQ(r.content[1].type, "image");
  EXPECT_EQ(r.content[1].mimeType, "image/png");
  EXPECT_EQ(sizeOf(r.content[1].data), (std::pair{200, 100}));
  EXPECT_EQ(r.content[8].text,
            "4 of 6 nodes returned (cap 4). Not returned: 1:5, 1:6. Re-call with the next batch, or use "
            "save_screenshots to write them all to disk and read them selectively.");
}

TEST_F(Exports, GetScreenshotFormats) {
  struct Case {
    const char* format;
    bool refused;
    const char* mime;
  } cases[] = {
      {"svg", true, ""}, {" PDF ", true, ""}, {"jpeg", false, "image/jpeg"}, {"JPG", false, "image/jpeg"},
      {"png", false, "image/png"}, {"", false, "image/png"},
  };
  // Refused formats are rejected before any request; " PDF " is quoted back with its spaces.
  // Accepted ones map jpeg and JPG to image/jpeg, and an empty format falls back to PNG without
  // sending a format at all.
  for (const auto& c : cases) {
    size_t before = plugin->sent().size();
    auto r = executeGetScreenshot(ctx, node, {{"nodeIds", {"1:1"}}, {"format", c.format}}, 4);
    if (c.refused) {
      EXPECT_TRUE(r.isError) << c.format;
      EXPECT_EQ(r.firstText(), std::string("get_screenshot returns viewable raster images only (PNG, JPG); \"") +
                                   c.format + "\" is not viewable in memory. Use save_screenshots to write it to disk.");
      EXPECT_EQ(plugin->sent().size(), before) << "nothing sent for " << c.format;
      continue;
    }
    ASSERT_FALSE(r.isError) << c.format << ": " << r.firstText();
    EXPECT_EQ(r.content[1].mimeType, c.mime) << c.format;
    Json params = plugin->sent().back().params;
    // A non-empty format string is passed on exactly as given.
    if (*c.format) EXPECT_EQ(params["format"], c.format);  // as given, not upper-cased
    else EXPECT_FALSE(params.contains("format"));
  }
}

TEST_F(Exports, GetScreenshotRequestShapesAndFailures) {
  // "1-2" is normalised to "1:2", and the numeric ID 7 is dropped rather than refused.
  auto r = executeGetScreenshot(ctx, node, {{"scale", 2}, {"nodeIds", {"1-2", 7}}}, 4);
  ASSERT_FALSE(r.isError) << r.firstText();
  auto last = plugin->sent().back();
  EXPECT_EQ(last.nodeIds, std::vector<std::string>{"1:2"});  // normalised, the number skipped
  EXPECT_EQ(last.params["scale"], 2.0);

  // Without nodeIds an empty ID list is sent.
  r = executeGetScreenshot(ctx, node, Json::object(), 4);
  ASSERT_FALSE(r.isError) << r.firstText();
  EXPECT_TRUE(plugin->sent().back().nodeIds.empty());  // the plugin exports its selection

  // An empty export and a plugin error each become an error result with a fixed message.
  plugin->emptyExports = true;
  r = executeGetScreenshot(ctx, node, {{"nodeIds", {"1:1"}}}, 4);
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(r.firstText(), "no screenshot export returned by plugin");

  plugin->errorFor = "get_screenshot";
  r = executeGetScreenshot(ctx, node, {{"nodeIds", {"1:1"}}}, 4);
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(r.firstText(), "get_screenshot failed in the plugin");
}

// Six ways out of work: a parent reference, an absolute path outside, a folder link, a folder link
// with folders still to create, a dangling file link pointing outside, and a dot-dot after a
// subfolder. All get the same refusal, keep the path as given, and are refused before any request.
TEST_F(Exports, SaveScreenshotsRefusesPathsOutsideTheWorkingDirectory) {
  stdfs::create_directory_symlink(outside, work / "link");
  stdfs::create_symlink(outside / "target.png", work / "dangling.png");
  std::string refusal = "outputPath must be inside the working directory: " + work.string();
  Json items = Json::array({
      {{"nodeId", "1:1"}, {"outputPath", "../out.png"}},
      {{"nodeId", "1:1"}, {"outputPath", (outside / "abs.png").string()}},
      {{"nodeId", "1:1"}, {"outputPath", "link/through-link.png"}},
      {{"nodeId", "1:1"}, {"outputPath", "link/new/deeper.png"}},
      {{"nodeId", "1:1"}, {"outputPath", "dangling.png"}},
      {{"nodeId", "1:1"}, {"outputPath", "sub/../../escape.png"}},
  });
  Json out = saveJson({{"items", items}});
  EXPECT_EQ(out["failed"], 6);
  EXPECT_EQ(out["total"], 6);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(out["results"][i]["error"], refusal) << i;
    EXPECT_EQ(out["results"][i]["outputPath"], items[i]["outputPath"]) << "given path kept for " << i;
    EXPECT_EQ(out["results"][i]["success"], false);
  }
  EXPECT_TRUE(plugin->sent().empty()) << "refused before anything is sent";
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_FALSE(stdfs::exists(tmp.path() / "out.png"));
}

// Accepted: a relative path whose folders are created, an absolute path inside work, a path
// through a link to a folder inside work, and a name with no extension.
TEST_F(Exports, SaveScreenshotsAcceptsPathsInside) {
  stdfs::create_directories(work / "real");
  stdfs::create_directory_symlink(work / "real", work / "inner-link");
  Json items = Json::array({
      {{"nodeId", "1:1"}, {"outputPath", "shots/nested/a.png"}},
      {{"nodeId", "1:2"}, {"outputPath", (work / "b.png").string()}},
      {{"nodeId", "1:3"}, {"outputPath", "inner-link/c.png"}},
      {{"nodeId", "1:4"}, {"outputPath", "out"}},
  });
  Json out = saveJson({{"items", items}});
  EXPECT_EQ(out["failed"], 0);
  EXPECT_EQ(out["succeeded"], 4);
  EXPECT_EQ(out["hasErrors"], false);
  // The reported path resolves the link, so inner-link/c.png is reported as real/c.png.
  stdfs::path expected[] = {work / "shots/nested/a.png", work / "b.png", work / "real/c.png", work / "out"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out["results"][i]["outputPath"], expected[i].string()) << i;
    EXPECT_EQ(sizeOf(base64Encode(readAll(expected[i]))), (std::pair{200, 100})) << i;
  }
  // Entry 3 is the request for "out", which has no extension, so PNG is sent.
  EXPECT_EQ(plugin->sentOf("get_screenshot")[3].params["format"], "PNG");  // out: no extension, PNG

  // New folders get mode 0755 and files 0644, compared after masking to the permission bits.
  struct stat st{};
  ASSERT_EQ(::stat((work / "shots/nested").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755);
  ASSERT_EQ(::stat(expected[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644);

  // One success row in full, keys in record order.
  auto text = executeSaveScreenshots(ctx, node, {{"items", {{{"nodeId", "1:9"}, {"outputPath", "row.png"}}}}}).firstText();
  std::string row = "{\"index\":0,\"nodeId\":\"1:9\",\"nodeName\":\"Frame 1:9\",\"outputPath\":\"" +
                    (work / "row.png").string() + "\",\"format\":\"PNG\",\"width\":200,\"height\":100,\"bytesWritten\":" +
                    std::to_string(readAll(work / "row.png").size()) + ",\"success\":true}";
  EXPECT_EQ(text, "{\"failed\":0,\"hasErrors\":false,\"results\":[" + row + "],\"succeeded\":1,\"total\":1}");
}

// The format comes from the item, else from the defaults, else from the extension; a given format
// must equal the upper-cased extension exactly, so "png" conflicts with PNG, and JPEG maps to JPG.
// The item scale overrides the default one, and a zero scale is not sent.
TEST_F(Exports, SaveScreenshotsFormatsAndScales) {
  struct Case {
    const char* name;
    Json item;
    Json defaults;
    std::string error;    // "" for success
    std::string format;   // sent when successful
    double scale;         // sent scale, 0 when none is sent
  } cases[] = {
      {"extension wins when nothing is given", {{"outputPath", "a.jpg"}}, Json::object(), "", "JPG", 0},
      {"format and extension agree", {{"outputPath", "b.svg"}, {"format", "SVG"}}, Json::object(), "", "SVG", 0},
      {"item format conflicts", {{"outputPath", "c.png"}, {"format", "SVG"}}, Json::object(),
       "format SVG conflicts with file extension PNG", "", 0},
      {"lower-case format conflicts", {{"outputPath", "d.png"}, {"format", "png"}}, Json::object(),
       "format png conflicts with file extension PNG", "", 0},
      {"default format conflicts", {{"outputPath", "e.png"}}, {{"format", "JPG"}},
       "format JPG conflicts with file extension PNG", "", 0},
      {"default format without extension", {{"outputPath", "f"}}, {{"format", "PDF"}}, "", "PDF", 0},
      {"upper-case extension", {{"outputPath", "g.JPEG"}}, Json::object(), "", "JPG", 0},
      {"item scale wins", {{"outputPath", "h.png"}, {"scale", 3}}, {{"scale", 2}}, "", "PNG", 3},
      {"default scale", {{"outputPath", "i.png"}}, {{"scale", 2}}, "", "PNG", 2},
      {"zero scale is not sent", {{"outputPath", "j.png"}, {"scale", 0}}, Json::object(), "", "PNG", 0},
  };
  // The loop takes each case by reference so it can add the node ID to it.
  for (auto& c : cases) {
    c.item["nodeId"] = "1:1";
    Json args = c.defaults;
    args["items"] = Json::array({c.item});
    size_t before = plugin->sent().size();
    Json out = saveJson(args);
    Json row = out["results"][0];
    if (!c.error.empty()) {
      EXPECT_EQ(row["error"], c.error) << c.name;
      // A conflict row reports the path resolved against work, unlike the refusals of paths
      // outside, which keep the path as given; the conflict is found before any request.
      EXPECT_EQ(row["outputPath"], (work / c.item["outputPath"].get<std::string>()).string()) << c.name;
      EXPECT_EQ(plugin->sent().size(), before) << c.name;
      continue;
    }
    ASSERT_EQ(row["success"], true) << c.name << ": " << row.dump();
    EXPECT_EQ(row["format"], c.format) << c.name;
    Json params = plugin->sent().back().params;
    EXPECT_EQ(params["format"], c.format) << c.name;
    if (c.scale > 0) EXPECT_EQ(params["scale"], c.scale) << c.name;
    else EXPECT_FALSE(params.contains("scale")) << c.name;
    // save_screenshots never sends a preview parameter.
    EXPECT_FALSE(params.contains("preview")) << c.name;
  }
}

// A second run over the same paths fails every item, even when the plugin now renders something
// else, and the first file keeps its bytes.
TEST_F(Exports, SaveScreenshotsNeverOverwrites) {
  Json args = {{"items", {{{"nodeId", "1:1"}, {"outputPath", "a.png"}}, {{"nodeId", "1:2"}, {"outputPath", "b.png"}}}}};
  Json first = saveJson(args);
  ASSERT_EQ(first["succeeded"], 2);
  std::string before = readAll(work / "a.png");
  plugin->nodes["1:1"] = {400, 400, 1, ""};  // a different image this time
  Json second = saveJson(args);
  EXPECT_EQ(second["failed"], 2);
  EXPECT_EQ(second["results"][0]["error"], "file already exists at outputPath: " + (work / "a.png").string());
  EXPECT_EQ(second["results"][1]["error"], "file already exists at outputPath: " + (work / "b.png").string());
  EXPECT_EQ(readAll(work / "a.png"), before);
}

TEST_F(Exports, SaveScreenshotsReportsPerItem) {
  // A plugin error for one node fails only that item, with the plugin's text, and creates no file.
  plugin->nodes["1:3"].error = "node 1:3 not found";
  Json out = saveJson({{"items",
                        {"not an object",
                         {{"nodeId", "1:2"}, {"outputPath", "ok.png"}},
                         {{"nodeId", "1:3"}, {"outputPath", "missing.png"}},
                         {{"nodeId", 12}, {"outputPath", "x.png"}}}}});
  EXPECT_EQ(out["total"], 4);
  EXPECT_EQ(out["succeeded"], 1);
  EXPECT_EQ(out["failed"], 3);
  // A non-object item still gets a row, with its index and empty nodeId and outputPath.
  EXPECT_EQ(out["results"][0], (Json{{"index", 0}, {"nodeId", ""}, {"outputPath", ""}, {"success", false},
                                     {"error", "expected object, got string"}}));
  EXPECT_EQ(out["results"][1]["success"], true);
  EXPECT_EQ(out["results"][2]["error"], "node 1:3 not found");
  EXPECT_EQ(out["results"][2]["index"], 2);
  EXPECT_FALSE(stdfs::exists(work / "missing.png"));
  // A node ID of the wrong type is reported by field name and JSON type.
  EXPECT_EQ(out["results"][3]["error"], "nodeId: expected string, got number");

  // items that is not a list counts as an empty one.
  out = saveJson({{"items", "a.png"}});
  EXPECT_EQ(out["total"], 0);
  EXPECT_EQ(out["results"], Json::array());
}

TEST_F(Exports, FramesMergeIntoOnePdf) {
  // The upper-case .PDF extension is accepted, and the decks folder is created.
  auto r = executeExportFramesToPDF(ctx, node, {{"nodeIds", {"1:1", "1:2", "1:3"}}, {"outputPath", "decks/deck.PDF"}});
  ASSERT_FALSE(r.isError) << r.firstText();
  stdfs::path file = work / "decks/deck.PDF";
  Json out = parse(r.firstText());
  EXPECT_EQ(out["pageCount"], 3);
  EXPECT_EQ(out["outputPath"], file.string());
  EXPECT_EQ(out["success"], true);
  EXPECT_EQ(out["bytesWritten"], stdfs::file_size(file));
  EXPECT_EQ(plugin->sent().back().nodeIds, (std::vector<std::string>{"1:1", "1:2", "1:3"}));
  // The frame export sends only the IDs, no parameters.
  EXPECT_TRUE(plugin->sent().back().params.empty());

  // qpdf checks the file's structure and then its page count, one page for each frame.
  auto check = vd::testing::runProcess({"/usr/bin/qpdf", "--check", file.string()}, {});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  auto pages = vd::testing::runProcess({"/usr/bin/qpdf", "--show-npages", file.string()}, {});
  EXPECT_EQ(pages.exitCode, 0);
  EXPECT_EQ(pages.out, "3\n");
}

// Every path rule is checked before any request; only the existing file is found after the plugin
// has rendered, which is why that case alone sends a request.
TEST_F(Exports, FramesRefusals) {
  std::ofstream(work / "deck.pdf") << "mine";
  struct Case {
    const char* name;
    Json args;
    std::string error;
    bool sends;
  } cases[] = {
      {"no path", {{"nodeIds", {"1:1"}}}, "outputPath is required", false},
      {"path not a string", {{"nodeIds", {"1:1"}}, {"outputPath", 5}}, "outputPath is required", false},
      {"wrong extension", {{"nodeIds", {"1:1"}}, {"outputPath", "deck.png"}}, "outputPath must have a .pdf extension",
       false},
      {"outside", {{"nodeIds", {"1:1"}}, {"outputPath", "../deck.pdf"}},
       "outputPath must be inside the working directory: " + work.string(), false},
      {"existing file", {{"nodeIds", {"1:1"}}, {"outputPath", "deck.pdf"}},
       "file already exists: " + (work / "deck.pdf").string(), true},
  };
  for (const auto& c : cases) {
    size_t before = plugin->sent().size();
    auto r = executeExportFramesToPDF(ctx, node, c.args);
    EXPECT_TRUE(r.isError) << c.name;
    EXPECT_EQ(r.firstText(), c.error) << c.name;
    EXPECT_EQ(plugin->sent().size(), before + (c.sends ? 1 : 0)) << c.name;
  }
  // The existing file keeps its content.
  EXPECT_EQ(readAll(work / "deck.pdf"), "mine");
}

TEST_F(Exports, FramesFromABadPlugin) {
  struct Case {
    const char* name;
    Json frames;
    std::string error;
  } cases[] = {
      {"no frames", Json::array(), "no PDF frames returned by plugin"},
      {"empty base64", Json::array({{{"base64", base64Encode(makePdf(1))}}, {{"base64", ""}}}),
       "frame 1 has empty base64"},
      {"bad base64", Json::array({{{"base64", "%%%"}}}), "frame 0: base64 decode: illegal base64 data at input byte 0"},
  };
  // Each bad frame list is reported with the index of the failing frame, and decode errors carry
  // the decoder's own text.
  for (const auto& c : cases) {
    plugin->framesOverride = c.frames;
    auto r = executeExportFramesToPDF(ctx, node, {{"nodeIds", {"1:1"}}, {"outputPath", "bad.pdf"}});
    EXPECT_TRUE(r.isError) << c.name;
    EXPECT_EQ(r.firstText(), c.error) << c.name;
  }
  // Bytes that are no PDF: the merge fails, and qpdf writes nothing on standard output.
  plugin->framesOverride = Json::array({{{"base64", base64Encode("not a pdf at all")}}});
  ::testing::internal::CaptureStdout();
  // Standard output is captured around the call, so any output the merge writes there would fail
  // the empty-text check.
  auto r = executeExportFramesToPDF(ctx, node, {{"nodeIds", {"1:1"}}, {"outputPath", "bad.pdf"}});
  std::string stdoutText = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(r.firstText().rfind("merge PDFs: ", 0), 0u) << r.firstText();
  EXPECT_EQ(stdoutText, "");
  EXPECT_FALSE(stdfs::exists(work / "bad.pdf"));

  // The override is cleared so that only the plugin error is exercised.
  plugin->framesOverride = Json();
  plugin->errorFor = "export_frames_to_pdf";
  r = executeExportFramesToPDF(ctx, node, {{"nodeIds", {"1:1"}}, {"outputPath", "bad.pdf"}});
  EXPECT_EQ(r.firstText(), "export_frames_to_pdf failed in the plugin");
}

// A client that asked for progress hears of the merge, frame by frame, going
// on above what the plugin last reported and short of 100 until the file is
// written; one that did not ask is not reported to.
TEST_F(Exports, MergeReportsProgressAboveThePluginsReports) {
  struct Recorder : ProgressSink {
    std::vector<std::pair<double, std::string>> got;
    double start = 0;
    void report(double p, std::string_view m) override { got.emplace_back(p, std::string(m)); }
    // Before any report, reported() gives start, so the merge sees pluginReached as the progress
    // reached so far.
    double reported() const override { return got.empty() ? start : got.back().first; }
  };
  // At 99 the three reports must all fit between 99 and 100, each strictly above the last.
  for (double pluginReached : {0.0, 40.0, 99.0}) {
    SCOPED_TRACE(pluginReached);
    auto sink = std::make_shared<Recorder>();
    sink->start = pluginReached;
    auto withSink = Context::withProgress(ctx, sink);
    std::string path = "progress-" + std::to_string(int(pluginReached)) + ".pdf";
    auto r = executeExportFramesToPDF(withSink, node, {{"nodeIds", {"1:1", "1:2", "1:3"}}, {"outputPath", path}});
    ASSERT_FALSE(r.isError) << r.firstText();
    ASSERT_EQ(sink->got.size(), 3u);
    double last = pluginReached;
    for (size_t i = 0; i < sink->got.size(); ++i) {
      EXPECT_GT(sink->got[i].first, last);
      EXPECT_LT(sink->got[i].first, 100);
      EXPECT_EQ(sink->got[i].second, "merged " + std::to_string(i + 1) + " of 3 frames");
      last = sink->got[i].first;
    }
  }
}

// The plugin takes its time; meanwhile a folder of the checked path is
// swapped for a link to a folder outside. The file must not follow it.
TEST_F(Exports, FolderSwappedForALinkDuringTheExportIsRefused) {
  // Each layout runs twice, once with the openat2 walk and once with the per-element walk.
  struct Case {
    const char* name;
    BeneathWalk walk;
    const char* swapped;  // below work, swapped while the plugin renders
    const char* path;     // the outputPath
    bool pdf;             // export_frames_to_pdf rather than save_screenshots
  } cases[] = {
      {"shot, openat2", BeneathWalk::Openat2, "shots", "shots/a.png", false},
      {"shot, walk", BeneathWalk::PerElement, "shots", "shots/a.png", false},
      {"deeper shot, openat2", BeneathWalk::Openat2, "shots/2024", "shots/2024/new/a.png", false},
      {"deeper shot, walk", BeneathWalk::PerElement, "shots/2024", "shots/2024/new/a.png", false},
      {"deck, openat2", BeneathWalk::Openat2, "decks", "decks/deck.pdf", true},
      {"deck, walk", BeneathWalk::PerElement, "decks", "decks/deck.pdf", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // openat2 rows are skipped where it is not available.
    if (c.walk == BeneathWalk::Openat2 && !openat2Available()) continue;  // the walk rows still run
    setBeneathWalkForTesting(c.walk);
    // Every row starts from a fresh, empty work folder.
    stdfs::remove_all(work);
    stdfs::create_directories(work / c.swapped);
    stdfs::path swapped = work / c.swapped;
    // The swap runs when the request is sent, after the path was checked and before the file is
    // written; it is cleared at the end of each row, before the captured path goes out of scope.
    plugin->onSend = [&](const std::string&) {
      stdfs::rename(swapped, work / "moved-away");
      stdfs::create_directory_symlink(outside, swapped);
    };
    std::string error;
    if (c.pdf) {
      auto r = executeExportFramesToPDF(ctx, node, {{"nodeIds", {"1:1"}}, {"outputPath", c.path}});
      EXPECT_TRUE(r.isError);
      error = r.firstText();
    } else {
      Json out = saveJson({{"items", {{{"nodeId", "1:1"}, {"outputPath", c.path}}}}});
      EXPECT_EQ(out["failed"], 1);
      error = out["results"][0]["error"].get<std::string>();
    }
    // openat2 reports the whole folder path, the walk the element it met.
    EXPECT_EQ(error.rfind("mkdir: " + work.string() + "/" + std::string(c.swapped), 0), 0u) << error;
    EXPECT_NE(error.find("a symbolic link is in the way"), std::string::npos) << error;
    EXPECT_TRUE(stdfs::is_empty(outside)) << "nothing lands outside";
    EXPECT_TRUE(stdfs::is_empty(work / "moved-away")) << "nor in the folder that was moved away";
    plugin->onSend = nullptr;
  }
  // Later tests get the automatic walk choice back.
  setBeneathWalkForTesting(BeneathWalk::Auto);
}

// Paths known to fail are refused before the plugin is asked to render.
TEST_F(Exports, BadPathsAreRefusedBeforeThePluginIsAsked) {
  // A plain file to place in the middle of a path, and a folder link to a target that does not
  // exist.
  std::ofstream(work / "notes.txt") << "a file";
  stdfs::create_directory_symlink(tmp.path() / "nowhere", work / "dangling-dir");
  std::string outsideRefusal = "outputPath must be inside the working directory: " + work.string();
  std::string nul = "outputPath must not contain a NUL byte";
  std::string notFolder = "mkdir: " + (work / "notes.txt").string() + ": not a directory";
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {std::string("evil.sh\0.pdf", 12), nul},
      {std::string("dir\0/../x.pdf", 13), nul},
      {"../deck.pdf", outsideRefusal},
      {"sub/../../deck.pdf", outsideRefusal},
      {(outside / "deck.pdf").string(), outsideRefusal},
      {"/etc/deck.pdf", outsideRefusal},
      {"dangling-dir/deck.pdf", outsideRefusal},
      {"notes.txt/deck.pdf", notFolder},
      {"notes.txt/deeper/deck.pdf", notFolder},
  };
  // The NUL cases are built with explicit lengths so the NUL stays in the string: "evil.sh", NUL,
  // ".pdf" is 7 + 1 + 4 = 12 bytes, and "dir", NUL, "/../x.pdf" is 3 + 1 + 9 = 13.
  for (const auto& c : cases) {
    auto r = executeExportFramesToPDF(ctx, node, {{"nodeIds", {"1:1"}}, {"outputPath", c.path}});
    EXPECT_TRUE(r.isError) << c.path;
    EXPECT_EQ(r.firstText(), c.error) << c.path;

    // Each path ends in ".pdf", so replacing the last four characters gives the same path for
    // save_screenshots, which must refuse it with the same text.
    std::string png = c.path.substr(0, c.path.size() - 4) + ".png";
    Json out = saveJson({{"items", {{{"nodeId", "1:1"}, {"outputPath", png}}}}});
    EXPECT_EQ(out["results"][0]["error"], c.error) << c.path;
    EXPECT_EQ(out["results"][0]["outputPath"], png) << "the path as given";
  }
  // Neither tool sent anything or created any file or folder for any of these paths.
  EXPECT_TRUE(plugin->sent().empty());
  EXPECT_FALSE(stdfs::exists(work / "evil.sh"));
  EXPECT_FALSE(stdfs::exists(work / "dir"));
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_FALSE(stdfs::exists(tmp.path() / "nowhere"));
}

// Two documents with two pages and one page merge into three pages in order; progress comes once
// per document as (done, total).
TEST(MergePDFPages, KeepsOrderAndRefusesNothing) {
  std::vector<std::pair<size_t, size_t>> heard;
  auto merged = mergePDFPages({testing::makePdf(2), testing::makePdf(1)},
                              [&](size_t done, size_t total) { heard.emplace_back(done, total); });
  ASSERT_TRUE(merged.ok()) << merged.error().message();
  EXPECT_EQ(heard, (std::vector<std::pair<size_t, size_t>>{{1, 2}, {2, 2}}));
  QPDF check;
  // The merged bytes are read back from memory to count the pages.
  check.processMemoryFile("merged", merged->data(), merged->size());
  EXPECT_EQ(QPDFPageDocumentHelper(check).getAllPages().size(), 3u);
  // The progress callback can be left out; an empty input is an error.
  auto none = mergePDFPages({});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no pages to merge");
}

}  // namespace
}  // namespace vd::preview
