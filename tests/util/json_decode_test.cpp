// The program's JSON reader against nlohmann's reader: same verdict, same
// value, on ordinary and awkward inputs; and where it deliberately differs
// (unpaired surrogates, nesting).
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "util/json.hpp"
#include "util/json_decode.hpp"
#include "util/json_transcode.hpp"

using vd::Json;
using vd::OrderedJson;
namespace json = vd::json;

namespace {

vd::Result<Json> decodeText(const std::string& text) { return json::parse(text); }

// With a null callback and exceptions off, the reference reader returns a discarded value instead
// of throwing, and our reader must then refuse too. Otherwise the values must compare equal, and
// their types must match as well, because numbers of different kinds can compare equal.
void expectSameAsReference(const std::string& text) {
  Json ref = Json::parse(text, nullptr, false);
  auto ours = decodeText(text);
  if (ref.is_discarded()) {
    EXPECT_FALSE(ours) << "accepted: " << text;
    return;
  }
  ASSERT_TRUE(ours) << text << ": " << ours.error().message();
  EXPECT_EQ(*ours, ref) << text;
  EXPECT_EQ(ours->type(), ref.type()) << text;
}

}  // namespace

// The accepted inputs reach both sides of the unsigned 64-bit and signed 64-bit limits,
// out-of-range exponents, a repeated key, escapes and raw UTF-8. The refused inputs come after the
// marker; in every case the test only requires our verdict to match the reference's.
TEST(JsonDecode, AgreesWithTheReferenceReader) {
  const std::vector<std::string> inputs = {
      "{}", "[]", " {\"a\" : [1, -2, 3.5, 1e3, -0, 0.0e-0, true, false, null]}\n", "\"x\"", "0", "-0",
      "18446744073709551615", "18446744073709551616", "9223372036854775807", "-9223372036854775808",
      "-9223372036854775809", "1e400", "1e-400", "{\"a\":1,\"a\":2}", "\"\\u00e9\\ud83d\\ude00\\n\\t\\/\\\\\\\"\"",
      "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "[[[[[]]]]]",
      // refused
      "", " ", "{", "[1,]", "{\"a\":1,}", "01", "1.", ".5", "-", "+1", "1e", "tru", "nul", "[1 2]", "{\"a\" 1}",
      "{a:1}", "'x'", "\"\\x\"", "\"\\u12\"", "\"a\nb\"",
      "\"\xFF\"", "\"\xC3\"", "\"\xED\xA0\x80\"", "{} {}", "[1] x", "\"unterminated", "\"\\\"", "// c\n{}",
      "NaN", "Infinity",
  };
  for (const auto& in : inputs) expectSameAsReference(in);
}

// A refusal names the problem and the byte where the reader stopped, and the
// transcoder (which reads with the same lexer) says the same.
TEST(JsonDecode, RefusalsNameTheProblemAndTheByte) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Byte offsets count from 0; for example, in "[1,]" the ']' that cannot start a value is at byte
  // 3.
  const Case cases[] = {
      {"", "unexpected end of input at byte 0"},
      {"[1,", "unexpected end of input at byte 3"},
      {"[1", "unexpected end of input at byte 2"},
      {"[1,]", "unexpected character at byte 3"},
      {"{\"a\":1,}", "expected a key at byte 7"},
      {"{\"a\" 1}", "expected ':' at byte 5"},
      {"[1 2]", "expected ',' or ']' at byte 3"},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}' at byte 7"},
      {"01", "unexpected content after the value at byte 1"},
      {"{} x", "unexpected content after the value at byte 3"},
      {"tru", "invalid literal at byte 0"},
      {"[nul]", "invalid literal at byte 1"},
      {"1.", "invalid number at byte 2"},
      {"-", "invalid number at byte 1"},
      {"-x", "invalid number at byte 1"},
      {"1e+", "invalid number at byte 3"},
      {"[1e400]", "number out of range at byte 6"},
      {"\"unterminated", "unterminated string at byte 1"},
      {"\"\\\"", "unterminated string at byte 1"},
      {"\"a\nb\"", "control character in string at byte 2"},
      {"\"abcdefghij\x01\"", "control character in string at byte 11"},
      {"\"ab\xFF\"", "invalid UTF-8 in string at byte 3"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at byte 1"},
      {"\"\\x\"", "invalid escape at byte 3"},
      {"\"\\u12\"", "invalid \\u escape at byte 3"},
      {"\"\\u12g4\"", "invalid \\u escape at byte 3"},
      // a high surrogate whose partner is cut short: the partner is read on its own
      {"\"\\ud83d\\u12\"", "invalid \\u escape at byte 9"},
      {"{\"\\u12\":1}", "invalid \\u escape at byte 4"},
      {std::string(json::kMaxDepth + 1, '['), "nesting deeper than 512 levels at byte 512"},
  };
  // Each refusal is checked through both parse and appendTranscoded, which must produce the
  // identical message with the "json: " prefix.
  for (const auto& c : cases) {
    auto decoded = json::parse(c.text);
    ASSERT_FALSE(decoded) << "accepted: " << c.text;
    EXPECT_EQ(decoded.error().message(), "json: " + c.message) << c.text;
    std::string out;
    auto st = json::appendTranscoded(out, c.text);
    ASSERT_FALSE(st) << "transcoded: " << c.text;
    EXPECT_EQ(st.error().message(), "json: " + c.message) << c.text;
  }
}

