// The sample preview page in headless Chromium: the diagram and the cards
// render, user text stays text, nothing is logged on the console, and the
// page follows the light and dark colour schemes.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <regex>

#include "sample_page.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vd::preview {
namespace {

namespace stdfs = std::filesystem;
constexpr const char* kChromium = "/usr/bin/chromium";

// Browser::run starts one headless Chromium per call, wrapped in /usr/bin/timeout so a hung
// browser is killed after 120 seconds; the result carries the exit code, standard output and
// standard error.
struct Browser {
  vd::testing::ProcessResult run(const std::vector<std::string>& extra, const std::string& url) {
    // A fresh profile folder per run, removed when run returns, so no state carries from one run
    // to the next.
    vd::testing::TempDir profile;
    std::vector<std::string> args = {"/usr/bin/timeout", "120", kChromium, "--headless", "--no-sandbox",
                                     "--disable-gpu", "--disable-quic", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + profile.path().string(),
                                     "--hide-scrollbars", "--window-size=1280,1400"};
    // The caller's flags follow the fixed ones, and the URL always comes last.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    return vd::testing::runProcess(args, {});
  }
};

// Counts overlapping matches, since each search restarts one character after the last hit: "aaa"
// holds "aa" twice. An empty needle matches at every position, s.size() + 1 times.
size_t count(const std::string& s, const std::string& needle) {
  size_t n = 0;
  for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
  return n;
}

// Collects the text matched by a pattern for Chromium log entries whose tag contains CONSOLE
// followed by a colon or an opening parenthesis, which is how the page's console messages appear
// in the log on standard error.
std::vector<std::string> consoleLines(const std::string& log) {
  std::vector<std::string> lines;
  std::regex console(R"(^.*:CONSOLE[:(].*$)");
  for (std::sregex_iterator it(log.begin(), log.end(), console), end; it != end; ++it) lines.push_back(it->str());
  return lines;
}

class PreviewInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test in the fixture is skipped, not failed, where the browser is absent.
    if (!stdfs::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
    // The title mixes markup, an ampersand and a script tag, so the DOM test can check that user
    // text is escaped and never becomes elements.
    page = testing::writeSamplePage(tmp.path(), "Board map <b>bold</b> & <script>alert(1)</script>");
    ASSERT_FALSE(page.empty());
    url = "file://" + page;
  }

  vd::testing::TempDir tmp;
  std::string page, url;
  Browser browser;
};

TEST_F(PreviewInBrowser, RendersDiagramAndCardsWithoutConsoleMessages) {
  // --dump-dom prints the rendered DOM on standard output, while --enable-logging=stderr sends the
  // log, console lines included, to standard error.
  auto r = browser.run({"--enable-logging=stderr", "--v=0", "--dump-dom"}, url);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string& dom = r.out;
  // The counts are those of the sample page: one diagram with six nodes and seven edges, and five
  // cards, one of which shows the failure text.
  EXPECT_EQ(count(dom, "<svg class=\"flow\""), 1u);
  EXPECT_EQ(count(dom, "<g class=\"node kind-"), 6u);
  EXPECT_EQ(count(dom, "<path class=\"edge"), 7u);
  EXPECT_EQ(count(dom, "<article class=\"card\""), 5u);
  EXPECT_EQ(count(dom, "Screenshot failed: export timed out"), 1u);
  EXPECT_NE(dom.find("<title>Board map &lt;b&gt;bold&lt;/b&gt; &amp; &lt;script&gt;alert(1)&lt;/script&gt;</title>"),
            std::string::npos);
  EXPECT_EQ(dom.find("<b>bold</b>"), std::string::npos) << "markup in the title became elements";
  EXPECT_EQ(count(dom, "<script"), 0u);
  // The streamed message is evaluated only when the expectation fails, so front() is called only
  // on a non-empty list.
  EXPECT_TRUE(consoleLines(r.err).empty()) << consoleLines(r.err).front();

  // Every image the page refers to was written beside it.
  std::regex src(R"((?:src|href)="([^"#:]+\.png)\")");
  stdfs::path dir = stdfs::path(page).parent_path();
  // The capture excludes ':' and '#', so data: URLs, URLs with a scheme and fragments are skipped,
  // and only relative names are checked, resolved against the page's folder.
  for (std::sregex_iterator it(dom.begin(), dom.end(), src), end; it != end; ++it)
    EXPECT_TRUE(stdfs::exists(dir / (*it)[1].str())) << (*it)[1].str();
}

TEST_F(PreviewInBrowser, FollowsTheColourScheme) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    int r, g, b;  // the page background
  } cases[] = {
      {"light", {}, 0xf6, 0xf7, 0xf7},
      {"dark", {"--force-dark-mode", "--blink-settings=preferredColorScheme=0"}, 0x16, 0x17, 0x17},
  };
  for (const auto& c : cases) {
    stdfs::path shot = tmp.path() / (std::string(c.name) + ".png");
    // A copy, because the case is const and the screenshot flag is added per run.
    auto flags = c.flags;
    flags.push_back("--screenshot=" + shot.string());
    auto r = browser.run(flags, url);
    ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    int w = 0, h = 0, channels = 0;
    // Asking for 3 components makes stb_image return tightly packed RGB whatever the file holds;
    // channels receives the file's own count.
    unsigned char* pixels = stbi_load(shot.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr) << c.name;
    ASSERT_GT(w, 10);
    // Row 5, column 5 at 3 bytes a pixel: with w = 1280 the offset is (5 × 1280 + 5) × 3 = 19215.
    const unsigned char* p = pixels + (5 * w + 5) * 3;  // a corner of the page background
    // Each channel may differ by 2 from the expected background colour.
    EXPECT_NEAR(p[0], c.r, 2) << c.name;
    EXPECT_NEAR(p[1], c.g, 2) << c.name;
    EXPECT_NEAR(p[2], c.b, 2) << c.name;
    stbi_image_free(pixels);
  }
}

}  // namespace
}  // namespace vd::preview
