// Transcoding JSON text must give exactly the bytes of decoding and encoding
// it again, and fail exactly where decoding fails; finding a member must agree
// with the decoded object.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "util/json.hpp"
#include "util/json_decode.hpp"
#include "util/json_transcode.hpp"

using vd::Json;
namespace json = vd::json;

namespace {

// Each text is checked in both escape modes. The transcoder writes after "prefix:", so it must
// append rather than replace. When parse rejects the text, the transcoder must reject it too, with
// the same message and an error of kind Parse.
void expectSameAsReencoding(const std::string& text) {
  for (auto esc : {json::Escape::None, json::Escape::HtmlSafe}) {
    auto decoded = json::parse(text);
    std::string out = "prefix:";
    auto st = json::appendTranscoded(out, text, esc);
    if (!decoded) {
      ASSERT_FALSE(st) << "accepted: " << text;
      EXPECT_EQ(st.error().message(), decoded.error().message()) << text;
      EXPECT_TRUE(st.error().is(vd::ErrorKind::Parse)) << text;
      continue;
    }
    ASSERT_TRUE(st) << text << ": " << st.error().message();
    EXPECT_EQ(out, "prefix:" + json::encode(*decoded, esc)) << text;
  }
}

// For example, nest(2, '[', ']') is "[[]]".
std::string nest(size_t n, char open, char close) { return std::string(n, open) + std::string(n, close); }

}  // namespace

// Half of the accepted inputs need rewriting: number forms, escapes, repeated keys (where the last
// value wins after decoding) and keys out of order. The refused ones must fail with the reader's
// exact message.
TEST(JsonTranscode, AgreesWithDecodingAndEncoding) {
  const std::vector<std::string> inputs = {
      // scalars and the number forms the encoder rewrites
      "0", "-0", "-0.0", "0.0", "1.0", "1e5", "1E+5", "-1e-7", "1e21", "1e-400", "123.4560",
      "18446744073709551615", "18446744073709551616", "9223372036854775807", "-9223372036854775808",
      "-9223372036854775809", "9007199254740993", "123456789012345678901234567890", "0.1", "5e-324",
      "true", "false", "null", "\"\"",
      // strings: escapes, Unicode, characters the HTML-safe form rewrites
      "\"\\u00e9\\ud83d\\ude00\\n\\t\\/\\\\\\\"\\b\\f\\r\"", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "\"a<b>&c\"",
      "\"\xE2\x80\xA8 \xE2\x80\xA9\"", "\"\\u2028\"", "\"\\u0000\\u001f\\u007f\"", "\"\\ud83d\"",
      "\"\\ud800\\u0041\"", "\"\\ude00\\ud83d\"",
      // long strings, read eight bytes at a time: each byte that ends a plain run, past the first word
      "\"abcdefghijklmnop\\nqrstuvwxyz\"", "\"abcdefgh\x7Fijklmnop\xC3\xA9qrstuvw\"",
      "\"abcdefghijklmno\\\\\"", "\"abcdefg\xE2\x80\xA8hijklmnopq<r\"", "\"abcdefghij\x01klmnop\"",
      "\"abcdefghijklmnopq\x1f\"", "\"abcdefghijklmnop\xFFq\"",
      // objects: key order, repeated keys, escaped keys that sort by their decoded bytes
      "{}", "[]", "{\"z\":1,\"a\":2}", "{\"a\":1,\"a\":2}", "{\"a\":{\"x\":[1,2]},\"b\":0,\"a\":[3]}",
      "{\"b\":1,\"\\u0061\":2,\"a\":3}", "{\"\\u00e9\":1,\"z\":2,\"\xC3\xA9\":3}", "{\"a<\":1,\"a\":{\"\":null}}",
      " {\"a\" : [1, -2, 3.5, 1e3, -0, 0.0e-0, true, false, null]}\n",
      "[{\"id\":\"1:2\",\"name\":\"Frame\",\"children\":[{\"y\":1,\"x\":2},{\"type\":\"TEXT\",\"characters\":\"hi\"}]}]",
      "{\"data\":[[[]],{},[{}],[[1],[2,[3]]]],\"k\":{\"k\":{\"k\":{\"k\":{}}}}}",
      nest(json::kMaxDepth, '[', ']'),
      [] {
        std::string s;
        // There are kMaxDepth - 1 objects, each with "b" before "a", and the innermost [] brings
        // the depth to kMaxDepth. Every level therefore needs its keys reordered at the largest
        // depth the reader allows.
        for (size_t i = 0; i + 1 < json::kMaxDepth; ++i) s += "{\"b\":0,\"a\":";
        return s + "[]" + std::string(json::kMaxDepth - 1, '}');
      }(),
      // refused, with the reader's messages
      "", " ", "{", "[1,]", "{\"a\":1,}", "01", "1.", ".5", "-", "+1", "1e", "tru", "nul", "[1 2]", "{\"a\" 1}",
      "{a:1}", "'x'", "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"", "\"a\nb\"", "\"\xFF\"", "\"\xC3\"", "\"\xED\xA0\x80\"",
      "{} {}", "[1] x", "\"unterminated", "\"\\\"", "// c\n{}", "NaN", "Infinity", "1e400", "-1e999",
      "[1e400]", "{\"a\":[1,{\"b\":}]}", "{\"a\":1 \"b\":2}", "[\"a\",\"b\"", "{\"\\u12\":1}",
      nest(json::kMaxDepth + 1, '[', ']'), std::string(100000, '['),
  };
  // Each input is compared against a parse followed by an encode.
  for (const auto& in : inputs) expectSameAsReencoding(in);
}