TEST(JsonDecode, RandomDocumentsRoundTrip) {
  // The fixed seed makes the 300 documents the same on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::function<Json(int)> gen = [&](int depth) -> Json {
    // Past depth 3 only cases 0 to 3 can be chosen, all of them scalars, which bounds how deep and
    // how large a document can grow.
    switch (rng() % (depth > 3 ? 4 : 6)) {
      // mt19937 yields 32-bit values, so subtracting 2^31 spreads the integers over [-2^31, 2^31),
      // including negatives.
      case 0: return static_cast<int64_t>(rng()) - (1ll << 31);
      // Scaling by 2^-20 up to 2^19 produces fractions as well as large magnitudes.
      case 1: return std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 40) - 20);
      case 2: {
        // The string pieces are the ones that need escaping or are multibyte: a quote, a
        // backslash, a newline, a control byte and 2-byte and 4-byte UTF-8 sequences.
        std::string s;
        for (int i = 0, n = rng() % 12; i < n; ++i) {
          const char* pieces[] = {"a", "\"", "\\", "\n", "\x01", "\xC3\xA9", "\xF0\x9F\x98\x80", "<", "/"};
          s += pieces[rng() % 9];
        }
        return s;
      }
      case 3: return rng() % 2 == 0;
      case 4: {
        Json a = Json::array();
        for (int i = 0, n = rng() % 5; i < n; ++i) a.push_back(gen(depth + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        // With only seven possible keys, a later assignment can overwrite an earlier one, so
        // objects vary in size.
        for (int i = 0, n = rng() % 5; i < n; ++i) o["k" + std::to_string(rng() % 7)] = gen(depth + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 300; ++i) {
    Json doc = gen(0);
    // Each document is checked in both compact and indented form, so whitespace between tokens is
    // exercised too.
    expectSameAsReference(doc.dump());
    expectSameAsReference(doc.dump(2));
  }
}

// Lone surrogate escapes decode to U+FFFD, whose UTF-8 form is the three bytes of fffd, rather
// than being refused. A proper high-low pair combines into one character, and after a lone high
// half the next escape is read on its own. An empty want marks an input that must still be
// refused.
TEST(JsonDecode, UnpairedSurrogateEscapesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* in;
    std::string want;
  };
  const Case cases[] = {
      {R"("\ud83d")", fffd},                       // half an emoji, as JavaScript cuts it
      {R"("\udc00")", fffd},                       // a low half alone
      {R"("a\ud83d\ude00b")", "a\xF0\x9F\x98\x80" "b"},  // a proper pair
      {R"("\ud800\u0041")", fffd + "A"},          // the next escape is read on its own
      {R"("\ud800\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", fffd + fffd},         // halves in the wrong order
      {R"("\ud800\n")", fffd + "\n"},
      {R"("\ud800\\")", fffd + "\\"},
      {R"("\ud83d\u12")", ""},                    // a broken escape after it is still refused
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.in);
    if (c.want.empty()) {
      EXPECT_FALSE(v) << c.in;
      continue;
    }
    ASSERT_TRUE(v) << c.in << ": " << v.error().message();
    EXPECT_EQ(*v, Json(c.want)) << c.in;
    // Keys too, and the ordered variant alike.
    auto o = json::parseOrdered(std::string("{") + c.in + ":1}");
    ASSERT_TRUE(o) << c.in;
    EXPECT_EQ(o->begin().key(), c.want) << c.in;
  }
}

// The inputs are 100000 to 200000 levels deep, far past the limit, and must end in TooDeep rather
// than running out of stack. The wide case has 100001 sibling arrays at depth 2 and must be
// accepted.
TEST(JsonDecode, NestingIsLimitedWithoutRecursion) {
  auto nest = [](size_t n, char open, char close) { return std::string(n, open) + std::string(n, close); };
  struct Case {
    std::string name;
    std::string text;
    json::DecodeFailure why;
  };
  const Case cases[] = {
      {"arrays at the limit", nest(json::kMaxDepth, '[', ']'), json::DecodeFailure::None},
      {"arrays one deeper", nest(json::kMaxDepth + 1, '[', ']'), json::DecodeFailure::TooDeep},
      {"arrays 200000 deep", nest(200000, '[', ']'), json::DecodeFailure::TooDeep},
      {"unclosed 100000 deep", std::string(100000, '['), json::DecodeFailure::TooDeep},
      {"objects 100000 deep", [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "{\"a\":";
         return s + "1" + std::string(100000, '}');
       }(), json::DecodeFailure::TooDeep},
      {"wide, not deep", "[" + [] {
         std::string s = "[]";
         for (int i = 0; i < 100000; ++i) s += ",[]";
         return s;
       }() + "]", json::DecodeFailure::None},
      {"syntax error before the limit", "[[[1 2]]]", json::DecodeFailure::Syntax},
  };
  for (const auto& c : cases) {
    // why starts as Syntax so the cases expecting None show that parse overwrites it on success.
    json::DecodeFailure why = json::DecodeFailure::Syntax;
    auto v = json::parse(c.text, {}, &why);
    EXPECT_EQ(bool(v), c.why == json::DecodeFailure::None) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    if (!v) {
      // Every refusal, including a refusal for depth, carries the Parse error kind.
      EXPECT_TRUE(v.error().is(vd::ErrorKind::Parse)) << c.name;
    }
  }
  // Once decoded, a value at the limit can be copied, converted and encoded.
  auto deepest = json::parse(nest(json::kMaxDepth, '[', ']'));
  ASSERT_TRUE(deepest);
  EXPECT_EQ(json::encode(json::toOrdered(*deepest)), nest(json::kMaxDepth, '[', ']'));
}

// Asking for doubles while decoding must give the same value and the same encoded text as decoding
// normally and then calling numbersToDoubles. The inputs include integers too large for 64 bits
// and integers past the precision of a double.
TEST(JsonDecode, NumbersAsDoublesMatchesConvertingAfterwards) {
  const char* inputs[] = {
      R"({"a":1,"b":[-2,3.5,{"c":18446744073709551615}],"d":9007199254740993,"e":"1"})",
      "[0,-0,1e2,123456789012345678901234567890]",
  };
  for (const char* in : inputs) {
    auto direct = json::parse(in, json::DecodeOptions{.numbersAsDoubles = true});
    auto plain = json::parse(in);
    ASSERT_TRUE(direct && plain) << in;
    EXPECT_EQ(*direct, json::numbersToDoubles(*plain)) << in;
    EXPECT_EQ(json::encode(*direct), json::encode(json::numbersToDoubles(*plain))) << in;
  }
}

TEST(JsonDecode, RepeatedKeysKeepTheLastValue) {
  auto v = json::parse(R"({"a":{"x":[1,2]},"b":0,"a":[3]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, Json::parse(R"({"a":[3],"b":0})"));
  // The ordered parser keeps the last value but the first position, so "z" stays ahead of "a"
  // while holding 3.
  auto o = json::parseOrdered(R"({"z":1,"a":2,"z":3})");
  ASSERT_TRUE(o);
  EXPECT_EQ(json::encode(*o), R"({"z":3,"a":2})");
}
