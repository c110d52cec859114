/*
 * Checks the JSON-RPC layer's line reading, message classification, reply envelopes and id
 * handling. A LineSplitter is fed byte chunks and hands each complete line to a callback, counting
 * through a second callback each line it drops for exceeding its limit. decode turns one line into
 * a message with a kind, id, method, params and error code. resultEnvelope and errorEnvelope write
 * replies as exact text ending in a newline. The one-pass tool-call answer from wire is compared
 * with the envelope built around its encoded value, and id keys are checked for telling numbers
 * from strings.
 */
#include "mcp/jsonrpc.hpp"

#include <gtest/gtest.h>

#include "mcp/types.hpp"
#include "mcp/wire.hpp"

namespace vd::mcp::jsonrpc {
namespace {

// The lines the splitter handed on, in order, and how many it dropped as too long.
struct Split {
  std::vector<std::string> lines;
  int oversize = 0;
};

// Feeds the chunks in order to a splitter with the given limit; finish, on by default, flushes an
// unterminated last line, which the "unterminated rest" and "long unterminated tail" cases rely
// on.
Split splitAll(const std::vector<std::string>& chunks, size_t max, bool finish = true) {
  Split out;
  LineSplitter s(max, [&](std::string_view l) { out.lines.emplace_back(l); }, [&] { ++out.oversize; });
  for (const auto& c : chunks) s.feed(c);
  if (finish) s.finish();
  return out;
}

TEST(LineSplitter, SplitsAcrossChunkBoundaries) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    int oversize;
  };
  const Case cases[] = {
      {"one line", {"abc\n"}, {"abc"}, 0},
      {"two in one chunk", {"a\nb\n"}, {"a", "b"}, 0},
      {"line across chunks", {"ab", "c", "d\ne"}, {"abcd", "e"}, 0},
      {"empty lines kept for the caller", {"\n\nx\n"}, {"", "", "x"}, 0},
      {"unterminated rest at the end", {"a\nlast"}, {"a", "last"}, 0},
      {"exactly the limit", {"12345\n"}, {"12345"}, 0},
      {"over the limit in one chunk", {"123456\nok\n"}, {"ok"}, 1},
      {"over the limit across chunks", {"123", "456", "789\nok\n"}, {"ok"}, 1},
      {"over the limit, newline in a later chunk", {"1234567", "89", "\nok"}, {"ok"}, 1},
      {"two long lines", {"1234567\n", "abcdefg\n"}, {}, 2},
      {"long unterminated tail", {"ok\n1234567"}, {"ok"}, 1},
  };
  for (const auto& c : cases) {
    // With a limit of 5, "12345" passes while "123456" is dropped and counted once, even when its
    // bytes and its newline arrive in separate chunks, and the "ok" after it is still delivered.
    auto got = splitAll(c.chunks, 5);
    EXPECT_EQ(got.lines, c.lines) << c.name;
    EXPECT_EQ(got.oversize, c.oversize) << c.name;
  }
}

// An over-long line is dropped as it streams: memory stays bounded.
TEST(LineSplitter, NeverHoldsMoreThanTheLimit) {
  int oversize = 0;
  std::vector<std::string> lines;
  // The limit is 1 MiB and 10 MiB arrive with no newline; buffered() never passes the limit and is
  // zero afterwards, so the overflowing line is discarded rather than held.
  LineSplitter s(1 << 20, [&](std::string_view l) { lines.emplace_back(l); }, [&] { ++oversize; });
  std::string chunk(256 * 1024, 'x');
  size_t peak = 0;
  for (int i = 0; i < 40; ++i) {  // 10 MiB without a newline
    s.feed(chunk);
    peak = std::max(peak, s.buffered());
  }
  EXPECT_LE(peak, size_t(1) << 20);
  EXPECT_EQ(s.buffered(), 0u);
  // The newline ends the dropped line, so only "{}" comes out and the whole 10 MiB counts as a
  // single drop.
  s.feed("\n{}\n");
  EXPECT_EQ(oversize, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"{}"});
}

