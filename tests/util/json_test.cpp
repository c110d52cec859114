/*
 * Tests the JSON encoder and parser in util/json. Numbers are written in their shortest round-trip
 * form, and whole doubles print like integers. Json objects come out with their keys sorted by
 * bytes, while OrderedJson keeps insertion order. Escape::None and Escape::HtmlSafe differ only in
 * the characters HtmlSafe rewrites, and ill-formed UTF-8 becomes U+FFFD in both modes. Non-finite
 * numbers make tryEncode fail, while encode writes null for them.
 */
#include "util/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace vd {
namespace {

// The plain and exponent forms switch between 1e20 and 1e21, and between 1e-6 and 1e-7. Negative
// zero loses its sign, and the double extremes keep all their significant digits.
TEST(JsonEncode, NumbersInShortestRoundTripForm) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},          {-0.0, "0"},        {1, "1"},           {-1, "-1"},        {100, "100"},
      {0.1, "0.1"},      {1.5, "1.5"},       {1e20, "100000000000000000000"},
      {1e21, "1e+21"},   {-1e21, "-1e+21"},  {1e-6, "0.000001"}, {1e-7, "1e-7"},
      {123456789.125, "123456789.125"},      {1.0 / 3, "0.3333333333333333"},
      {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    std::string s;
    // appendNumber appends to its buffer, so starting from an empty string makes the buffer the
    // whole output.
    json::appendNumber(s, c.in);
    EXPECT_EQ(s, c.out) << "for " << c.in;
  }
}

TEST(JsonEncode, WholeDoublesHaveNoFraction) {
  // The double 100.0 prints as 100, just like the integer 7. The keys come out as h, i, w even
  // though they were given as w, h, i.
  Json j = {{"w", 100.0}, {"h", 2.5}, {"i", 7}};
  EXPECT_EQ(json::encode(j), R"({"h":2.5,"i":7,"w":100})");
}

TEST(JsonEncode, MapsSortedRecordsInFieldOrder) {
  Json m;
  m["z"] = 1;
  m["a"] = 2;
  m["B"] = 3;
  // Keys sort by byte value, so "B" (0x42) comes before "a" (0x61).
  EXPECT_EQ(json::encode(m), R"({"B":3,"a":2,"z":1})");
  OrderedJson r;
  r["type"] = "x";
  r["requestId"] = "y";
  r["a"] = 1;
  EXPECT_EQ(json::encode(r), R"({"type":"x","requestId":"y","a":1})");
}

TEST(JsonEncode, HtmlSafeEscaping) {
  Json j = "a<b>&c\u2028d\u2029";
  EXPECT_EQ(json::encode(j), "\"a<b>&c\u2028d\u2029\"");
  EXPECT_EQ(json::encode(j, json::Escape::HtmlSafe), R"("a\u003cb\u003e\u0026c\u2028d\u2029")");
}

