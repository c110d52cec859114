// The JSON-with-comments editor: lossless parsing, refusals, patch
// operations and their layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clientconfig/jsonc.hpp"
#include "temp_roots.hpp"
#include "util/json_decode.hpp"

namespace vd::jsonc {
namespace {

// Inputs that must parse and print back byte for byte. The fixtures folder
// adds every real configuration file the merge tests use.
const std::vector<std::string> kRoundTrip = {
    "{}",
    "  {}  \n",
    "[]",
    "null",
    "\"just a string\"",
    "-0.5e+10",
    "{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"}}",
    "// leading comment\n{\n  \"a\": 1, // trailing\n  /* block */ \"b\": 2,\n}\n// after\n",
    "{\n\t\"tabs\": [1,\n\t\t2,\n\t],\n}",
    "{\r\n  \"crlf\": true\r\n}\r\n",
    "\xEF\xBB\xBF{\"bom\": 1}",
    "{ \"k\" /* between key */ : /* and value */ 1 /* after value */ , }",
    "{\"unicode\": \"\\u00e9\\ud83d\\ude00 caf\xC3\xA9\", \"esc\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}",
    "[1, 2, /* c */ 3 // end\n]",
    "{\"nested\": {\"deeper\": {\"deepest\": [[[]]]}}}",
    "/* only a comment before */ 42 /* and after */",
    "{\"dup\": 1, \"dup\": 2}",
    "{\"a\": 1 /* comment with // inside */, \"b\": \"// not a comment\"}",
};

// Equality of the printed text with the input is the whole check, so any whitespace, comment,
// trailing comma, CRLF line end or leading byte sequence that the parser dropped or normalized
// shows up as a mismatch.
TEST(JsoncRoundTrip, PrintsInputBackByteForByte) {
  for (const auto& in : kRoundTrip) {
    auto doc = parse(in);
    ASSERT_TRUE(doc) << in << ": " << doc.error().message();
    EXPECT_EQ(print(*doc), in);
  }
}

// Walks the fixtures directory under VD_SOURCE_DIR rather than a fixed list, so a new fixture file
// is covered without editing this test.
TEST(JsoncRoundTrip, FixtureCorpusRoundTrips) {
  namespace stdfs = std::filesystem;
  int seen = 0;
  for (const auto& e : stdfs::directory_iterator(stdfs::path(VD_SOURCE_DIR) / "tests/clientconfig/fixtures")) {
    // Only .json files are taken; the .toml fixtures in the same folder belong to the other
    // dialect and would not parse here.
    if (e.path().extension() != ".json") continue;
    std::string text = testing::slurp(e.path());
    // An empty file is skipped because parse refuses empty input with "unexpected end of input",
    // as the refusal cases below show.
    if (text.empty()) continue;
    auto doc = parse(text);
    ASSERT_TRUE(doc) << e.path() << ": " << doc.error().message();
    EXPECT_EQ(print(*doc), text) << e.path();
    ++seen;
  }
  // Keeps the loop from passing vacuously when the directory holds no usable .json file.
  EXPECT_GT(seen, 0) << "the fixture corpus is missing";
}

