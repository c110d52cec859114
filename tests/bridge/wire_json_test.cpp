// The plugin-message JSON reader against nlohmann's reader: same verdict,
// same value, on ordinary and awkward inputs.
#include <gtest/gtest.h>

#include <random>

#include "bridge/wire_json.hpp"

using vd::Json;
using vd::bridge::parseWireJson;

namespace {

// Parses with the reference reader in non-throwing mode, which yields a discarded value on bad
// input; the wire reader must then refuse too, and otherwise return an equal value. The separate
// type check is needed because Json equality treats numbers of different kinds as equal, such as
// integer 1000 and float 1e3.
void expectSameAsReference(const std::string& text) {
  Json ref = Json::parse(text, nullptr, false);
  auto ours = parseWireJson(text);
  if (ref.is_discarded()) {
    EXPECT_FALSE(ours) << "accepted: " << text;
    return;
  }
  ASSERT_TRUE(ours) << text << ": " << ours.error().message();
  EXPECT_EQ(*ours, ref) << text;
  EXPECT_EQ(ours->type(), ref.type()) << text;
}

}  // namespace

TEST(WireJson, AgreesWithTheReferenceReader) {
  // The inputs above "refused" sit at the edges of what is accepted: integer limits and one past
  // them, huge and tiny exponents, a repeated key and surrogate-pair escapes. Each verdict still
  // comes from the reference reader, not from the input's place in the list.
  const std::vector<std::string> inputs = {
      "{}", "[]", " {\"a\" : [1, -2, 3.5, 1e3, -0, 0.0e-0, true, false, null]}\n", "\"x\"", "0", "-0",
      "18446744073709551615", "18446744073709551616", "9223372036854775807", "-9223372036854775808",
      "-9223372036854775809", "1e400", "1e-400", "{\"a\":1,\"a\":2}", "\"\\u00e9\\ud83d\\ude00\\n\\t\\/\\\\\\\"\"",
      "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "[[[[[]]]]]",
      // refused
      "", " ", "{", "[1,]", "{\"a\":1,}", "01", "1.", ".5", "-", "+1", "1e", "tru", "nul", "[1 2]", "{\"a\" 1}",
      "{a:1}", "'x'", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"a\nb\"",
      "\"\xFF\"", "\"\xC3\"", "\"\xED\xA0\x80\"", "{} {}", "[1] x", "\"unterminated", "\"\\\"", "// c\n{}",
      "NaN", "Infinity",
  };
  for (const auto& in : inputs) expectSameAsReference(in);
}

TEST(WireJson, RandomDocumentsRoundTrip) {
  // Fixed seed 7, so the same 300 documents are generated on every run.
  std::mt19937 rng(7);
  std::function<Json(int)> gen = [&](int depth) -> Json {
    // Past depth 3 only cases 0 to 3 (integer, float, string, bool) can be drawn, so the recursion
    // always ends.
    switch (rng() % (depth > 3 ? 4 : 6)) {
      // A random 32-bit value shifted down by 2^31, giving signed integers from about -2^31 to
      // 2^31-1.
      case 0: return static_cast<int64_t>(rng()) - (1ll << 31);
      case 1: return std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 40) - 20);
      case 2: {
        std::string s;
        for (int i = 0, n = rng() % 12; i < n; ++i) {
          // Quote, backslash, newline and the control byte 0x01 force escapes in dump, and the two
          // multi-byte UTF-8 pieces must come back unchanged.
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
        // Keys come from only seven names, so a later assignment to the same key overwrites the
        // earlier value.
        for (int i = 0, n = rng() % 5; i < n; ++i) o["k" + std::to_string(rng() % 7)] = gen(depth + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 300; ++i) {
    Json doc = gen(0);
    expectSameAsReference(doc.dump());
    // The indented form adds newlines and spaces between tokens, so whitespace handling is
    // compared as well.
    expectSameAsReference(doc.dump(2));
  }
}

TEST(WireJson, DeepNestingIsRefusedNotACrash) {
  // 100000 levels must be refused with an error rather than exhausting the stack, while 500 levels
  // must still parse, so the depth limit lies between the two.
  std::string deep(100000, '[');
  EXPECT_FALSE(parseWireJson(deep + std::string(100000, ']')));
  std::string ok(500, '[');
  EXPECT_TRUE(parseWireJson(ok + std::string(500, ']')));
}