TEST(Decode, ClassifiesMessages) {
  struct Case {
    std::string line;
    Kind kind;
    Json id;
    int code;
    std::string method;
  };
  // Valid messages carry code 0: id with method is a request, method alone a notification, id with
  // result or error a response. An invalid message keeps a readable id (4 and 5) so its error
  // reply can name it, while an array id leaves it null; text that is not JSON gets kParseError,
  // JSON of the wrong shape kInvalidRequest.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":0,"method":"ping"})", Kind::Request, 0, 0, "ping"},
      {R"({"jsonrpc":"2.0","id":"a","method":"x","params":{"k":1}})", Kind::Request, "a", 0, "x"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", Kind::Notification, nullptr, 0,
       "notifications/initialized"},
      {R"({"jsonrpc":"2.0","id":3,"result":{}})", Kind::Response, 3, 0, ""},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"m"}})", Kind::Response, 3, 0, ""},
      {"nonsense", Kind::Invalid, nullptr, kParseError, ""},
      {"[1]", Kind::Invalid, nullptr, kInvalidRequest, ""},
      {"null", Kind::Invalid, nullptr, kInvalidRequest, ""},
      {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", Kind::Invalid, nullptr, kInvalidRequest, ""},
      {R"({"jsonrpc":"2.0","id":4,"method":null})", Kind::Invalid, 4, kInvalidRequest, ""},
      {R"({"jsonrpc":2,"id":4,"method":"ping"})", Kind::Invalid, 4, kInvalidRequest, ""},
      {R"({"jsonrpc":"2.0","id":5})", Kind::Invalid, 5, kInvalidRequest, ""},
      {R"({"jsonrpc":"2.0"})", Kind::Invalid, nullptr, kInvalidRequest, ""},
  };
  for (const auto& c : cases) {
    auto m = decode(c.line);
    EXPECT_EQ(m.kind, c.kind) << c.line;
    EXPECT_EQ(m.id, c.id) << c.line;
    EXPECT_EQ(m.code, c.code) << c.line;
    EXPECT_EQ(m.method, c.method) << c.line;
  }
  // Params pass through unchanged, the integer 1 included.
  EXPECT_EQ(decode(R"({"jsonrpc":"2.0","id":"a","method":"x","params":{"k":1}})").params, (Json{{"k", 1}}));
}

