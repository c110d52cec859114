// The bridge's pure helpers: file lists, time stamps, durations, origins.
#include <gtest/gtest.h>

#include "bridge/files.hpp"
#include "bridge/messages.hpp"
#include "bridge/origin.hpp"
#include "util/json.hpp"

using namespace vd::bridge;
using namespace std::chrono;

// Only fileId and fileName reach the output, so version and other fields are dropped, and an empty
// list prints as the bare array "[]".
TEST(DescribeFiles, CompactHtmlSafeBriefs) {
  EXPECT_EQ(describeFiles({}), "[]");
  EXPECT_EQ(describeFiles({FileInfo{"abc", "Checkout", "1.2", "t"}}),
            R"([{"fileId":"abc","fileName":"Checkout"}])");
  EXPECT_EQ(describeFiles({FileInfo{"b", "A<B & C>", "", ""}, FileInfo{"conn-3", "", "", ""}}),
            R"([{"fileId":"b","fileName":"A\u003cB \u0026 C\u003e"},{"fileId":"conn-3","fileName":""}])");
}

TEST(DescribeFiles, BoundedForManyFilesAndLongNames) {
  // 500 connections with long names once made a half-megabyte error text.
  std::vector<FileInfo> many;
  // Each name of 1000 bytes exceeds kMaxDescribedText, and 500 files exceed kMaxDescribedFiles, so
  // both the per-name and the per-list bounds are exercised.
  for (int i = 0; i < 500; ++i) many.push_back(FileInfo{"f" + std::to_string(i), std::string(1000, 'n'), "", ""});
  std::string text = describeFiles(many);
  // The allowance is twice the text limit plus 80 bytes per listed file, so the total size depends
  // on the file cap, not on the 500 inputs.
  EXPECT_LT(text.size(), kMaxDescribedFiles * (2 * kMaxDescribedText + 80));
  // The files left out are counted after the array; with a cap of 20, for instance, the tail would
  // be " (and 480 more)".
  const std::string more = " (and " + std::to_string(500 - kMaxDescribedFiles) + " more)";
  // This guards the substr below against text shorter than the expected tail.
  ASSERT_GE(text.size(), more.size());
  EXPECT_EQ(text.substr(text.size() - more.size()), more);
  // The listed part is still one JSON array, of the first files in order.
  auto parsed = vd::json::parse(text.substr(0, text.size() - more.size()));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), kMaxDescribedFiles);
  EXPECT_EQ((*parsed)[0]["fileId"], "f0");
  EXPECT_EQ((*parsed)[kMaxDescribedFiles - 1]["fileId"], "f" + std::to_string(kMaxDescribedFiles - 1));
  std::string name = (*parsed)[0]["fileName"];
  // rfind with position 0 works as a starts-with check: the cut name keeps its first
  // kMaxDescribedText bytes and then carries a note ending in "more bytes)".
  EXPECT_EQ(name.rfind(std::string(kMaxDescribedText, 'n'), 0), 0u);
  EXPECT_NE(name.find("more bytes)"), std::string::npos);
  // Exactly the limit lists everything, without a remainder note.
  many.resize(kMaxDescribedFiles);
  EXPECT_EQ(describeFiles(many).find("more)"), std::string::npos);
}

// Files sort by connection time, earliest first, and ties break by fileId: alpha and conn-2 share
// t0, and "alpha" < "conn-2".
TEST(OrderFiles, EarliestFirstThenByIdentifier) {
  auto t0 = system_clock::time_point(seconds(1700000000));
  std::vector<ConnectedFile> files = {
      {FileInfo{"zeta", "", "", ""}, t0 + milliseconds(5)},
      {FileInfo{"conn-2", "", "", ""}, t0},
      {FileInfo{"alpha", "", "", ""}, t0},
      {FileInfo{"beta", "", "", ""}, t0 - milliseconds(1)},
  };
  std::vector<std::string> ids;
  for (const auto& f : orderFiles(files)) ids.push_back(f.fileId);
  EXPECT_EQ(ids, (std::vector<std::string>{"beta", "alpha", "conn-2", "zeta"}));
}