// Each case pairs a refused input with a fragment its message must contain; matching a fragment
// rather than the whole message leaves the line-and-column prefix free.
TEST(JsoncParse, RefusesWhatIsNotJsonWithComments) {
  struct Case {
    std::string input;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {"", "unexpected end of input"},
      {"{", "unexpected end of input"},
      {"{\"a\" 1}", "expected ':'"},
      {"{a: 1}", "member name in double quotes"},
      {"{'a': 1}", "member name in double quotes"},
      {"[1 2]", "expected ',' or ']'"},
      {"{\"a\": 1,,}", "member name"},
      {"[,]", "unexpected character"},
      {"{} {}", "after the top-level value"},
      {"/* never closed", "unterminated block comment"},
      {"{\"a\": \"line\nbreak\"}", "control character"},
      {"{\"a\": \"\\x\"}", "invalid escape"},
      {"{\"a\": \"\\u12\"}", "invalid \\u escape"},
      {"{\"a\": 01}", "invalid number"},
      {"{\"a\": 1.}", "invalid number"},
      {"{\"a\": .5}", "unexpected character"},
      {"{\"a\": truex}", "unexpected character"},
      {"{\"a\": NaN}", "unexpected character"},
      {"[\x01]", "unexpected character \"\\x01\""},  // quoted as %q quotes
      {"[\xC2\xA0]", "unexpected character \"\\xc2\""},  // a no-break space is not JSON white space
      {"\"unterminated", "unterminated string"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.input);
    ASSERT_FALSE(doc) << "accepted: " << c.input;
    // Every refusal must be of kind Parse as well as naming its cause, so callers can tell bad
    // text from other failures.
    EXPECT_TRUE(doc.error().is(ErrorKind::Parse));
    EXPECT_NE(doc.error().message().find(c.fragment), std::string::npos)
        << c.input << " gave " << doc.error().message();
  }
}

TEST(JsoncParse, ErrorNamesLineAndColumn) {
  // The missing comma is detected at the opening quote of "b": third line, and column 3 after two
  // spaces of indent, so columns count from 1.
  auto doc = parse("{\n  \"a\": 1\n  \"b\": 2\n}");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "line 3, column 3: expected ',' or '}'");
}

TEST(JsoncParse, RefusesNestingBeyondTheLimitWithoutCrashing) {
  // A hundred thousand open brackets would exhaust the stack of a parser that recursed without
  // bound; the test passes only if the depth limit is reported as an error first.
  std::string deep(100000, '[');
  auto doc = parse(deep);
  ASSERT_FALSE(doc);
  EXPECT_NE(doc.error().message().find("nesting too deep"), std::string::npos);
}

TEST(JsoncParse, SharesTheProgramsNestingLimit) {
  // Builds n nested arrays with a line comment at the innermost point, so the limit is exercised
  // on input that only the commented-JSON parser accepts.
  auto nest = [](size_t n) { return std::string(n, '[') + "// c\n" + std::string(n, ']'); };
  // Exactly json::kMaxDepth levels must both parse and convert with toJson, so the plain-JSON
  // limit is no tighter than this parser's; one level more is refused.
  auto atLimit = parse(nest(json::kMaxDepth));
  ASSERT_TRUE(atLimit) << atLimit.error().message();
  EXPECT_TRUE(toJson(*atLimit));
  EXPECT_FALSE(parse(nest(json::kMaxDepth + 1)));
}

TEST(JsoncToJson, DropsCommentsAndTrailingCommas) {
  // Comments before the root, between members, and trailing commas in both an array and a nested
  // object must all vanish from the plain value.
  auto doc = parse("// c\n{\"a\": [1, 2,], /* x */ \"b\": {\"c\": \"d\",},}");
  ASSERT_TRUE(doc);
  auto v = toJson(*doc);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, (Json{{"a", {1, 2}}, {"b", {{"c", "d"}}}}));
}

TEST(JsoncComments, FindsCommentsEverywhere) {
  struct Case {
    std::string input;
    size_t count;
  };
  // The last case has one comment at each of six positions: before a key, between key and colon,
  // after the colon, after a nested value, after a member and at line end; text that looks like a
  // comment inside a string counts zero.
  const std::vector<Case> cases = {
      {"{}", 0},
      {"// a\n{}", 1},
      {"{} /* a */", 1},
      {"{\"a\": /* a */ 1}", 1},
      {"{\"a\": [1, // a\n 2]}", 1},
      {"{\"s\": \"// inside a string is text\"}", 0},
      {"{ /* a */ \"k\" /* b */ : /* c */ {\"x\": 1 /* d */} /* e */, // f\n}", 6},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.input);
    ASSERT_TRUE(doc) << c.input;
    EXPECT_EQ(comments(*doc).size(), c.count) << c.input;
    // hasComments must agree with whether comments() is empty in every case.
    EXPECT_EQ(hasComments(*doc), c.count > 0) << c.input;
  }
}

