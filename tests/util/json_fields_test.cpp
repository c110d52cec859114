/*
 * Tests FieldReader, which reads typed fields out of a parsed JSON value. An absent or null key
 * succeeds and leaves the caller's variable untouched, while a value of the wrong kind produces
 * whatever error the reader's callback builds. Integers must be whole and fit in int64, and a
 * value that is not an object reads as having no fields. readerOf supplies a callback that joins
 * key, wanted kind and actual kind, so each case can compare messages exactly.
 */
#include "util/json_fields.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vd::json {
namespace {

// Words a wrong kind as "key:want:got" so each case can name what it expects.
FieldReader readerOf(const Json& j) {
  return FieldReader(j, [](const char* key, const char* want, const Json& got) {
    return Error(std::string(key) + ":" + want + ":" + std::string(kindName(got)), ErrorKind::Parse);
  });
}

// On a parse failure it records a test failure and returns a null Json, so the test goes on with
// an empty value.
Json parsed(const char* text) {
  auto j = parse(text);
  EXPECT_TRUE(j) << text;
  return j ? *j : Json();
}

TEST(FieldReader, AbsentAndNullLeaveTheValue) {
  Json j = parsed(R"({"n": null})");
  auto r = readerOf(j);
  std::string s = "kept";
  double d = 1.5;
  bool b = true;
  int64_t i = 7;
  for (const char* key : {"n", "missing"}) {
    EXPECT_TRUE(r.str(key, s));
    EXPECT_TRUE(r.num(key, d));
    EXPECT_TRUE(r.boolean(key, b));
    EXPECT_TRUE(r.integer(key, i));
    auto a = r.array(key);
    ASSERT_TRUE(a);
    // For an absent or null key, array succeeds with a null pointer rather than an error.
    EXPECT_EQ(*a, nullptr);
  }
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(d, 1.5);
  EXPECT_TRUE(b);
  EXPECT_EQ(i, 7);
}

TEST(FieldReader, KindsAndTheirErrors) {
  Json j = parsed(R"({"s": "text", "d": 2.5, "b": false, "a": [1], "o": {}})");
  auto r = readerOf(j);
  std::string s;
  double d = 0;
  bool b = true;
  ASSERT_TRUE(r.str("s", s));
  EXPECT_EQ(s, "text");
  ASSERT_TRUE(r.num("d", d));
  EXPECT_EQ(d, 2.5);
  ASSERT_TRUE(r.boolean("b", b));
  EXPECT_FALSE(b);
  auto a = r.array("a");
  ASSERT_TRUE(a);
  ASSERT_NE(*a, nullptr);
  EXPECT_EQ((*a)->size(), 1u);

  struct Case {
    Status got;
    const char* want;
  };
  // Each call runs while the array is built. The lambda turns the Result that array returns into a
  // Status, so all four cases share one shape.
  const Case cases[] = {
      {r.str("d", s), "d:string:number"},
      {r.num("s", d), "s:number:string"},
      {r.boolean("o", b), "o:boolean:object"},
      {[&]() -> Status {
         auto arr = r.array("o");
         if (!arr) return arr.error();
         return {};
       }(),
       "o:array:object"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.want;
    EXPECT_EQ(c.got.error().message(), c.want);
  }
}

TEST(FieldReader, IntegersWithinInt64) {
  struct Case {
    const char* text;
    bool ok;
    int64_t want;
  };
  // 3.0 is accepted because it is whole, while 2.5 is not. 9223372036854775808 is one past
  // INT64_MAX, so it is refused, as are larger numbers and a string.
  const Case cases[] = {
      {R"({"v": 42})", true, 42},
      {R"({"v": -3})", true, -3},
      {R"({"v": 3.0})", true, 3},
      {R"({"v": 9223372036854775807})", true, INT64_MAX},
      {R"({"v": -9223372036854775808})", true, INT64_MIN},
      {R"({"v": 2.5})", false, 0},
      {R"({"v": 9223372036854775808})", false, 0},
      {R"({"v": 18446744073709551615})", false, 0},
      {R"({"v": 1e300})", false, 0},
      {R"({"v": "4"})", false, 0},
  };
  for (const auto& c : cases) {
    Json j = parsed(c.text);
    int64_t v = 0;
    Status st = readerOf(j).integer("v", v);
    EXPECT_EQ(static_cast<bool>(st), c.ok) << c.text;
    // Only the "v:integer:" prefix is compared, so the check does not depend on which kind name
    // the callback appends.
    if (st) EXPECT_EQ(v, c.want) << c.text;
    else EXPECT_EQ(st.error().message().substr(0, 10), "v:integer:") << c.text;
  }
}

// An array has no fields, so str reports success and leaves the variable as it was.
TEST(FieldReader, NotAnObjectReadsAsEmpty) {
  Json j = parsed("[1, 2]");
  std::string s = "kept";
  EXPECT_TRUE(readerOf(j).str("s", s));
  EXPECT_EQ(s, "kept");
}

}  // namespace
}  // namespace vd::json