// Whole minutes keep a "0s" field, values under a second print in ms, and fractional seconds print
// as 1.5s; 3723000 ms is 1h 2m 3s.
TEST(FormatDuration, LikeTheLogLinesPrintThem) {
  struct Case {
    int64_t ms;
    const char* want;
  };
  for (auto c : {Case{60000, "1m0s"}, Case{120000, "2m0s"}, Case{200, "200ms"}, Case{1500, "1.5s"},
                 Case{3723000, "1h2m3s"}, Case{0, "0s"}}) {
    EXPECT_EQ(formatDuration(milliseconds(c.ms)), c.want);
  }
}

// Accepted origins are a missing header, the lowercase literal "null", and https figma.com or its
// subdomains with any host case and at most port 443; other ports, http, paths, userinfo,
// fragments and empty labels are refused.
TEST(Origin, OnlyFigmaPagesAndNonBrowserClients) {
  struct Case {
    const char* origin;
    bool present;
    bool allowed;
  };
  std::vector<Case> cases = {
      {"", false, true},  // no Origin header: not a browser page
      {"null", true, true},
      {"https://figma.com", true, true},
      {"https://www.figma.com", true, true},
      {"https://x.figma.com", true, true},
      {"https://WWW.Figma.com", true, true},
      {"https://www.figma.com:443", true, true},
      {"https://evilfigma.com", true, false},
      {"http://figma.com", true, false},
      {"https://figma.com.evil.io", true, false},
      {"https://figma.com:8443", true, false},
      {"https://figma.com/", true, false},
      {"https://.figma.com", true, false},
      {"https://a..figma.com", true, false},
      {"https://evil.io#.figma.com", true, false},
      {"https://user@figma.com", true, false},
      {"", true, false},  // present but empty
      {"NULL", true, false},
  };
  // The present flag separates a missing header from an empty one, so the two "" cases expect
  // opposite results.
  for (const auto& c : cases)
    EXPECT_EQ(isAllowedOrigin(c.origin, c.present), c.allowed) << c.origin << " present=" << c.present;
}

// Accepted versions are lowercase "dev" or one to four dot-separated numeric parts; suffixes,
// prefixes and empty parts are refused.
TEST(PluginVersion, CheckedForm) {
  for (const char* ok : {"1.9.0", "dev", "2.0.1.7", "1", "10.20"}) EXPECT_TRUE(isCheckedPluginVersion(ok)) << ok;
  for (const char* bad : {"1.9.0-beta", "1.2.3.4.5", "", "v1.2", "1..2", "1.", "Dev"})
    EXPECT_FALSE(isCheckedPluginVersion(bad)) << bad;
}

TEST(DecodeResponse, KeepsStructureAndRefusesWrongKinds) {
  auto r = decodeResponse(R"({"type":"t","requestId":"r","data":{"a":[1,"x",{"b":null}],"c":true,"d":1.5},"progress":0,"extra":{"k":[]}})");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->data.has_value());
  // Nested data comes back unchanged, and the unknown "extra" member does not stop decoding.
  EXPECT_EQ(*r->data, (vd::Json{{"a", {1, "x", {{"b", nullptr}}}}, {"c", true}, {"d", 1.5}}));
  auto progress = decodeResponse(R"({"requestId":"r","progress":40,"message":"m","data":{}})");
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->progress, 40);
  auto empty = decodeResponse(R"({"requestId":"r"})");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->data.has_value());
  // Non-object roots, truncated or trailing text, and known fields of the wrong kind, such as
  // string or fractional progress or a numeric fileId, all fail.
  for (const char* bad : {"{", "[]", "\"s\"", R"({"progress":"40"})", R"({"on":1})", R"({"fileId":5})",
                          R"({"a":1} trailing)", R"({"progress":1.5})"})
    EXPECT_FALSE(decodeResponse(bad)) << bad;
}