TEST(JsoncPointer, SplitsAndUnescapes) {
  struct Case {
    std::string pointer;
    std::vector<std::string> tokens;
  };
  // "" names the whole document and gives no tokens, while "/" gives one empty key; ~1 decodes to
  // '/' and ~0 to '~', and "/~01" yields "~1" because ~0 becomes '~' and the following 1 stays
  // text.
  const std::vector<Case> cases = {
      {"", {}},
      {"/", {""}},
      {"/a/b", {"a", "b"}},
      {"/a~1b/c~0d", {"a/b", "c~d"}},
      {"/~01", {"~1"}},
      {"/m~0n/0/-", {"m~n", "0", "-"}},
  };
  for (const auto& c : cases) {
    auto t = splitPointer(c.pointer);
    ASSERT_TRUE(t) << c.pointer;
    EXPECT_EQ(*t, c.tokens) << c.pointer;
  }
  // A pointer without a leading slash, a lone trailing '~', and '~' followed by anything other
  // than 0 or 1 are refused as InvalidArgument.
  for (const char* bad : {"a", "/a~", "/a~2"}) {
    auto t = splitPointer(bad);
    ASSERT_FALSE(t) << bad;
    EXPECT_TRUE(t.error().is(ErrorKind::InvalidArgument));
  }
}

// One patch operation and the exact text it must produce.
struct EditCase {
  std::string name;
  std::string input;
  std::string op;  // "add" or "remove"
  std::string pointer;
  // Read only when op is "add"; remove cases pass nullptr.
  Json value;
  std::string want;
  // LikeSiblings follows the surrounding text, keeping a value inline in a one-line container;
  // Indented forces a multi-line value even there, aligned to the indentation of the line the
  // member shares.
  ValueLayout layout = ValueLayout::LikeSiblings;
};

