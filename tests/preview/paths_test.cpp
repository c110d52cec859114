// Small pure pieces of the export and preview tools: Base64, formats, paths,
// URLs, the stack chip and the export scale.
#include <gtest/gtest.h>

#include <fstream>

#include "preview/base64.hpp"
#include "preview/output_path.hpp"
#include "preview/page.hpp"
#include "preview/preview_tool.hpp"
#include "support/temp_dir.hpp"

namespace vd::preview {
namespace {

namespace stdfs = std::filesystem;

// Standard alphabet with "=" padding. Three zero-and-high bytes encode to "AP/+", which shows that
// bytes are treated as unsigned.
TEST(Base64, RoundTripsAndRefusesMalformedInput) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    auto back = base64Decode(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(*back, c.bytes);
  }
  // Decoding skips CR and LF, so line-wrapped Base64 still decodes.
  EXPECT_EQ(base64Decode("Zm9v\r\nYg==").value_or("?"), "foob");
  // Each error names the byte offset where decoding failed. "Zg" fails at 2, its end, where
  // padding was due. "Z===" fails at 1. "Zg==Zg==" fails at 4, the first byte after the padding.
  // The URL-safe "-" fails at its own offset.
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"Zg", "illegal base64 data at input byte 2"},       // missing padding
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},  // data after padding
      {"Zm9v!", "illegal base64 data at input byte 4"},
      {"Zm-v", "illegal base64 data at input byte 2"},      // URL alphabet
  };
  for (const auto& b : bad) {
    auto r = base64Decode(b.text);
    ASSERT_FALSE(r.ok()) << b.text;
    EXPECT_EQ(r.error().message(), b.error) << b.text;
  }
}

// Only the final path element's last extension counts, matched without regard to case, and "jpeg"
// maps to JPG. A backslash also splits elements, and unknown or absent extensions give "".
TEST(InferFormat, FromTheLastExtension) {
  struct Case {
    const char* path;
    const char* format;
  } cases[] = {{"a.png", "PNG"}, {"a.JPG", "JPG"}, {"a.jpeg", "JPG"}, {"dir.svg/x.Svg", "SVG"}, {"x.pdf", "PDF"},
               {"x.gif", ""},    {"out", ""},      {"dir.png/out", ""}, {"dir.png\\out", ""}, {"a.png.bak", ""}};
  for (const auto& c : cases) EXPECT_EQ(inferFormat(c.path), c.format) << c.path;
}

// Relative paths are taken against work and cleaned lexically before links are resolved, so
// "out-link/../g.png" stays inside. A link inside work resolves to its real target. Anything whose
// resolved path leaves work is refused, and so is a name beginning with two dots.
TEST(ResolveOutputPath, InsideOnlyWithLinksResolved) {
  vd::testing::TempDir tmp;
  stdfs::path work = tmp.path() / "work";
  stdfs::create_directories(work / "real");
  stdfs::create_directories(tmp.path() / "outside");
  stdfs::create_directory_symlink(tmp.path() / "outside", work / "out-link");
  stdfs::create_directory_symlink(work / "real", work / "in-link");
  struct Case {
    std::string given;
    std::string resolved;  // "" when refused
  } cases[] = {
      {"a.png", (work / "a.png").string()},
      {"./x/../b.png", (work / "b.png").string()},
      {(work / "c.png").string(), (work / "c.png").string()},
      {"in-link/d.png", (work / "real/d.png").string()},
      {"../a.png", ""},
      {(tmp.path() / "outside/e.png").string(), ""},
      {"out-link/f.png", ""},
      {"out-link/../g.png", (work / "g.png").string()},  // cleaned before links are followed
      {"..hidden.png", ""},                             // anything that begins with two dots
  };
  for (const auto& c : cases) {
    auto r = resolveOutputPath(c.given, work);
    if (c.resolved.empty()) {
      ASSERT_FALSE(r.ok()) << c.given;
      // Every refusal gives the same message, naming the working directory as given rather than
      // its resolved form.
      EXPECT_EQ(r.error().message(), "outputPath must be inside the working directory: " + work.string());
    } else {
      ASSERT_TRUE(r.ok()) << c.given << ": " << r.error().message();
      EXPECT_EQ(r->string(), c.resolved) << c.given;
    }
  }
}