TEST(JsonEncode, ControlCharactersAndInvalidUtf8) {
  EXPECT_EQ(json::encode(Json(std::string("a\nb\t\x01\"\\"))), R"("a\nb\t\u0001\"\\")");
  EXPECT_EQ(json::encode(Json(std::string("ok\xff!"))), "\"ok\xEF\xBF\xBD!\"");
  // A character cut in the middle.
  EXPECT_EQ(json::encode(Json(std::string("\xE2\x82"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// The encoder copies runs of plain bytes whole; what it writes must stay
// what it wrote byte by byte: escapes at either end of a run, every control
// character, U+2028/U+2029 and their neighbours, ill-formed UTF-8 of each
// kind (each bad byte its own U+FFFD), and long runs around single escapes.
TEST(JsonEncode, TrickyStringsInBothModes) {
  std::string controls;
  std::string controlsOut;
  for (int c = 0; c < 0x20; ++c) {
    controls += static_cast<char>(c);
    const char* named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    controlsOut += named ? named : buf;
  }
  // DEL (0x7f) is not a JSON control character, so it is expected to pass through unescaped.
  controls += '\x7f';
  controlsOut += '\x7f';
  const std::string fffd = "\xEF\xBF\xBD";
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string in;
    std::string plain;     // Escape::None, without the quotes
    std::string htmlSafe;  // Escape::HtmlSafe, without the quotes
  };
  std::vector<Case> cases = {
      {"", "", ""},
      {controls, controlsOut, controlsOut},
      {"\"\\/'`", R"(\"\\/'`)", R"(\"\\/'`)"},
      {"<script>alert('&amp;')</script>", "<script>alert('&amp;')</script>",
       R"(\u003cscript\u003ealert('\u0026amp;')\u003c/script\u003e)"},
      // U+2028, U+2029, U+202A, then the first two bytes of a cut sequence.
      {"\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xAA|\xE2\x80", "\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xAA|" + fffd + fffd,
       "\\u2028|\\u2029|\xE2\x80\xAA|" + fffd + fffd},
      {"h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9D\x84\x9E \xE4\xB8\xAD", "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9D\x84\x9E \xE4\xB8\xAD",
       "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9D\x84\x9E \xE4\xB8\xAD"},
      // Overlong, surrogate, past U+10FFFF, never-leading, lone continuation,
      // and a four-byte sequence cut short.
      {"\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xF5|\x80|\xFF\xFE|\xF0\x9F\x98",
       times(fffd, 2) + "|" + times(fffd, 3) + "|" + times(fffd, 4) + "|" + fffd + "|" + fffd + "|" + times(fffd, 2) +
           "|" + times(fffd, 3),
       times(fffd, 2) + "|" + times(fffd, 3) + "|" + times(fffd, 4) + "|" + fffd + "|" + fffd + "|" + times(fffd, 2) +
           "|" + times(fffd, 3)},
      {"\nescapes at both ends\t", "\\nescapes at both ends\\t", "\\nescapes at both ends\\t"},
      {std::string(300, 'a') + "\"" + std::string(300, '\xE4') + "\x01" + std::string(100, '>'),
       std::string(300, 'a') + "\\\"" + times(fffd, 300) + "\\u0001" + std::string(100, '>'),
       std::string(300, 'a') + "\\\"" + times(fffd, 300) + "\\u0001" + times("\\u003e", 100)},
      {std::string("nul\0inside", 10), "nul\\u0000inside", "nul\\u0000inside"},
  };
  for (const auto& c : cases) {
    // Each case runs in both modes, with the quotes added around the expected body.
    EXPECT_EQ(json::encode(Json(c.in)), "\"" + c.plain + "\"") << c.in;
    EXPECT_EQ(json::encode(Json(c.in), json::Escape::HtmlSafe), "\"" + c.htmlSafe + "\"") << c.in;
    // appendString writes the same after text already in the buffer.
    std::string out = "x";
    // The buffer already holds "x", so appendString has to append after it rather than overwrite
    // it.
    json::appendString(out, c.in, json::Escape::HtmlSafe);
    EXPECT_EQ(out, "x\"" + c.htmlSafe + "\"") << c.in;
  }
}

TEST(JsonEncode, NumbersAndKeysInsideValues) {
  // The first key is "<k>" because '<' (0x3C) sorts before 'k' and 'n', which is why every
  // expectation starts with it. The double 9007199254740993.0 is stored as 2^53 and prints as
  // 9007199254740992. The uint64 maximum and the int64 minimum print as exact integers.
  Json v = {{"k\"ey", -0.0},
            {"<k>",
             {1e21, 1e-7, std::numeric_limits<uint64_t>::max(), std::numeric_limits<int64_t>::min(),
              9007199254740993.0, 0.1, -1.5e300}},
            {"nested", {{"a", Json::array()}, {"b", Json::object()}, {"c", nullptr}, {"d", true}}}};
  const std::string rest =
      R"(:[1e+21,1e-7,18446744073709551615,-9223372036854775808,9007199254740992,0.1,-1.5e+300],)"
      R"("k\"ey":0,"nested":{"a":[],"b":{},"c":null,"d":true}})";
  EXPECT_EQ(json::encode(v), R"({"<k>")" + rest);
  EXPECT_EQ(json::encode(v, json::Escape::HtmlSafe), R"({"\u003ck\u003e")" + rest);
  // toOrdered copies the already sorted object, so its encoding matches the sorted one.
  EXPECT_EQ(json::encode(json::toOrdered(v)), R"({"<k>")" + rest);
}

TEST(JsonEncode, NonFiniteFailsTryEncode) {
  Json j = {{"x", std::numeric_limits<double>::infinity()}};
  // Infinity has no JSON form, so tryEncode reports an error while encode substitutes null.
  auto r = json::tryEncode(j);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(json::encode(j), R"({"x":null})");
}

TEST(JsonParse, NumbersToDoubles) {
  auto j = json::parse(R"({"a":1,"b":[2,{"c":3}],"d":"4"})");
  ASSERT_TRUE(j.ok());
  // numbersToDoubles turns integers into floats through nested arrays and objects but leaves the
  // string "4" alone. The encoding does not change, because whole doubles print without a
  // fraction.
  Json d = json::numbersToDoubles(*j);
  EXPECT_TRUE(d["a"].is_number_float());
  EXPECT_TRUE(d["b"][1]["c"].is_number_float());
  EXPECT_TRUE(d["d"].is_string());
  EXPECT_EQ(json::encode(d), R"({"a":1,"b":[2,{"c":3}],"d":"4"})");
  EXPECT_FALSE(json::parse("{nope").ok());
}

}  // namespace
}  // namespace vd