// Cases show that add on an existing key replaces its value in place, that a trailing line comment
// stays on its line when a comma is inserted before it, that comments inside a replaced or removed
// value move out rather than vanish, and that the file's indent unit and line ending are reused.
TEST(JsoncEdit, ChangesOnlyTheEditedMemberAndKeepsLayout) {
  const std::vector<EditCase> cases = {
      {"append to an indented object", "{\n  \"a\": 1\n}\n", "add", "/b", 2, "{\n  \"a\": 1,\n  \"b\": 2\n}\n"},
      {"append keeps a trailing comment on the previous line", "{\n  \"a\": 1 // note\n}", "add", "/b", 2,
       "{\n  \"a\": 1, // note\n  \"b\": 2\n}"},
      {"append after a comment line", "{\n  \"a\": 1\n  // tail\n}", "add", "/b", 2,
       "{\n  \"a\": 1,\n  // tail\n  \"b\": 2\n}"},
      {"append keeps a trailing-comma habit", "{\n    \"a\": 1,\n}", "add", "/b", 2,
       "{\n    \"a\": 1,\n    \"b\": 2,\n}"},
      {"append an object value at the member's indentation", "{\n    \"a\": 1\n}", "add", "/b", Json{{"c", {1, 2}}},
       "{\n    \"a\": 1,\n    \"b\": {\n      \"c\": [\n        1,\n        2\n      ]\n    }\n}"},
      {"append into an empty object", "{}", "add", "/a", Json::object(), "{\n  \"a\": {}\n}"},
      {"append into an empty object that holds a comment", "{\n  // keep me\n}", "add", "/a", 1,
       "{\n  // keep me\n  \"a\": 1\n}"},
      {"append into a nested empty object", "{\n  \"s\": {}\n}", "add", "/s/x", true,
       "{\n  \"s\": {\n    \"x\": true\n  }\n}"},
      {"append on one line stays on one line", "{\"a\": 1}", "add", "/b", Json{{"c", 2}},
       "{\"a\": 1, \"b\": {\"c\": 2}}"},
      {"append indented on a shared line", "{\"a\": 1}", "add", "/b", Json{{"c", 2}},
       "{\"a\": 1, \"b\": {\n  \"c\": 2\n}}", ValueLayout::Indented},
      {"indented value aligns to the line the member shares", "{\n  \"a\": 1, \"b\": 2}", "add", "/c",
       Json{{"d", 3}}, "{\n  \"a\": 1, \"b\": 2, \"c\": {\n    \"d\": 3\n  }}", ValueLayout::Indented},
      {"indented value in a nested one-line object", "{\n  \"s\": {\"a\": 1}\n}", "add", "/s/b", Json{{"c", 2}},
       "{\n  \"s\": {\"a\": 1, \"b\": {\n    \"c\": 2\n  }}\n}", ValueLayout::Indented},
      {"replace indented on a shared line", "{\"a\": {\"x\": 1}}", "add", "/a", Json{{"y", 2}},
       "{\"a\": {\n  \"y\": 2\n}}", ValueLayout::Indented},
      {"replace keeps a multi-line value on a shared line multi-line", "{\"a\": {\n  \"x\": 1\n}}", "add", "/a",
       Json{{"y", 2}}, "{\"a\": {\n  \"y\": 2\n}}"},
      {"replace keeps a one-line value on a shared line inline", "{\"a\": {\"x\": 1}}", "add", "/a",
       Json{{"y", 2}}, "{\"a\": {\"y\": 2}}"},
      {"CRLF files get CRLF", "{\r\n  \"a\": 1\r\n}\r\n", "add", "/b", Json{{"c", 2}},
       "{\r\n  \"a\": 1,\r\n  \"b\": {\r\n    \"c\": 2\r\n  }\r\n}\r\n"},
      {"replace a value in place", "{\n  \"a\": 1, // one\n  \"b\": 2\n}", "add", "/a", "x",
       "{\n  \"a\": \"x\", // one\n  \"b\": 2\n}"},
      {"replace keeps the old value's comments above the member", "{\n  \"a\": {\n    // why\n    \"x\": 1\n  }\n}",
       "add", "/a", 5, "{\n  // why\n  \"a\": 5\n}"},
      {"escaped pointer names a key with a slash", "{\"a/b\": 1}", "add", "/a~1b", 2, "{\"a/b\": 2}"},
      {"insert into an array", "[\n  1,\n  3\n]", "add", "/1", 2, "[\n  1,\n  2,\n  3\n]"},
      {"append to an array with -", "[1, 2]", "add", "/-", 3, "[1, 2, 3]"},
      {"remove the middle member", "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}", "remove", "/b", nullptr,
       "{\n  \"a\": 1,\n  \"c\": 3\n}"},
      {"remove the last member drops the comma before it", "{\n  \"a\": 1,\n  \"b\": 2\n}", "remove", "/b", nullptr,
       "{\n  \"a\": 1\n}"},
      {"remove the first member of a one-line object", "{\"a\": 1, \"b\": 2}", "remove", "/a", nullptr,
       "{\"b\": 2}"},
      {"remove keeps the removed member's leading comment", "{\n  // about b\n  \"b\": 2,\n  \"c\": 3\n}", "remove",
       "/b", nullptr, "{\n  // about b\n  \"c\": 3\n}"},
      {"remove keeps comments inside the removed value",
       "{\n  \"a\": 1,\n  \"b\": {\n    \"x\": 1 // inner\n  }\n}", "remove", "/b", nullptr,
       "{\n  \"a\": 1\n  // inner\n}"},
      {"remove keeps a line comment from swallowing what follows", "{\"a\": 1, // c\n\"b\": 2}", "remove", "/b",
       nullptr, "{\"a\": 1 // c\n}"},
      {"remove an array element", "[1, 2, 3]", "remove", "/0", nullptr, "[2, 3]"},
      {"remove the only member", "{\n  \"a\": 1\n}", "remove", "/a", nullptr, "{\n}"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.input);
    ASSERT_TRUE(doc) << c.name;
    // Any op other than "add" is treated as remove.
    Status st = c.op == "add" ? add(*doc, c.pointer, c.value, c.layout) : remove(*doc, c.pointer);
    ASSERT_TRUE(st) << c.name << ": " << st.error().message();
    std::string got = print(*doc);
    EXPECT_EQ(got, c.want) << c.name;
    auto again = parse(got);
    // Reparsing catches printed text that no longer parses, such as a line comment left in front
    // of a closing brace or member.
    EXPECT_TRUE(again) << c.name << " printed text that does not parse: " << got;
  }
}