// The target splits into the real working directory and a clean path below
// it: what the file is later created through.
TEST(ResolveOutputTarget, RootAndPathBelowIt) {
  vd::testing::TempDir tmp;
  stdfs::path real = tmp.path() / "real-work";
  stdfs::create_directories(real / "in");
  // Because work is reached through a link, root must equal the canonical real directory, not work
  // itself.
  stdfs::create_directory_symlink(real, tmp.path() / "work");  // the working directory is reached by a link
  stdfs::path work = tmp.path() / "work";
  std::ofstream(real / "notes.txt") << "x";
  struct Case {
    std::string given;
    std::string rel;    // "" when refused
    std::string error;  // when refused
  } cases[] = {
      {"a.png", "a.png", ""},
      {"in/new/b.png", "in/new/b.png", ""},
      {(work / "in/c.png").string(), "in/c.png", ""},
      {"in/../../d.png", "", "outputPath must be inside the working directory: " + work.string()},
      {std::string("x.sh\0.png", 9), "", "outputPath must not contain a NUL byte"},
      {std::string("\0", 1), "", "outputPath must not contain a NUL byte"},
      {"notes.txt/e.png", "", "mkdir: " + (real / "notes.txt").string() + ": not a directory"},
  };
  // A NUL byte is refused with its own message, even as the whole path. A regular file standing
  // where a folder should be is reported under "mkdir:" with the real path. A folder that does not
  // exist yet, such as in/new, is accepted.
  for (const auto& c : cases) {
    auto t = resolveOutputTarget(c.given, work);
    if (c.rel.empty()) {
      ASSERT_FALSE(t.ok()) << c.given;
      EXPECT_EQ(t.error().message(), c.error) << c.given;
      continue;
    }
    ASSERT_TRUE(t.ok()) << c.given << ": " << t.error().message();
    // full() is root joined with rel, so it names the real location even when the given path went
    // through the link.
    EXPECT_EQ(t->root, stdfs::canonical(real)) << c.given;
    EXPECT_EQ(t->rel.string(), c.rel) << c.given;
    EXPECT_EQ(t->full(), stdfs::canonical(real) / c.rel) << c.given;
  }
}

TEST(PreviewFileURL, SlashesAndPercentEncoding) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"C:\\Temp\\x\\index.html", "file:///C:/Temp/x/index.html"},
      {"/tmp/vellumdock-preview-1/index.html", "file:///tmp/vellumdock-preview-1/index.html"},
      {"/tmp/a b/#x?.html", "file:///tmp/a%20b/%23x%3F.html"},
      {"/tmp/ü.html", "file:///tmp/%C3%BC.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(previewFileURL(c.path), c.url) << c.path;
}

// The "target:" prefix is matched without regard to case and may have blanks around it, and the
// rest is trimmed. "Targets:" and a bare "target" are left as they are.
TEST(CleanStack, DropsTheTargetPrefix) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"TARGET: Vue 3", "Vue 3"}, {"  target:React ", "React"}, {"Vue 3", "Vue 3"}, {"", ""},
               {"Targets: x", "Targets: x"}, {"target", "target"}};
  for (const auto& c : cases) EXPECT_EQ(cleanStack(c.in), c.out) << c.in;
}

// The scale is 480 divided by the longer side, at most 1: 4000 gives 0.12, and 960 gives 0.5. A
// side of 100000 would give 0.0048 but yields 0.01. A zero or negative side gets 0.25.
TEST(PreviewScale, KeepsTheLongerSideAt480) {
  struct Case {
    double edge, scale;
  } cases[] = {{4000, 0.12}, {0, 0.25}, {-3, 0.25}, {480, 1}, {100, 1}, {960, 0.5}, {100000, 0.01}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(previewScale(c.edge), c.scale) << c.edge;
}

// One decimal, rounded, and a value that rounds to zero keeps its sign: −0.04 gives "-0.0".
TEST(Px, OneDecimal) {
  EXPECT_EQ(px(24), "24.0");
  EXPECT_EQ(px(12.26), "12.3");
  EXPECT_EQ(px(-0.04), "-0.0");
}

}  // namespace
}  // namespace vd::preview
