#include "util/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vd {
namespace {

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
    json::appendNumber(s, c.in);
    EXPECT_EQ(s, c.out) << "for " << c.in;
  }
}

TEST(JsonEncode, WholeDoublesHaveNoFraction) {
  Json j = {{"w", 100.0}, {"h", 2.5}, {"i", 7}};
  EXPECT_EQ(json::encode(j), R"({"h":2.5,"i":7,"w":100})");
}

TEST(JsonEncode, MapsSortedRecordsInFieldOrder) {
  Json m;
  m["z"] = 1;
  m["a"] = 2;
  m["B"] = 3;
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

TEST(JsonEncode, NonFiniteFailsTryEncode) {
  Json j = {{"x", std::numeric_limits<double>::infinity()}};
  auto r = json::tryEncode(j);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(json::encode(j), R"({"x":null})");
}

TEST(JsonParse, NumbersToDoubles) {
  auto j = json::parse(R"({"a":1,"b":[2,{"c":3}],"d":"4"})");
  ASSERT_TRUE(j.ok());
  Json d = json::numbersToDoubles(*j);
  EXPECT_TRUE(d["a"].is_number_float());
  EXPECT_TRUE(d["b"][1]["c"].is_number_float());
  EXPECT_TRUE(d["d"].is_string());
  EXPECT_EQ(json::encode(d), R"({"a":1,"b":[2,{"c":3}],"d":"4"})");
  EXPECT_FALSE(json::parse("{nope").ok());
}

}  // namespace
}  // namespace vd
