// The follower-to-leader records: field order, omission of empty fields, and
// which bodies the leader refuses as invalid JSON.
#include <gtest/gtest.h>

#include <cmath>

#include "coord/rpc_messages.hpp"
#include "util/json_decode.hpp"

namespace vd::coord {
namespace {

// Each case pairs a request with its exact encoding: tool first, then nodeIds, params and fileId,
// with an empty id list, an empty params object and an empty file id left out, so the first case
// shrinks to the tool alone.
TEST(RPCRequest, EncodesInFieldOrderAndOmitsEmptyFields) {
  struct Case {
    RPCRequest req;
    std::string want;
  };
  std::vector<Case> cases = {
      {{"get_document", {}, Json::object(), ""}, R"({"tool":"get_document"})"},
      {{"get_node", {"1:2", "3:4"}, Json{{"depth", 2.0}}, "f1"},
       R"({"tool":"get_node","nodeIds":["1:2","3:4"],"params":{"depth":2},"fileId":"f1"})"},
      {{"set_text", {}, Json{{"text", "<b>&"}}, ""}, R"({"tool":"set_text","params":{"text":"<b>&"}})"},
  };
  for (const auto& c : cases) {
    // toJson and encodeRPCRequest must agree byte for byte, including leaving "<b>&" unescaped in
    // the third case.
    EXPECT_EQ(json::encode(toJson(c.req)), c.want);
    // The follower writes the same text without copying the params.
    auto direct = encodeRPCRequest(c.req.tool, c.req.nodeIds, c.req.params, c.req.fileId);
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, c.want);
  }
  // A NaN has no JSON form, so the direct encoder reports failure instead of producing text.
  EXPECT_FALSE(encodeRPCRequest("t", {}, Json{{"x", std::nan("")}}, ""));
}

// Response fields come as data, then error; absent data and an empty error are omitted, but data
// holding JSON null is written as null, so absent and null stay distinguishable.
TEST(RPCResponse, EncodesDataThenErrorAndOmitsEmptyFields) {
  EXPECT_EQ(json::encode(toJson(RPCResponse{})), "{}");
  EXPECT_EQ(json::encode(toJson(RPCResponse{Json{{"a", 1}}, ""})), R"({"data":{"a":1}})");
  EXPECT_EQ(json::encode(toJson(RPCResponse{std::nullopt, "plugin not connected"})),
            R"({"error":"plugin not connected"})");
  EXPECT_EQ(json::encode(toJson(RPCResponse{Json(nullptr), ""})), R"({"data":null})");
  // The leader's answer text: the same, HTML-safe, newline-terminated.
  for (const RPCResponse& r : {RPCResponse{}, RPCResponse{Json{{"a", 1}, {"t", "<b>&"}}, ""},
                               RPCResponse{std::nullopt, "a <b> & c"}, RPCResponse{Json(nullptr), "both"}}) {
    // Wire answers differ from toJson only in HTML-safe escaping and a trailing newline; the last
    // case, with both data and an error, checks that neither field suppresses the other.
    EXPECT_EQ(encodeRPCResponse(r), json::encode(toJson(r), json::Escape::HtmlSafe) + "\n");
  }
}

TEST(RPCRequest, DecodesWhatTheFollowerSends) {
  auto r = decodeRPCRequest(R"({"tool":"move_node","nodeIds":["1:2"],"params":{"x":10,"y":2.5},"fileId":"abc"})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->tool, "move_node");
  EXPECT_EQ(r->nodeIds, std::vector<std::string>{"1:2"});
  EXPECT_EQ(r->fileId, "abc");
  // Tool arguments carry every number as a double.
  EXPECT_TRUE(r->params["x"].is_number_float());
  EXPECT_EQ(r->params["x"].get<double>(), 10.0);
}

// An empty object and one with every field null both decode, and params becomes an empty object
// rather than null, so callers can index it without a check.
TEST(RPCRequest, NullAndAbsentFieldsReadAsEmpty) {
  for (const char* text : {R"({})", R"({"tool":null,"nodeIds":null,"params":null,"fileId":null})"}) {
    auto r = decodeRPCRequest(text);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(r->tool, "");
    EXPECT_TRUE(r->nodeIds.empty());
    EXPECT_TRUE(r->params.is_object() && r->params.empty());
  }
}

TEST(RPCRequest, RefusesMalformedBodies) {
  // Each body fails for its own reason: not JSON at all, a top-level array or string, a field of
  // the wrong type, an id list holding a number, or text after a valid object; every one must be
  // reported as a parse error.
  for (const char* text : {"", "not json", "[]", "\"tool\"", R"({"tool":5})", R"({"nodeIds":"1:2"})",
                           R"({"nodeIds":[1]})", R"({"params":[1,2]})", R"({"fileId":true})", R"({"tool":"a"} x)"}) {
    auto r = decodeRPCRequest(text);
    EXPECT_FALSE(r) << text;
    if (!r) {
      EXPECT_TRUE(r.error().is(ErrorKind::Parse)) << text;
    }
  }
}

TEST(RPCResponse, Decodes) {
  auto ok = decodeRPCResponse(R"({"data":[1,"x"]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok->data, Json::parse(R"([1,"x"])"));
  EXPECT_EQ(ok->error, "");
  auto failed = decodeRPCResponse(R"({"error":"request timed out"})");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->data);
  EXPECT_EQ(failed->error, "request timed out");
  // A plain-text refusal is not an RPCResponse.
  EXPECT_FALSE(decodeRPCResponse("forbidden\n"));
  // The error field must be a string; a number there makes the whole answer undecodable.
  EXPECT_FALSE(decodeRPCResponse(R"({"error":7})"));
}

// Hostile nesting in either direction is refused as malformed, never
// walked: bodies nested this deep used to bring the process down.
TEST(RPCMessages, RefuseNestingBeyondTheLimitWithoutCrashing) {
  // nested(n) builds n opening brackets followed by n closing ones, an array n levels deep.
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  // The enclosing object and the params object take two levels, so an array of kMaxDepth - 2
  // brings the total exactly to kMaxDepth and is accepted, while one level more is refused.
  const Case cases[] = {
      {"params at the limit", R"({"params":{"a":)" + nested(json::kMaxDepth - 2) + "}}", true},
      {"params one deeper", R"({"params":{"a":)" + nested(json::kMaxDepth - 1) + "}}", false},
      {"params 100000 deep", R"({"tool":"get_node","params":{"a":)" + nested(100000) + "}}", false},
      {"unclosed 100000 deep", R"({"params":{"a":)" + std::string(100000, '['), false},
      {"answer 200000 deep", R"({"data":)" + nested(200000) + "}", false},
  };
  for (const auto& c : cases) {
    // The same text goes through both decoders, since requests and answers can each arrive nested
    // this deep.
    auto req = decodeRPCRequest(c.text);
    auto res = decodeRPCResponse(c.text);
    EXPECT_EQ(bool(req), c.ok) << c.name;
    EXPECT_EQ(bool(res), c.ok) << c.name;
    if (!req) {
      EXPECT_TRUE(req.error().is(ErrorKind::Parse)) << c.name;
    }
    if (!res) {
      EXPECT_TRUE(res.error().is(ErrorKind::Parse)) << c.name;
    }
  }
}

TEST(RPCMessages, NumbersInParamsAreDoublesAtEveryDepth) {
  // The first number in b is too large for a signed 64-bit integer and still reads as a double;
  // the quoted "7" stays a string.
  auto r = decodeRPCRequest(R"({"params":{"a":[1,{"b":[18446744073709551615,-3]}],"s":"7"}})");
  ASSERT_TRUE(r) << r.error().message();
  const Json& inner = r->params["a"][1]["b"];
  EXPECT_TRUE(r->params["a"][0].is_number_float());
  EXPECT_TRUE(inner[0].is_number_float());
  EXPECT_EQ(inner[0].get<double>(), 18446744073709551615.0);
  EXPECT_EQ(inner[1].get<double>(), -3.0);
  EXPECT_EQ(r->params["s"], "7");
}

TEST(RPCMessages, UnpairedSurrogatesReadAsReplacementCharacters) {
  auto req = decodeRPCRequest(R"({"tool":"set_text","params":{"text":"hi \ud83d"}})");
  ASSERT_TRUE(req) << req.error().message();
  // A high surrogate with no low half after it becomes the replacement character's bytes instead
  // of failing the whole request.
  EXPECT_EQ(req->params["text"], "hi \xEF\xBF\xBD");
  // A lone low surrogate in an answer is treated the same way.
  auto res = decodeRPCResponse(R"({"data":{"name":"\ude00!"}})");
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ((*res->data)["name"], "\xEF\xBF\xBD!");
}

// Each progress record encodes as one JSON line, progress before message; the two 5000-character
// cases check only that the line stays within kMaxProgressLine and decodes back to the same
// progress, without comparing the message.
TEST(RPCProgress, LinesRoundTripAndStayBounded) {
  struct Case {
    RPCProgress in;
    std::string line;  // "" when only its bounds are checked
  };
  const Case cases[] = {
      {{10, "working"}, "{\"progress\":10,\"message\":\"working\"}\n"},
      {{42.5, ""}, "{\"progress\":42.5,\"message\":\"\"}\n"},
      {{1, "line\nbreak \"quoted\""}, "{\"progress\":1,\"message\":\"line\\nbreak \\\"quoted\\\"\"}\n"},
      {{50, std::string(5000, '\x01')}, ""},
      {{50, std::string(5000, 'x')}, ""},
  };
  for (const auto& c : cases) {
    std::string line = encodeRPCProgress(c.in);
    if (!c.line.empty()) EXPECT_EQ(line, c.line);
    EXPECT_LE(line.size(), kMaxProgressLine);
    // The first newline being the last byte proves embedded newlines and control characters in the
    // message were escaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    auto back = decodeRPCProgress(line);
    ASSERT_TRUE(back) << line.substr(0, 80);
    EXPECT_EQ(back->progress, c.in.progress);
    if (!c.line.empty()) EXPECT_EQ(back->message, c.in.message);
  }
}

// Progress lines must be told apart from answers on the same stream: an answer whose data holds a
// progress key, an error answer, an empty object, a non-numeric progress, a truncated object and a
// line over kMaxProgressLine are all rejected.
TEST(RPCProgress, AnswersAndOtherLinesAreNoProgress) {
  const std::string cases[] = {
      encodeRPCResponse(RPCResponse{Json{{"progress", 5}}, ""}),
      encodeRPCResponse(RPCResponse{std::nullopt, "plugin failed"}),
      "{}",
      R"({"progress":"ten"})",
      R"({"progress":10)",
      R"({"progress":10,"message":")" + std::string(kMaxProgressLine, 'x') + "\"}",
  };
  for (const auto& line : cases) EXPECT_FALSE(decodeRPCProgress(line)) << line.substr(0, 80);
}

}  // namespace
}  // namespace vd::coord