TEST(JsonTranscode, RandomDocumentsMatchReencoding) {
  // The fixed seed makes the 300 random documents identical on every run.
  std::mt19937 rng(11);
  std::function<Json(int)> gen = [&](int depth) -> Json {
    // Beyond depth 4 only the five scalar cases can be picked, so the recursion always ends.
    switch (rng() % (depth > 4 ? 5 : 7)) {
      // rng() yields 32-bit values, and subtracting 2^31 spreads them over [-2^31, 2^31 - 1].
      case 0: return static_cast<int64_t>(rng()) - (1ll << 31);
      // rng() % 80 - 40 gives an exponent from -40 to 39, which produces fractions, large values
      // and exponent forms.
      case 1: return std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 80) - 40);
      case 2: {
        std::string s;
        for (int i = 0, n = rng() % 12; i < n; ++i) {
          const char* pieces[] = {"a", "\"", "\\", "\n", "\x01", "\xC3\xA9", "\xF0\x9F\x98\x80", "<", "/", "\xE2\x80\xA8"};
          s += pieces[rng() % 10];
        }
        return s;
      }
      case 3: return rng() % 2 == 0;
      case 4: return nullptr;
      case 5: {
        Json a = Json::array();
        for (int i = 0, n = rng() % 5; i < n; ++i) a.push_back(gen(depth + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        // Keys are a letter followed by a digit from 0 to 8, so repeats are common and overwrite
        // earlier members.
        for (int i = 0, n = rng() % 6; i < n; ++i) o[std::string(1, "zaZ\xC3"[rng() % 3]) + std::to_string(rng() % 9)] = gen(depth + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 300; ++i) {
    Json doc = gen(0);
    // nlohmann's own text: its key order, its escapes (\u0001) and its number forms.
    expectSameAsReencoding(doc.dump());
    expectSameAsReencoding(doc.dump(1, '\t'));
  }
}

TEST(JsonTranscode, FindsOneMemberWithoutDecodingTheRest) {
  struct Case {
    std::string name;
    std::string text;
    std::string key;
    bool ok;
    bool found;
    std::string value;
  };
  const Case cases[] = {
      {"string value", R"({"type":"answer","data":"x"})", "data", true, true, R"("x")"},
      {"object value", R"({"data":{"a":[1,{"b":2}]},"requestId":"r1"})", "data", true, true, R"({"a":[1,{"b":2}]})"},
      {"array value with spaces", R"( { "data" : [ 1 , 2 ] , "z" : 1 } )", "data", true, true, "[ 1 , 2 ]"},
      {"number", R"({"progress":-1.5e3})", "progress", true, true, "-1.5e3"},
      {"null", R"({"data":null})", "data", true, true, "null"},
      {"absent", R"({"type":"answer","nested":{"data":1}})", "data", true, false, ""},
      {"repeated: the last counts", R"({"data":1,"data":[2]})", "data", true, true, "[2]"},
      {"escaped key", R"({"d\u0061ta":true})", "data", true, true, "true"},
      {"not an object", R"([{"data":1}])", "data", false, false, ""},
      {"broken after the member", R"({"data":1,"x":})", "data", false, false, ""},
      {"broken inside the member", R"({"data":[1,,2]})", "data", false, false, ""},
  };
  for (const auto& c : cases) {
    // findMember looks only at the top-level object, and its value is the raw slice of the text,
    // including any inner spaces. It fails if the text is not a valid object anywhere, even after
    // the member.
    auto m = json::findMember(c.text, c.key);
    ASSERT_EQ(bool(m), c.ok) << c.name;
    if (!m) continue;
    EXPECT_EQ(m->found, c.found) << c.name;
    // The value is expected exactly as written, for example "-1.5e3" rather than a re-encoded
    // number.
    EXPECT_EQ(std::string(m->value), c.value) << c.name;
    // What was found decodes to the member the reader sees.
    auto whole = json::parse(c.text);
    ASSERT_TRUE(whole) << c.name;
    if (c.found) {
      // Parsing the slice must give the same value the full decode has under that key. In the
      // repeated-key case, that is the last value.
      EXPECT_EQ(*json::parse(m->value), (*whole)[c.key]) << c.name;
    } else {
      // A key found only in a nested object does not count as present.
      EXPECT_FALSE(whole->contains(c.key)) << c.name;
    }
  }
}
