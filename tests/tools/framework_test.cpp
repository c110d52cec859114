/*
 * Tests how tool answers become MCP results: the size cap and what lies past it, errors turned
 * into error results, key order and escaping, the text path of renderText agreeing with
 * renderResponse, the summary rows built for oversized node data, the uncapped jsonResult, and the
 * kind checks of Args. Oversized answers either become a summary object or, when no rows can be
 * built, an error naming the size and the limit.
 */
#include "tools/framework.hpp"

#include <gtest/gtest.h>

#include "coord/plugin_link.hpp"

namespace vd::tools {
namespace {

// Lifts a plain value into a successful Result<Json>, as a tool's answer would arrive.
Result<Json> answerWith(Json data) { return data; }

// A JSON string value whose encoded form is exactly `size` bytes.
Json stringOfEncodedSize(size_t size) { return Json(std::string(size - 2, 'x')); }

TEST(RenderResponse, SizeCapBoundary) {
  // 149998 characters plus the two quotes make 150000 encoded bytes, equal to the cap, which still
  // passes whole.
  auto exact = renderResponse(answerWith(stringOfEncodedSize(150000)), 150000);
  EXPECT_FALSE(exact.isError);
  EXPECT_EQ(exact.firstText().size(), 150000u);

  // One byte more takes the oversize path; a string has no summary rows.
  auto over = renderResponse(answerWith(stringOfEncodedSize(150001)), 150000);
  EXPECT_TRUE(over.isError);
  // rfind(prefix, 0) == 0 checks only that the text starts with the prefix.
  EXPECT_EQ(over.firstText().rfind("response too large: 150001 chars exceeds the 150000-char limit", 0), 0u);
}

TEST(RenderResponse, ErrorsBecomeErrorResults) {
  // A failure on the way and the plugin's own show their message unchanged.
  for (const Error& e : {Error("request timed out", ErrorKind::Timeout), coord::pluginError("Node not found: 1:2")}) {
    auto r = renderResponse(Result<Json>(e));
    EXPECT_TRUE(r.isError);
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_EQ(r.firstText(), e.message());
  }
  // A plugin answer with an error and data is the error alone.
  bridge::BridgeResponse both;
  both.error = "Node not found: 1:2";
  both.data = Json{{"ignored", true}};
  // When the plugin answer carries both, the error wins and the data is never rendered.
  auto answer = coord::pluginAnswer(both);
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().is(ErrorKind::Plugin));
  EXPECT_EQ(renderResponse(answer).firstText(), "Node not found: 1:2");
}

TEST(RenderResponse, KeyOrderUnescapedAndNull) {
  auto parsed = json::parse(R"({"z":1,"a":"a<b & c>d","m":1.0})");
  ASSERT_TRUE(parsed.ok());
  auto r = renderResponse(answerWith(*parsed));
  EXPECT_FALSE(r.isError);
  // Keys come out in byte order, 1.0 prints as 1, and <, & and > stay unescaped, unlike jsonResult
  // below.
  EXPECT_EQ(r.firstText(), R"({"a":"a<b & c>d","m":1,"z":1})");

  // An answer without data renders as null, as text too.
  EXPECT_EQ(*coord::pluginAnswerText(bridge::BridgeResponse{}), "null");
  auto noData = coord::pluginAnswer(bridge::BridgeResponse{});
  EXPECT_EQ(renderResponse(noData).firstText(), "null");
  EXPECT_FALSE(renderResponse(noData).isError);
}

// An answer that stays text (Node::sendText) ends exactly as the decoded one
// does: same text, same cap, same summary or refusal when too large.
TEST(RenderText, AgreesWithRenderingTheDecodedAnswer) {
  struct Case {
    std::string name;
    Result<Json> answer;
    size_t cap;
  };
  // The 300-character field makes this node far larger than the 100-byte caps used below, forcing
  // the oversize path.
  Json node = {{"id", "1:2"}, {"name", "Screen"}, {"type", "FRAME"},
               {"children", Json::array({1, 2, 3})}, {"big", std::string(300, 'x')}};
  const Case cases[] = {
      {"small object", Json{{"z", 1}, {"a", "a<b"}}, 150000},
      {"null", Json(nullptr), 150000},
      {"exactly at the cap", stringOfEncodedSize(150000), 150000},
      {"one byte over, no summary", stringOfEncodedSize(150001), 150000},
      {"over, one node summarized", node, 100},
      {"over, rows from the first array", Json{{"nodes", Json::array({node, node})}}, 100},
      {"over, an array", Json::array({node}), 100},
      {"a failure on the way", Result<Json>(Error("request timed out", ErrorKind::Timeout)), 150000},
      {"the plugin's failure", Result<Json>(coord::pluginError("Node not found: 1:2")), 150000},
  };
  for (const auto& c : cases) {
    // The success case is encoded to text first, so renderText sees the same bytes that
    // renderResponse would produce from the decoded value; failures are passed on as they are.
    Result<std::string> text = c.answer ? Result<std::string>(json::encode(*c.answer))
                                        : Result<std::string>(c.answer.error());
    auto want = renderResponse(c.answer, c.cap);
    auto got = renderText(std::move(text), c.cap);
    EXPECT_EQ(got.isError, want.isError) << c.name;
    ASSERT_EQ(got.content.size(), want.content.size()) << c.name;
    EXPECT_EQ(got.firstText(), want.firstText()) << c.name;
  }
}

TEST(OversizeResult, SingleNodeSummary) {
  Json node = {{"id", "1:2"}, {"name", "Screen"}, {"type", "FRAME"},
               {"children", Json::array({1, 2, 3, 4, 5, 6})}, {"big", std::string(300, 'x')}};
  // With a cap of 100 the node becomes a summary rather than an error, because it has an id to
  // build a row from.
  auto r = renderResponse(answerWith(node), 100);
  ASSERT_FALSE(r.isError);
  auto out = json::parse(r.firstText());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ((*out)["truncated"], true);
  EXPECT_EQ((*out)["limit"], 100);
  EXPECT_EQ((*out)["totalChars"], json::encode(node).size());
  ASSERT_EQ((*out)["summary"].size(), 1u);
  // The summary row counts the children array instead of carrying it.
  EXPECT_EQ((*out)["summary"][0]["childCount"], 6);
  // Keys of the summary object and rows in byte order.
  EXPECT_EQ(r.firstText().rfind(R"({"hint":"the full payload was withheld.)", 0), 0u);
  EXPECT_NE(r.firstText().find(R"({"childCount":6,"id":"1:2","name":"Screen","type":"FRAME"})"),
            std::string::npos);
}

TEST(SummarizeNodes, Rows) {
  struct Case {
    const char* name;
    const char* data;
    const char* rows;  // the rows, encoded
  } cases[] = {
      {"array value of nodes", R"({"nodes":[{"id":"1:1","name":"A"},{"id":7},{"x":1},"s",{"id":"1:2","type":"TEXT"}]})",
       R"([{"id":"1:1","name":"A"},{"id":"1:2","type":"TEXT"}])"},
      {"top-level array", R"([{"id":"1:1"}])", "[]"},
      {"object without id or array", R"({"a":1,"b":[]})", "[]"},
      {"empty id skipped", R"({"id":""})", "[]"},
      {"children not an array", R"({"id":"1:1","children":3,"name":5})", R"([{"id":"1:1"}])"},
  };
  for (const auto& c : cases) {
    auto data = json::parse(c.data);
    ASSERT_TRUE(data.ok()) << c.name;
    // The rows are gathered into one array so that each case compares against a single encoded
    // string.
    OrderedJson rows = OrderedJson::array();
    for (auto& r : summarizeNodes(*data)) rows.push_back(r);
    EXPECT_EQ(json::encode(rows), c.rows) << c.name;
  }
}

TEST(JsonResult, HtmlSafeAndUncapped) {
  // 200000 characters would exceed the render cap, yet jsonResult is expected to return them
  // without error while escaping <, > and &.
  auto r = jsonResult(Json{{"name", "<b>&"}, {"big", std::string(200000, 'y')}});
  EXPECT_FALSE(r.isError);
  EXPECT_NE(r.firstText().find(R"("name":"\u003cb\u003e\u0026")"), std::string::npos);
}

TEST(Args, KindsOtherThanExpectedCountAsAbsent) {
  auto a = json::parse(R"({"s":"x","n":2,"b":true,"arr":["a",1,"b"],"o":{},"nul":null})");
  ASSERT_TRUE(a.ok());
  // Numbers are turned into doubles first, the form in which arguments reach the tools.
  Json args = json::numbersToDoubles(*a);
  Args g(args);
  EXPECT_EQ(g.str("s"), "x");
  EXPECT_FALSE(g.str("n"));
  EXPECT_EQ(g.num("n"), 2.0);
  EXPECT_FALSE(g.num("s"));
  EXPECT_EQ(g.boolean("b"), true);
  // A string list keeps only the string elements, dropping the 1 in the middle.
  EXPECT_EQ(g.strings("arr"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(g.object("o"));
  EXPECT_FALSE(g.object("arr"));
  // A null value counts as present for has() but absent for str().
  EXPECT_TRUE(g.has("nul"));
  EXPECT_FALSE(g.str("nul"));
  EXPECT_EQ(g.strOr("missing", "d"), "d");
}

}  // namespace
}  // namespace vd::tools