TEST(JsoncEdit, RefusesPathsThatDoNotExist) {
  struct Case {
    std::string input;
    std::string op;
    std::string pointer;
    ErrorKind kind;
  };
  // "/5" past the end of a one-element array is NotFound, while "/01" is InvalidArgument because a
  // leading zero is not an index; "-" names the slot after the last element, so it can be added to
  // but not removed; "" names the whole document, which remove refuses.
  const std::vector<Case> cases = {
      {"{}", "add", "/missing/child", ErrorKind::NotFound},
      {"{}", "remove", "/missing", ErrorKind::NotFound},
      {"{\"a\": 1}", "add", "/a/b", ErrorKind::NotFound},
      {"[1]", "add", "/5", ErrorKind::NotFound},
      {"[1]", "add", "/01", ErrorKind::InvalidArgument},
      {"[1]", "remove", "/-", ErrorKind::NotFound},
      {"[]", "remove", "/0", ErrorKind::NotFound},
      {"{}", "remove", "", ErrorKind::InvalidArgument},
      {"{}", "add", "no-slash", ErrorKind::InvalidArgument},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.input);
    ASSERT_TRUE(doc);
    // Captured before the edit so that a partial change made before the refusal would be caught.
    std::string before = print(*doc);
    Status st = c.op == "add" ? add(*doc, c.pointer, 1) : remove(*doc, c.pointer);
    ASSERT_FALSE(st) << c.input << " " << c.op << " " << c.pointer;
    EXPECT_TRUE(st.error().is(c.kind)) << st.error().message();
    EXPECT_EQ(print(*doc), before) << "a refused edit changed the document";
  }
}

// Adding a nested member and removing it again must restore the same plain value and exactly the
// original comments, in document order.
TEST(JsoncEdit, AddThenRemoveLeavesEquivalentDocument) {
  const std::string input = "// head\n{\n  \"a\": [1, 2], /* mid */\n  \"b\": {\"c\": null}\n}\n";
  auto doc = parse(input);
  ASSERT_TRUE(doc);
  auto before = toJson(*doc);
  ASSERT_TRUE(add(*doc, "/b/new", Json{{"k", "v"}}));
  ASSERT_TRUE(remove(*doc, "/b/new"));
  auto after = toJson(*doc);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
  EXPECT_EQ(comments(*doc), (std::vector<std::string>{"// head", "/* mid */"}));
}

TEST(JsoncEncode, IndentedAndInlineForms) {
  // The value is built with keys b, a, c, d, yet both encoders print a, b, c, d, so keys come out
  // sorted.
  Json v = {{"b", {1, 2.5, "x"}}, {"a", Json::object()}, {"c", Json::array()}, {"d", {{"e", nullptr}}}};
  EXPECT_EQ(encodeIndented(v),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2.5,\n    \"x\"\n  ],\n  \"c\": [],\n  \"d\": {\n    \"e\": null\n  }\n}");
  // The second argument prefixes every line after the first: inner members get the prefix plus two
  // spaces, the closing brace gets the prefix alone, and the opening brace none.
  EXPECT_EQ(encodeIndented(Json{{"a", 1}}, "    "), "{\n      \"a\": 1\n    }");
  EXPECT_EQ(encodeInline(v), "{\"a\": {}, \"b\": [1, 2.5, \"x\"], \"c\": [], \"d\": {\"e\": null}}");
  // Characters such as '<', '&' and '>' are written unescaped inside the string.
  EXPECT_EQ(encodeIndented(Json("<&>")), "\"<&>\"");
}

}  // namespace
}  // namespace vd::jsonc