TEST(Decode, NestingBeyondTheLimitIsAnInvalidRequest) {
  auto nest = [](size_t n, const std::string& inner = "") {
    return std::string(n, '[') + inner + std::string(n, ']');
  };
  auto request = [](const std::string& params) {
    return R"({"jsonrpc":"2.0","id":1,"method":"x","params":{"a":)" + params + "}}";
  };
  struct Case {
    std::string line;
    int code;
  };
  // request() wraps params two levels deep, so nest(kMaxDepth - 2) reaches exactly kMaxDepth and
  // is accepted while one more level is refused; 2000 brackets inside a string, or a quoted "[[[["
  // at the edge, do not count toward the depth.
  const Case cases[] = {
      // The request object and params count: two levels on top of the array.
      {request(nest(kMaxDepth - 2)), 0},
      {request(nest(kMaxDepth - 1)), kInvalidRequest},
      // Brackets inside strings do not count.
      {request("[\"" + std::string(2000, '[') + "\"]"), 0},
      {request(nest(kMaxDepth - 3, R"("\"[[[[")")), 0},
      // Hostile depth, closed or not, is refused without a crash.
      {nest(200000), kInvalidRequest},
      {std::string(200000, '['), kInvalidRequest},
      {std::string(100000, '{'), kParseError},  // keys are missing before the depth matters
      {std::string(50000, ' ') + std::string(100000, '[') + "\"", kInvalidRequest},
  };
  for (const auto& c : cases) {
    // Deep input, closed or unclosed, led by spaces or ending in an open string, must come back as
    // kInvalidRequest with no crash.
    auto m = decode(c.line);
    EXPECT_EQ(m.code, c.code) << c.line.substr(0, 80);
    if (c.code == 0) {
      EXPECT_EQ(m.kind, Kind::Request) << c.line.substr(0, 80);
    }
  }
}

TEST(Decode, UnpairedSurrogateEscapesReadAsReplacementCharacters) {
  // JavaScript writes half an emoji this way when a string is cut inside it.
  auto m = decode(R"({"jsonrpc":"2.0","id":7,"method":"x","params":{"t":"ab\ud83d","u":"\ude00c"}})");
  // The surrogate at the end of t and the one at the start of u each lack their partner, become
  // replacement characters, and the request still decodes.
  ASSERT_EQ(m.kind, Kind::Request) << m.message;
  EXPECT_EQ(m.id, 7);
  EXPECT_EQ(m.params, (Json{{"t", "ab\xEF\xBF\xBD"}, {"u", "\xEF\xBF\xBD" "c"}}));
}

TEST(Envelope, ExactText) {
  // Envelopes are exact text: jsonrpc, id, then result or error, with the result text inserted as
  // given, the id encoded with its quotes escaped, and a trailing newline.
  EXPECT_EQ(resultEnvelope(0, "{}"), "{\"jsonrpc\":\"2.0\",\"id\":0,\"result\":{}}\n");
  EXPECT_EQ(resultEnvelope("x\"y", "[1]"), "{\"jsonrpc\":\"2.0\",\"id\":\"x\\\"y\",\"result\":[1]}\n");
  // A null id is written as null, and "<" and ">" in the message stay unescaped.
  EXPECT_EQ(errorEnvelope(nullptr, kParseError, "parse error: \"bad\" <json>"),
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"parse error: \\\"bad\\\" <json>\"}}\n");
  // A double id of 7.0 is written as 7.
  EXPECT_EQ(errorEnvelope(7.0, kMethodNotFound, "m"),
            "{\"jsonrpc\":\"2.0\",\"id\":7,\"error\":{\"code\":-32601,\"message\":\"m\"}}\n");
}

// The tool-call answer written in one pass reads exactly as the envelope
// around the encoded result value.
TEST(Envelope, ToolResultAnswerAsTheEnvelopeOfItsValue) {
  Content image;
  image.type = "image";
  image.data = "iVBORw0KGgo=";
  image.mimeType = "image/png";
  struct Case {
    Json id;
    ToolResult result;
  };
  // The cases cover escaping in text and ids, control bytes and an invalid UTF-8 byte in an error,
  // a null id with no content, U+2028, an image item and a long text, so the one-pass writer must
  // escape exactly as json::encode does.
  std::vector<Case> cases = {
      {1.0, ToolResult::text(R"({"id":"1:2","name":"<Frame> & \"co\""})")},
      {"req-\"7\"", ToolResult::error("plugin not connected\n\x01\xff")},
      {nullptr, ToolResult{{}, false}},
      {2.0, ToolResult{{Content::textItem("a\u2028b"), image, Content::textItem(std::string(5000, 'x'))}, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wire::toolResultAnswer(c.id, c.result),
              resultEnvelope(c.id, json::encode(wire::toolResult(c.result))))
        << json::encode(c.id);
  }
}

TEST(Ids, KeysTellNumbersFromStrings) {
  // A numeric id keys the same whether stored as an integer or a double, but differs from the same
  // digits as a string and from null.
  EXPECT_EQ(idKey(1), idKey(Json(1.0)));
  EXPECT_NE(idKey(1), idKey("1"));
  EXPECT_NE(idKey(0), idKey(nullptr));
  // Numbers of any sign or fraction and any string, even an empty one, are valid ids; null,
  // booleans, arrays and objects are not.
  for (const Json& ok : {Json(0), Json(-1), Json(2.5), Json("s"), Json("")}) EXPECT_TRUE(isValidId(ok)) << ok;
  for (const Json& bad : {Json(nullptr), Json(true), Json::array(), Json::object()}) EXPECT_FALSE(isValidId(bad)) << bad;
}

}  // namespace
}  // namespace vd::mcp::jsonrpc
