/*
 * Drives the MCP server end to end through ServeHarness: each test registers tools or prompts on a
 * Server, writes JSON-RPC lines, reads back what the server wrote and compares ids, payloads,
 * order and hook calls. Gate holds tool handlers until the test opens it or the call's context
 * ends, which is how calls are kept in flight for the cancellation, queue and shutdown checks.
 * HeldCalls keeps the completions of asynchronous tools so the test decides when, and from which
 * thread, each of those calls is answered. readUntilSync gathers what was written ahead of a
 * synchronising ping's answer, so an empty result shows nothing was written.
 */
#include "mcp/server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "mcp/jsonrpc.hpp"
#include "mcp/schema.hpp"
#include "mcp/wire.hpp"
#include "mcp_harness.hpp"
#include "util/log.hpp"

namespace vd::mcp {
namespace {

using testing::kPatience;
using testing::request;
using testing::ServeHarness;
using testing::toolCall;

// A gate that tool handlers wait on until the test opens it.
class Gate {
 public:
  // Sets the flag under the lock and notifies after releasing it; open_ is never reset, so a gate
  // opens once and every later waitOpen returns true at once.
  void open() {
    {
      std::lock_guard lk(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // True when opened, false when ctx ended or the patience ran out first.
  bool waitOpen(const ContextPtr& ctx) {
    // The deadline is fixed before the loop, so however often the loop wakes, the whole wait stays
    // within kPatience.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::unique_lock lk(mu_);
    while (!open_) {
      // A context ending does not notify cv_, so done() is polled on each round; a null ctx, as
      // the catalogue builder passes, never ends the wait early.
      if (ctx && ctx->done()) return false;
      // Each round sleeps at most 5 ms, so an ended context is seen within about that long; a
      // timeout before the overall deadline, or a spurious wake, just goes round again. Once the
      // deadline is the nearer time, wait_until times out at it and now() >= deadline returns
      // false.
      if (cv_.wait_until(lk, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) ==
              std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= deadline)
        return false;
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The Tool is built positionally as name, description, input schema, annotations and handler; the
// description "returns " + text is what McpCatalogue checks after editing. text is captured by
// value so the handler owns its copy.
Tool textTool(std::string name, std::string text) {
  return Tool{name, "returns " + text, objectSchema({}), {},
              [text](const ContextPtr&, const ToolRequest&) { return ToolResult::text(text); }};
}

// Leaves the description empty and the schema an empty object schema, so only the handler matters.
Tool handlerTool(std::string name, ToolHandler h) { return Tool{std::move(name), "", objectSchema({}), {}, std::move(h)}; }

// Lists keys in the Json's own iteration order; the expected lists in the tests are alphabetical,
// matching that order, so they check the exact set of top-level members.
std::vector<std::string> keysOf(const Json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  return keys;
}

// ---------------------------------------------------------------- initialize

TEST(McpInitialize, NegotiatesVersionAndDescribesServer) {
  struct Case {
    Json clientVersion;
    std::string expected;
  };
  // Each of the four supported versions is echoed and anything else gets the newest: 2024-10-07,
  // older than every supported version, still gets 2025-11-25 rather than a nearer one, and a
  // non-string 42 is treated like a missing version.
  const Case cases[] = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2025-11-25"}, {"2099-01-01", "2025-11-25"},
      {nullptr, "2025-11-25"},      {42, "2025-11-25"},
  };
  ServerOptions opts;
  // The newline checks that instructions are passed through unchanged.
  opts.instructions = "Use the tools.\nCarefully.";
  Server server("vellumdock", "1.9.0", opts);
  ServeHarness h(server);
  // Every initialize goes over one connection with a new id, so repeated initialize requests are
  // each answered.
  int id = 0;
  for (const auto& c : cases) {
    Json params = {{"capabilities", Json::object()}, {"clientInfo", {{"name", "t"}, {"version", "1"}}}};
    // The null case leaves protocolVersion out altogether rather than sending null.
    if (!c.clientVersion.is_null()) params["protocolVersion"] = c.clientVersion;
    h.send(request(id, "initialize", params));
    Json m = h.read();
    SCOPED_TRACE(c.clientVersion.dump());
    // Exactly these members: a success answer carries no error member and nothing else.
    EXPECT_EQ(keysOf(m), (std::vector<std::string>{"id", "jsonrpc", "result"}));
    EXPECT_EQ(m["id"], id);
    const Json& r = m["result"];
    EXPECT_EQ(r["protocolVersion"], c.expected);
    EXPECT_EQ(r["serverInfo"], (Json{{"name", "vellumdock"}, {"version", "1.9.0"}}));
    EXPECT_EQ(r["instructions"], "Use the tools.\nCarefully.");
    EXPECT_TRUE(r["capabilities"]["tools"].is_object());
    EXPECT_TRUE(r["capabilities"]["prompts"].is_object());
    ++id;
  }
  EXPECT_TRUE(h.finish());
}

TEST(McpInitialize, SupportedVersionsNewestFirst) {
  // Newest first: the first entry is the version the negotiation above falls back to.
  EXPECT_EQ(supportedProtocolVersions(),
            (std::vector<std::string>{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"}));
}

// Ids are echoed byte for byte; 0 and "" are real ids. Ping answers exactly {}.
TEST(McpPing, AnswersExactlyEmptyObjectEchoingTheId) {
  // Each id is sent as raw text; 9007199254740993 lies beyond the integers a double holds exactly,
  // so echoing it unchanged shows ids are not passed through a double, and "0" must stay a string.
  const std::pair<std::string, std::string> cases[] = {
      {"0", "0"}, {"7", "7"}, {"-3", "-3"}, {"9007199254740993", "9007199254740993"},
      {R"("abc")", R"("abc")"}, {R"("")", R"("")"}, {R"("0")", R"("0")"},
  };
  Server server("s", "1");
  ServeHarness h(server);
  for (const auto& [sent, echoed] : cases) {
    // The line is assembled by hand, not through Json, so the exact id bytes reach the server.
    h.send(R"({"jsonrpc":"2.0","id":)" + sent + R"(,"method":"ping"})");
    EXPECT_EQ(h.readLine(), R"({"jsonrpc":"2.0","id":)" + echoed + R"(,"result":{}})");
  }
  // params, even empty ones, change nothing
  h.send(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{}})");
  EXPECT_EQ(h.readLine(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  EXPECT_TRUE(h.finish());
}

// ---------------------------------------------------------------- tools/list

TEST(McpToolsList, RegistrationOrderReplacementAnnotationsAndObjectSchemas) {
  Server server("s", "1");
  server.addTool(textTool("alpha", "a"));
  ToolAnnotations ann;
  ann.title = "Beta";
  ann.readOnlyHint = true;
  ann.destructiveHint = false;
  // Beta's first definition has an x parameter and returns b1; both are replaced by the second
  // registration further down.
  server.addTool(Tool{"beta", "first beta", objectSchema({{"x", Prop::string("an x").required()}}), ann,
                      [](const ContextPtr&, const ToolRequest&) { return ToolResult::text("b1"); }});
  // Gamma, delta and eps have no usable object schema and no handler; the loop below checks each
  // is still listed with type object.
  server.addTool(Tool{"gamma", "", OrderedJson(), {}, nullptr});                       // no schema at all
  server.addTool(Tool{"delta", "d", OrderedJson{{"type", "string"}}, {}, nullptr});     // not an object schema
  server.addTool(Tool{"eps", "e", OrderedJson{{"properties", OrderedJson::object()}}, {}, nullptr});  // no type
  // Re-registering keeps the place and takes the new definition.
  server.addTool(Tool{"beta", "second beta", objectSchema({{"y", Prop::number("a y")}}), ann,
                      [](const ContextPtr&, const ToolRequest&) { return ToolResult::text("b2"); }});

  ServeHarness h(server);
  h.send(request(1, "tools/list"));
  Json m = h.read();
  const Json& tools = m["result"]["tools"];
  // Five, not six: the second beta replaced the first rather than being appended.
  ASSERT_EQ(tools.size(), 5u);
  std::vector<std::string> names;
  for (const auto& t : tools) {
    names.push_back(t["name"]);
    EXPECT_EQ(t["inputSchema"]["type"], "object") << t["name"];
  }
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma", "delta", "eps"}));
  // tools[1] is beta: it kept its first position but carries the second description and schema.
  EXPECT_EQ(tools[1]["description"], "second beta");
  EXPECT_EQ(tools[1]["inputSchema"]["properties"], (Json{{"y", {{"type", "number"}, {"description", "a y"}}}}));
  EXPECT_EQ(tools[1]["annotations"], (Json{{"title", "Beta"}, {"readOnlyHint", true}, {"destructiveHint", false}}));
  // Alpha's default annotations are left out of the listing, and gamma's empty description is
  // omitted rather than written as an empty string.
  EXPECT_FALSE(tools[0].contains("annotations"));
  EXPECT_FALSE(tools[2].contains("description"));
  // eps had properties but no type; its properties survive and type object is added.
  EXPECT_TRUE(tools[4]["inputSchema"]["properties"].is_object());

  h.send(toolCall(2, "beta"));
  // The handler was replaced too: the call returns b2, not b1.
  EXPECT_EQ(h.read()["result"]["content"][0]["text"], "b2");
  EXPECT_TRUE(h.finish());

  // The registry's own view agrees.
  ASSERT_EQ(server.tools().size(), 5u);
  EXPECT_EQ(server.tools()[1].description, "second beta");
  ASSERT_TRUE(server.findTool("delta"));
  // The stored definition itself has type object, so the schema is made an object schema at
  // registration, not only when listed.
  EXPECT_EQ(server.findTool("delta")->inputSchema["type"], "object");
  // findTool's result tests false for a name never registered.
  EXPECT_FALSE(server.findTool("zeta"));
}

// tools/list is answered from an encoding kept between requests: it must be
// the encoding of the tools registered now, also after a tool is added or
// replaced while serving.
TEST(McpToolsList, KeptEncodingFollowsRegistrations) {
  Server server("s", "1");
  server.addTool(textTool("alpha", "a"));
  // Builds the expected body from the registry as it is now, with wire::tool, independently of
  // whatever encoding the server keeps.
  auto fresh = [&server] {
    OrderedJson list = OrderedJson::array();
    for (const auto& t : server.tools()) list.push_back(wire::tool(t));
    return json::encode(OrderedJson{{"tools", std::move(list)}});
  };
  // resultEnvelope's output ends in a newline, which readLine strips; the comparisons add it back.
  auto expected = [&](int id) { return jsonrpc::resultEnvelope(Json(id), fresh()); };

  ServeHarness h(server);
  h.send(request(1, "tools/list"));
  // value_or("") turns a missing line into a mismatch instead of an empty-optional access.
  EXPECT_EQ(h.readLine().value_or("") + "\n", expected(1));
  h.send(request(2, "tools/list"));
  // A second identical request checks the kept encoding is reused unchanged.
  EXPECT_EQ(h.readLine().value_or("") + "\n", expected(2));

  // Added while the harness is serving: the next list must include beta, so the kept encoding
  // cannot be stale.
  server.addTool(textTool("beta", "b"));
  h.send(request(3, "tools/list"));
  std::string third = h.readLine().value_or("") + "\n";
  EXPECT_EQ(third, expected(3));
  EXPECT_NE(third.find("\"beta\""), std::string::npos);

  // Replacing under the same name must also refresh the kept encoding; alpha keeps its first
  // place.
  server.addTool(Tool{"alpha", "alpha replaced", objectSchema({}), {}, nullptr});
  h.send(request(4, "tools/list"));
  std::string fourth = h.readLine().value_or("") + "\n";
  EXPECT_EQ(fourth, expected(4));
  EXPECT_NE(fourth.find("alpha replaced"), std::string::npos);
  EXPECT_TRUE(h.finish());
}

// A catalogue built in the background: initialize and ping are answered while
// it is still being built; tools/list, tools/call and prompts/list wait for
// the whole of it; the build itself reads and edits what it registered.
TEST(McpCatalogue, BuiltInTheBackgroundAndAwaitedByItsReaders) {
  Server server("s", "1");
  Gate gate;
  // The builder registers alpha and prompt p, then blocks on the gate, so the catalogue stays half
  // built until the test opens it.
  server.buildCatalogue([&gate](Server& s) {
    s.addTool(textTool("alpha", "a"));
    s.addPrompt(Prompt{"p", "", {}, [](const ContextPtr&, const std::map<std::string, std::string>&) {
                         return Result<PromptResult>(PromptResult{"", {{"user", "hi"}}});
                       }});
    // A null context never ends the wait; if patience runs out the builder returns early and the
    // later checks fail.
    if (!gate.waitOpen(nullptr)) return;
    s.addTool(textTool("beta", "b"));
    // The builder does not wait for itself.
    auto alpha = s.findTool("alpha");
    if (!alpha) return;
    alpha->description = "alpha, found again";
    // Re-adding under the same name replaces alpha in place, so it stays first in the list.
    s.addTool(std::move(*alpha));
    // editTools runs over every registered tool, which is why both descriptions end in "
    // (edited)".
    s.editTools([](Tool& t) { t.description += " (edited)"; });
  });

  ServeHarness h(server);
  h.send(request(1, "initialize"));
  // initialize and ping are answered while the builder is still blocked on the gate.
  EXPECT_EQ(h.read()["result"]["serverInfo"]["name"], "s");
  h.send(request(2, "ping"));
  EXPECT_EQ(h.readLine(), R"({"jsonrpc":"2.0","id":2,"result":{}})");

  // These three are sent now but must not be answered until the build ends.
  h.send(request(3, "tools/list"));
  h.send(request(4, "prompts/list"));
  h.send(toolCall(5, "beta"));
  // Nothing may be answered from a half-built catalogue. A correct server
  // stays silent however long this looks; a server that does not wait
  // answers at once, well within the look.
  EXPECT_EQ(h.readLine(std::chrono::milliseconds(300)), std::nullopt);
  gate.open();

  // The three answers arrive in the order the requests were sent: list, prompts, then the call to
  // beta, which only exists once the build is done.
  Json list = h.read();
  ASSERT_EQ(list["result"]["tools"].size(), 2u) << list.dump();
  EXPECT_EQ(list["result"]["tools"][0]["description"], "alpha, found again (edited)");
  EXPECT_EQ(list["result"]["tools"][1]["description"], "returns b (edited)");
  EXPECT_EQ(h.read()["result"]["prompts"][0]["name"], "p");
  EXPECT_EQ(h.read()["result"]["content"][0]["text"], "b");
  EXPECT_TRUE(h.finish());
  // toolNames lists names in registration order.
  EXPECT_EQ(server.toolNames(), (std::vector<std::string>{"alpha", "beta"}));
}

// A build that throws still ends: what it registered is served and nobody
// waits for the rest.
TEST(McpCatalogue, ThrowingBuildKeepsWhatItRegistered) {
  Server server("s", "1");
  // alpha is registered before the throw; the list must hold just alpha and must still be
  // answered, so a failed build still counts as finished.
  server.buildCatalogue([](Server& s) {
    s.addTool(textTool("alpha", "a"));
    throw std::runtime_error("broken catalogue");
  });
  ServeHarness h(server);
  h.send(request(1, "tools/list"));
  Json list = h.read();
  ASSERT_EQ(list["result"]["tools"].size(), 1u) << list.dump();
  EXPECT_EQ(list["result"]["tools"][0]["name"], "alpha");
  EXPECT_TRUE(h.finish());
}

// ---------------------------------------------------------------- tools/call

TEST(McpToolsCall, ResultsErrorsAndProtocolFailures) {
  Server server("s", "1");
  server.addTool(textTool("ok", "fine"));
  // An error result is still an answer carrying result, unlike a protocol error.
  server.addTool(handlerTool("bad", [](const ContextPtr&, const ToolRequest&) { return ToolResult::error("it broke"); }));
  server.addTool(handlerTool("throws", [](const ContextPtr&, const ToolRequest&) -> ToolResult {
    throw std::runtime_error("kaboom");
  }));
  // Throwing something that is not a std::exception is reported as "unknown exception".
  server.addTool(handlerTool("throwsInt", [](const ContextPtr&, const ToolRequest&) -> ToolResult { throw 42; }));
  // A null handler is called anyway and its std::bad_function_call becomes an error result.
  server.addTool(Tool{"empty", "", objectSchema({}), {}, nullptr});
  server.addTool(handlerTool("image", [](const ContextPtr&, const ToolRequest&) {
    // ToolResult is content items plus isError; the image's base64 data and MIME type are written
    // as given.
    return ToolResult{{Content::textItem("shot"), Content::image("iVBORw0KGgo=", "image/png")}, false};
  }));
  // Echoes the encoded arguments and adds " float" when n is stored as a floating number, to show
  // how numbers arrive.
  server.addTool(handlerTool("args", [](const ContextPtr&, const ToolRequest& r) {
    return ToolResult::text(json::encode(r.arguments) + (r.arguments.contains("n") && r.arguments["n"].is_number_float()
                                                             ? " float"
                                                             : ""));
  }));

  struct Case {
    std::string name;
    std::string line;
    std::string expected;  // the whole answer
  };
  // Failures inside a tool (an error result, a throw, a missing handler) are answered as results
  // with isError true; problems with the request itself (unknown tool, bad name, non-object
  // params) are JSON-RPC errors with code -32602. Integer 3 arrives as a double yet encodes back
  // as 3, and arguments that are an array or null reach the handler as {}.
  const Case cases[] = {
      {"text result", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ok"}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"fine"}]}})"},
      {"error result", R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"bad","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"it broke"}],"isError":true}})"},
      {"throwing handler", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"throws"}})",
       R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"tool throws failed: kaboom"}],"isError":true}})"},
      {"throwing a non-exception", R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"throwsInt"}})",
       R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"tool throwsInt failed: unknown exception"}],"isError":true}})"},
      {"no handler", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"empty"}})",
       R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"tool empty failed: bad_function_call"}],"isError":true}})"},
      {"image content", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"image"}})",
       R"({"jsonrpc":"2.0","id":6,"result":{"content":[{"type":"text","text":"shot"},{"type":"image","data":"iVBORw0KGgo=","mimeType":"image/png"}]}})"},
      {"unknown tool", R"({"jsonrpc":"2.0","id":"u","method":"tools/call","params":{"name":"nope"}})",
       R"({"jsonrpc":"2.0","id":"u","error":{"code":-32602,"message":"tool not found: nope"}})"},
      {"missing name", R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{}})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"invalid params: tool name must be a string"}})"},
      {"name not a string", R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":7}})",
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"invalid params: tool name must be a string"}})"},
      {"params not an object", R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":["ok"]})",
       R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"invalid params: params must be an object"}})"},
      {"numbers become doubles", R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"args","arguments":{"n":3,"l":[1,2]}}})",
       R"({"jsonrpc":"2.0","id":11,"result":{"content":[{"type":"text","text":"{\"l\":[1,2],\"n\":3} float"}]}})"},
      {"arguments not an object", R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"args","arguments":[1]}})",
       R"({"jsonrpc":"2.0","id":12,"result":{"content":[{"type":"text","text":"{}"}]}})"},
      {"arguments null", R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"args","arguments":null}})",
       R"({"jsonrpc":"2.0","id":13,"result":{"content":[{"type":"text","text":"{}"}]}})"},
  };
  // The log sink is swapped for a capture so the thrown message can be looked for; prev is
  // restored once the harness is gone.
  auto sink = std::make_shared<CaptureSink>();
  auto prev = setLogSink(sink);
  Server* s = &server;
  {
    // The second argument is the worker pool size; each case is read before the next is sent, so
    // answers pair with cases.
    ServeHarness h(*s, 1);
    for (const auto& c : cases) {
      h.send(c.line);
      EXPECT_EQ(h.readLine(), c.expected) << c.name;
    }
    EXPECT_TRUE(h.finish());
  }
  setLogSink(prev);
  EXPECT_TRUE(sink->contains("kaboom"));  // a throwing tool is worth a log line
}

// Tool texts go out as they are: no HTML escaping; invalid UTF-8 is repaired.
TEST(McpToolsCall, TextsAreWrittenUnchanged) {
  Server server("s", "1");
  server.addTool(handlerTool("t", [](const ContextPtr&, const ToolRequest& r) {
    return ToolResult::text(r.arguments["s"].get<std::string>());
  }));
  ServeHarness h(server);
  // HTML markup, control characters, non-ASCII text with U+2028, and text that looks like JSON;
  // the decoded answer must equal each exactly.
  for (std::string s : {"<a href=\"x\">&amp;</a>", "line\nbreak\ttab", "ünïcødé ✓ \u2028", "{\"already\":\"json\"}"}) {
    h.send(toolCall(1, "t", {{"s", s}}));
    EXPECT_EQ(h.read()["result"]["content"][0]["text"], s);
  }
  EXPECT_TRUE(h.finish());
}

// A result takes its text over without a copy: a text can be a whole
// document, and a copy of it doubles the memory an answer needs.
TEST(McpToolResult, TakesItsTextOverWithoutACopy) {
  // Both factories are checked, since text and error each have to take the string over.
  for (bool isError : {false, true}) {
    // 1 MiB is far past any inline small-string buffer, so the bytes live on the heap and a move
    // keeps their address while a copy would not.
    std::string text(1 << 20, 'd');
    const char* bytes = text.data();
    ToolResult r = isError ? ToolResult::error(std::move(text)) : ToolResult::text(std::move(text));
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_EQ(r.content[0].type, "text");
    EXPECT_EQ(r.isError, isError);
    EXPECT_EQ(r.content[0].text.size(), size_t(1) << 20);
    // Same address before and after: the buffer was moved, not copied.
    EXPECT_EQ(static_cast<const void*>(r.content[0].text.data()), static_cast<const void*>(bytes));
  }
}

TEST(McpMiddleware, WrapsEveryCallAndSeesThrowsAsErrorResults) {
  ServerOptions opts;
  std::atomic<int> wrapped{0};
  // The middleware takes the next handler and returns a wrapper; this one counts every call and
  // appends a trailing item that says whether the inner result was an error.
  opts.middleware = [&](ToolHandler next) -> ToolHandler {
    return [&wrapped, next](const ContextPtr& ctx, const ToolRequest& r) {
      ++wrapped;
      // A throw from the middleware, before next runs, still becomes an error result naming the
      // tool, and nothing is appended after it.
      if (r.name == "mwThrows") throw std::runtime_error("middleware broke");
      ToolResult res = next(ctx, r);
      res.content.push_back(Content::textItem(res.isError ? "[after error]" : "[after]"));
      return res;
    };
  };
  Server server("s", "1", opts);
  server.addTool(textTool("ok", "fine"));
  // The inner throw is already an error result by the time next returns, which is why the
  // middleware appends "[after error]" to it.
  server.addTool(handlerTool("throws", [](const ContextPtr&, const ToolRequest&) -> ToolResult {
    throw std::logic_error("inner");
  }));
  server.addTool(textTool("mwThrows", "never"));

  ServeHarness h(server);
  h.send(toolCall(1, "ok"));
  Json r = h.read()["result"];
  EXPECT_EQ(r["content"][1]["text"], "[after]");
  h.send(toolCall(2, "throws"));
  r = h.read()["result"];
  EXPECT_EQ(r["isError"], true);
  EXPECT_EQ(r["content"][0]["text"], "tool throws failed: inner");
  EXPECT_EQ(r["content"][1]["text"], "[after error]");
  h.send(toolCall(3, "mwThrows"));
  r = h.read()["result"];
  EXPECT_EQ(r["isError"], true);
  EXPECT_EQ(r["content"][0]["text"], "tool mwThrows failed: middleware broke");
  EXPECT_TRUE(h.finish());
  // One wrap per call, including the one that threw in the middleware.
  EXPECT_EQ(wrapped.load(), 3);

  // callTool runs the same way without a transport.
  auto direct = server.callTool(Context::background(), ToolRequest{"ok", Json::object(), 1});
  EXPECT_EQ(direct.content.size(), 2u);
  EXPECT_EQ(direct.content[1].text, "[after]");
  EXPECT_EQ(wrapped.load(), 4);
}

TEST(McpCallTool, NormalisesArgumentsAndReportsUnknownTools) {
  Server server("s", "1");
  server.addTool(handlerTool("kind", [](const ContextPtr&, const ToolRequest& r) {
    return ToolResult::text(std::string(json::kindName(r.arguments)) + ":" +
                            (r.arguments.contains("n") && r.arguments["n"].is_number_float() ? "double" : "-"));
  }));
  struct Case {
    std::string tool;
    Json args;
    std::string text;
    bool isError;
  };
  // Integer 5 arrives as a double, and array or null arguments become an empty object. An unknown
  // tool here is an error result, whereas over tools/call it is a -32602 protocol error.
  const Case cases[] = {
      {"kind", Json{{"n", 5}}, "object:double", false},
      {"kind", Json::array({1}), "object:-", false},
      {"kind", nullptr, "object:-", false},
      {"missing", Json::object(), "tool not found: missing", true},
  };
  for (const auto& c : cases) {
    auto r = server.callTool(Context::background(), ToolRequest{c.tool, c.args, 1});
    EXPECT_EQ(r.firstText(), c.text) << c.tool << " " << c.args.dump();
    EXPECT_EQ(r.isError, c.isError);
  }
}

// ---------------------------------------------------------------- concurrency

// N calls that each wait for all N to have started can only finish when
// the pool runs them side by side.
TEST(McpConcurrency, CallsRunInParallelOnThePool) {
  constexpr int kCalls = 4;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  Server server("s", "1");
  // Each call counts itself in, then waits for all four; if fewer than four ran side by side, one
  // would time out and answer "ran alone".
  server.addTool(handlerTool("meet", [&](const ContextPtr&, const ToolRequest&) {
    std::unique_lock lk(mu);
    ++started;
    cv.notify_all();
    bool all = cv.wait_for(lk, kPatience, [&] { return started >= kCalls; });
    return all ? ToolResult::text("met") : ToolResult::error("ran alone");
  }));
  // Pool size equal to the call count, so all four can run together.
  ServeHarness h(server, kCalls);
  for (int i = 0; i < kCalls; ++i) h.send(toolCall(i, "meet"));
  std::set<int> ids;
  for (int i = 0; i < kCalls; ++i) {
    Json m = h.read();
    EXPECT_EQ(m["result"]["content"][0]["text"], "met");
    // Collecting ids shows each of the four calls was answered exactly once.
    ids.insert(m["id"].get<int>());
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kCalls));
  EXPECT_TRUE(h.finish());
}

// Large answers written from many workers at once never interleave.
TEST(McpConcurrency, ConcurrentLargeAnswersStayWholeLines) {
  Server server("s", "1");
  server.addTool(handlerTool("big", [](const ContextPtr&, const ToolRequest& r) {
    // Numbers arrive as doubles, hence get<double>; the character comes from the id, so i = 3
    // gives 'd'.
    char c = static_cast<char>('a' + static_cast<int>(r.arguments["i"].get<double>()));
    return ToolResult::text(std::string(200000, c));
  }));
  // Eight workers write sixteen answers of 200000 characters each; an interleaved line would fail
  // to parse or carry the wrong character for its id.
  ServeHarness h(server, 8);
  for (int i = 0; i < 16; ++i) h.send(toolCall(i, "big", {{"i", i}}));
  for (int i = 0; i < 16; ++i) {
    Json m = h.read();
    ASSERT_TRUE(m.is_object());
    int id = m["id"];
    EXPECT_EQ(m["result"]["content"][0]["text"], std::string(200000, static_cast<char>('a' + id)));
  }
  EXPECT_TRUE(h.finish());
}

TEST(McpConcurrency, PoolIsCappedAtOneHundredWithALogLine) {
  std::mutex mu;
  std::condition_variable cv;
  int active = 0, maxActive = 0;
  Gate gate;
  Server server("s", "1");
  // Records the peak number of handlers running at once, under mu, before blocking on the gate.
  server.addTool(handlerTool("hold", [&](const ContextPtr& ctx, const ToolRequest&) {
    {
      std::lock_guard lk(mu);
      maxActive = std::max(maxActive, ++active);
    }
    cv.notify_all();
    gate.waitOpen(ctx);
    std::lock_guard lk(mu);
    --active;
    return ToolResult::text("done");
  }));
  auto sink = std::make_shared<CaptureSink>();
  auto prev = setLogSink(sink);
  {
    // 250 workers are asked for, more than kMaxWorkers, which the log line names as 100.
    ServeHarness h(server, 250);
    // Five more calls than the cap, so the extra ones must wait for a worker.
    constexpr int kCalls = kMaxWorkers + 5;
    for (int i = 0; i < kCalls; ++i) h.send(toolCall(i, "hold"));
    {
      std::unique_lock lk(mu);
      // Waits until the cap is reached; the sleep after it gives any extra worker time to show up
      // in maxActive.
      EXPECT_TRUE(cv.wait_for(lk, kPatience, [&] { return active >= kMaxWorkers; }));
    }
    // Give an uncapped pool the chance to start more than the maximum.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.open();
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(h.read()["result"]["content"][0]["text"], "done");
    EXPECT_TRUE(h.finish());
  }
  setLogSink(prev);
  // Equal, not merely at most: the cap was both reached and never passed.
  EXPECT_EQ(maxActive, kMaxWorkers);
  EXPECT_TRUE(sink->contains("Worker pool size 250 exceeds maximum (100), using maximum"));
  // The message must be a whole log line of its own, not only part of one.
  auto lines = sink->lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Worker pool size 250 exceeds maximum (100), using maximum"),
            lines.end());
}

TEST(McpConcurrency, NonPositivePoolSizeStillServes) {
  // Zero and negative sizes still give a pool that answers.
  for (int workers : {0, -5}) {
    Server server("s", "1");
    server.addTool(textTool("ok", "fine"));
    ServeHarness h(server, workers);
    h.send(toolCall(1, "ok"));
    EXPECT_EQ(h.read()["result"]["content"][0]["text"], "fine") << workers;
    EXPECT_TRUE(h.finish());
  }
}

// ---------------------------------------------------------------- cancellation

TEST(McpCancellation, CancelledCallSeesItsContextEndAndGetsNoAnswer) {
  struct Case {
    Json callId;
    Json cancelId;
    bool cancels;
  };
  // Cancellation matches the id by value and type: 0 and a string id cancel, but integer 5 is not
  // cancelled by string "5", nor by 6.
  const Case cases[] = {
      {5, 5, true}, {0, 0, true}, {"c-1", "c-1", true}, {5, "5", false}, {5, 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.callId.dump() + " cancelled by " + c.cancelId.dump());
    std::promise<void> started;
    std::promise<bool> sawDone;
    Gate release;
    Server server("s", "1");
    // The handler signals it started, then waits for the gate or for its context to end, and
    // records whether it stopped because the context ended.
    server.addTool(handlerTool("wait", [&](const ContextPtr& ctx, const ToolRequest&) {
      started.set_value();
      bool opened = release.waitOpen(ctx);
      sawDone.set_value(!opened && ctx->done());
      return ToolResult::text("late");
    }));
    ServeHarness h(server);
    h.send(toolCall(c.callId, "wait"));
    // Waiting for the start makes the cancel reach a running call, not a queued one.
    ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
    // Sent as a notification, without an id.
    h.send(Json{{"jsonrpc", "2.0"},
                {"method", "notifications/cancelled"},
                {"params", {{"requestId", c.cancelId}, {"reason", "timed out"}}}});
    // The notification itself is never answered; the ping answer comes first.
    EXPECT_TRUE(h.readUntilSync().empty());
    auto saw = sawDone.get_future();
    // The cancelled call's "late" result must not be written, even after finish.
    if (c.cancels) {
      ASSERT_EQ(saw.wait_for(kPatience), std::future_status::ready);
      EXPECT_TRUE(saw.get());
      EXPECT_TRUE(h.finish());
      for (const auto& line : h.drain()) ADD_FAILURE() << "answered after cancel: " << line;
    } else {
      // Not cancelled: opening the gate lets the call return normally and be answered under its
      // own id.
      release.open();
      ASSERT_EQ(saw.wait_for(kPatience), std::future_status::ready);
      EXPECT_FALSE(saw.get());
      Json m = h.read();
      EXPECT_EQ(m["id"], c.callId);
      EXPECT_EQ(m["result"]["content"][0]["text"], "late");
      EXPECT_TRUE(h.finish());
    }
  }
}

// ------------------------------------------------------------------ progress

Json progressCall(const Json& id, const Json& token) {
  // Adds the token under params._meta, where the server looks for it.
  Json m = toolCall(id, "slow");
  m["params"]["_meta"] = {{"progressToken", token}};
  return m;
}

// The handler reports, and waits until the test has read each notification,
// so every report is written before the answer. A report that does not
// advance goes out a small step past the last one, with its own message.
TEST(McpProgress, ReportsGoOutBeforeTheAnswerWithTheTokenAsGiven) {
  struct Written {
    double progress;
    std::string message;
  };
  // The reports 10, 10, 5, 40 are written as 10, 10.015625, 10.03125 and 40: a repeat or a step
  // back goes out 1/64 past the last written value, yet with its own message, so the third says
  // "at 5".
  const std::vector<Written> all = {{10, "at 10"}, {10.015625, "at 10"}, {10.03125, "at 5"}, {40, "at 40"}};
  struct Case {
    std::string name;
    Json meta;                     // params._meta, null for none
    std::vector<Written> written;  // of the reports 10, 10, 5, 40
  };
  // Only a string or number token turns notifications on; no _meta, _meta without a token, or an
  // array token give none, and the call is answered as usual.
  const Case cases[] = {
      {"string token", {{"progressToken", "p-1"}}, all},
      {"integer token", {{"progressToken", 12}}, all},
      {"no _meta", nullptr, {}},
      {"_meta without a token", Json::object(), {}},
      {"token of another kind", {{"progressToken", Json::array()}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mu;
    std::condition_variable cv;
    size_t read = 0;
    Server server("s", "1");
    // After each report the handler waits until the test has read that notification, so the next
    // report is not merged with it.
    server.addTool(handlerTool("slow", [&](const ContextPtr& ctx, const ToolRequest&) {
      size_t expected = 0;
      for (double p : {10.0, 10.0, 5.0, 40.0}) {
        // reportProgress reaches the call's notifier through its context.
        reportProgress(*ctx, p, "at " + std::to_string(int(p)));
        // With no notifications expected nothing will be read, so the handler does not wait.
        if (c.written.empty()) continue;
        ++expected;
        std::unique_lock lk(mu);
        // A timed-out wait answers "not read", which fails the text check below rather than
        // hanging.
        if (!cv.wait_for(lk, kPatience, [&] { return read >= expected; })) return ToolResult::error("not read");
      }
      return ToolResult::text("done");
    }));
    ServeHarness h(server);
    Json call = toolCall("c", "slow");
    if (!c.meta.is_null()) call["params"]["_meta"] = c.meta;
    h.send(call);
    for (const auto& want : c.written) {
      Json m = h.read();
      EXPECT_EQ(m["method"], "notifications/progress");
      // The token is echoed as sent, so 12 stays a number and "p-1" a string.
      EXPECT_EQ(m["params"]["progressToken"], c.meta["progressToken"]);
      EXPECT_EQ(m["params"]["progress"].get<double>(), want.progress);
      EXPECT_EQ(m["params"]["total"], 100);
      EXPECT_EQ(m["params"]["message"], want.message);
      {
        std::lock_guard lk(mu);
        ++read;
      }
      cv.notify_all();
    }
    Json answer = h.read();
    EXPECT_EQ(answer["id"], "c");
    EXPECT_EQ(answer["result"]["content"][0]["text"], "done");
    EXPECT_TRUE(h.finish());
    // drain after finish catches any progress written after the answer.
    for (const auto& line : h.drain()) ADD_FAILURE() << "after the answer: " << line;
  }
}

// Reports made while the answer is being prepared, or after the client
// cancelled, never reach the client.
TEST(McpProgress, NoneAfterTheAnswerOrTheCancellation) {
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "answered");
    std::promise<void> started;
    std::promise<void> ended;
    Gate release;
    Server server("s", "1");
    server.addTool(handlerTool("slow", [&](const ContextPtr& ctx, const ToolRequest&) {
      started.set_value();
      release.waitOpen(ctx);
      // A hundred rising reports once the gate opens or the context ends; in the cancelled case
      // all of them come after the cancellation.
      for (int p = 1; p <= 100; ++p) reportProgress(*ctx, p, "");
      ended.set_value();
      return ToolResult::text("done");
    }));
    ServeHarness h(server);
    h.send(progressCall(7, "tok"));
    ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
    if (cancelled)
      h.send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 7}}}});
    else
      release.open();
    ASSERT_EQ(ended.get_future().wait_for(kPatience), std::future_status::ready);
    // Lines written up to the sync, then whatever is left once serving ends; a line that does not
    // parse is kept as a string so the checks below fail on it.
    std::vector<Json> lines = h.readUntilSync();
    EXPECT_TRUE(h.finish());
    for (const auto& l : h.drain()) {
      auto v = json::parse(l);
      lines.push_back(v ? *v : Json(l));
    }
    // Whatever progress went out came before the answer, and only while
    // the call was live.
    bool answered = false;
    // Any line with an id is the answer; every other line must be progress, seen before the
    // answer, and only when the call was not cancelled.
    for (const auto& m : lines) {
      if (m.contains("id")) {
        answered = true;
        EXPECT_FALSE(cancelled) << m.dump();
        continue;
      }
      EXPECT_EQ(m["method"], "notifications/progress");
      EXPECT_FALSE(answered) << "progress after the answer: " << m.dump();
      EXPECT_FALSE(cancelled) << "progress after the cancellation: " << m.dump();
    }
    EXPECT_EQ(answered, !cancelled);
  }
}

// A call cancelled while it still waits for a worker is never run.
TEST(McpCancellation, QueuedCallIsDroppedWithoutRunning) {
  Gate gate;
  std::atomic<int> ranSecond{0};
  std::promise<void> firstStarted;
  Server server("s", "1");
  server.addTool(handlerTool("first", [&](const ContextPtr& ctx, const ToolRequest&) {
    firstStarted.set_value();
    gate.waitOpen(ctx);
    return ToolResult::text("first");
  }));
  server.addTool(handlerTool("second", [&](const ContextPtr&, const ToolRequest&) {
    ++ranSecond;
    return ToolResult::text("second");
  }));
  // With the one worker held by first, second has to wait in the queue.
  ServeHarness h(server, 1);
  h.send(toolCall(1, "first"));
  ASSERT_EQ(firstStarted.get_future().wait_for(kPatience), std::future_status::ready);
  h.send(toolCall(2, "second"));
  // Cancelled while still waiting for the worker.
  h.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})");
  // The cancellation itself gets no answer.
  EXPECT_TRUE(h.readUntilSync().empty());
  gate.open();
  EXPECT_EQ(h.read()["id"], 1);
  EXPECT_TRUE(h.finish());
  EXPECT_TRUE(h.drain().empty());
  // The handler never ran, and drain shows no answer for id 2.
  EXPECT_EQ(ranSecond.load(), 0);
}

// Calls waiting for a worker are bounded in count, and the messages of calls
// not yet answered in bytes: one beyond either is refused at once with a
// server error naming the reason; every call admitted still runs.
TEST(McpQueue, CallsBeyondTheBoundsAreRefusedAndNothingElseIsDropped) {
  struct Case {
    std::string name;
    size_t maxWaiting;
    size_t maxHeldBytes;
    size_t padding;  // bytes of filler in each queued call's arguments
    int admitted;    // of the five calls sent behind the blocked one
    std::string reason;
  };
  // count: at most two waiting, so two of five are admitted. bytes: each queued call carries a
  // little over 3000 bytes, so two fit under 9000 and a third would pass it. within both: all five
  // are admitted.
  const Case cases[] = {
      {"count", 2, size_t(1) << 30, 0, 2, "tool calls are waiting"},
      {"bytes", 100, 9000, 3000, 2, "bytes are in progress"},
      {"within both", 100, size_t(1) << 30, 3000, 5, ""},
  };
  for (const auto& c : cases) {
    Gate gate;
    std::promise<void> blockerStarted;
    std::atomic<int> ran{0};
    Server server("s", "1");
    server.setCallLimits(CallLimits{c.maxWaiting, c.maxHeldBytes});
    server.addTool(handlerTool("block", [&](const ContextPtr& ctx, const ToolRequest&) {
      blockerStarted.set_value();
      gate.waitOpen(ctx);
      return ToolResult::text("unblocked");
    }));
    server.addTool(handlerTool("count", [&](const ContextPtr&, const ToolRequest& r) {
      ++ran;
      return ToolResult::text(std::to_string(r.arguments.value("pad", std::string()).size()));
    }));
    ServeHarness h(server, 1);
    // The blocker takes the only worker, so the five calls that follow all have to wait.
    h.send(toolCall(0, "block"));
    ASSERT_EQ(blockerStarted.get_future().wait_for(kPatience), std::future_status::ready) << c.name;
    for (int i = 1; i <= 5; ++i) h.send(toolCall(i, "count", {{"pad", std::string(c.padding, 'x')}}));
    // Refusals come from the reader, before the sync ping's answer.
    auto refused = h.readUntilSync();
    EXPECT_EQ(refused.size(), size_t(5 - c.admitted)) << c.name;
    for (size_t k = 0; k < refused.size(); ++k) {
      // The refused calls are the last to arrive: with two admitted, ids 3, 4 and 5 are refused.
      EXPECT_EQ(refused[k]["id"], int(c.admitted + 1 + k)) << c.name;  // the latest ones
      EXPECT_EQ(refused[k]["error"]["code"], kServerBusy) << c.name;
      EXPECT_NE(refused[k]["error"]["message"].get<std::string>().find(c.reason), std::string::npos) << c.name;
    }
    gate.open();
    std::set<int> answered;
    // The blocker (id 0) and every admitted call are answered; a set is used since their order is
    // not asserted.
    for (int k = 0; k <= c.admitted; ++k) {
      Json m = h.read();
      EXPECT_TRUE(m.contains("result")) << c.name << ": " << m.dump();
      answered.insert(m["id"].get<int>());
    }
    std::set<int> want;
    for (int k = 0; k <= c.admitted; ++k) want.insert(k);
    EXPECT_EQ(answered, want) << c.name;
    // ran counts only admitted calls: a refused call never runs.
    EXPECT_EQ(ran.load(), c.admitted) << c.name;
    // Once the queue has drained, calls are admitted again.
    h.send(toolCall(9, "count"));
    EXPECT_EQ(h.read()["id"], 9) << c.name;
    EXPECT_TRUE(h.finish()) << c.name;
  }
}

// A message larger than the byte bound on its own still runs when nothing
// else is held: the bound never makes a call impossible.
TEST(McpQueue, ALoneLargeCallIsAlwaysAdmitted) {
  Server server("s", "1");
  // A byte bound of 100 with the default count bound; the 5000-byte call still runs because
  // nothing else is held.
  server.setCallLimits(CallLimits{kMaxWaitingCalls, 100});
  server.addTool(handlerTool("size", [&](const ContextPtr&, const ToolRequest& r) {
    return ToolResult::text(std::to_string(r.arguments.value("pad", std::string()).size()));
  }));
  ServeHarness h(server, 1);
  h.send(toolCall(1, "size", {{"pad", std::string(5000, 'x')}}));
  Json m = h.read();
  EXPECT_EQ(m["result"]["content"][0]["text"], "5000") << m.dump();
  EXPECT_TRUE(h.finish());
}

// Half an emoji, as JavaScript writes it when it cuts a string, is read as
// U+FFFD rather than refused as malformed.
TEST(McpBadInput, UnpairedSurrogatesAreReadAsReplacementCharacters) {
  Server server("s", "1");
  server.addTool(handlerTool("echo", [&](const ContextPtr&, const ToolRequest& r) {
    return ToolResult::text(r.arguments.value("t", std::string()));
  }));
  ServeHarness h(server);
  h.send(std::string(R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"echo","arguments":{"t":"ok \ud83d"}}})"));
  Json m = h.read();
  EXPECT_EQ(m["id"], "s") << m.dump();
  EXPECT_EQ(m["result"]["content"][0]["text"], "ok \xEF\xBF\xBD") << m.dump();
  EXPECT_TRUE(h.finish());
}

// ---------------------------------------------------------------- bad input

TEST(McpBadInput, StandardErrorsAndTheServerKeepsServing) {
  struct Case {
    std::string name;
    std::string line;
    // The expected id is null when no usable id can be taken from the line: it did not parse, was
    // not an object, nested too deep, or had an id that is not a number or string.
    std::optional<std::pair<Json, int>> answer;  // id and code; nullopt: no answer
  };
  // 2000 unclosed brackets: answered as an invalid request rather than a parse error, though the
  // line is also unterminated.
  std::string deep(2000, '[');
  // Batches are refused, even empty ones; a request without an id is a notification and is never
  // answered, even for tools/list; a response sent by the client, a blank line and unknown or
  // malformed notifications are ignored; a trailing carriage return is dropped before parsing.
  const Case cases[] = {
      {"invalid JSON", "{not json", std::make_pair(Json(), kParseError)},
      {"truncated JSON", R"({"jsonrpc":"2.0","id":1,"method":"pi)", std::make_pair(Json(), kParseError)},
      {"a number", "42", std::make_pair(Json(), kInvalidRequest)},
      {"a string", R"("ping")", std::make_pair(Json(), kInvalidRequest)},
      {"empty batch", "[]", std::make_pair(Json(), kInvalidRequest)},
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", std::make_pair(Json(), kInvalidRequest)},
      {"unknown method", R"({"jsonrpc":"2.0","id":3,"method":"nope/nothing"})", std::make_pair(Json(3), kMethodNotFound)},
      {"unknown method, string id", R"({"jsonrpc":"2.0","id":"x","method":"resources/list"})",
       std::make_pair(Json("x"), kMethodNotFound)},
      {"missing method", R"({"jsonrpc":"2.0","id":4})", std::make_pair(Json(4), kInvalidRequest)},
      {"method not a string", R"({"jsonrpc":"2.0","id":5,"method":5})", std::make_pair(Json(5), kInvalidRequest)},
      {"no jsonrpc member", R"({"id":6,"method":"ping"})", std::make_pair(Json(6), kInvalidRequest)},
      {"wrong jsonrpc version", R"({"jsonrpc":"1.0","id":7,"method":"ping"})", std::make_pair(Json(7), kInvalidRequest)},
      {"object id", R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", std::make_pair(Json(), kInvalidRequest)},
      {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", std::make_pair(Json(), kInvalidRequest)},
      {"boolean id", R"({"jsonrpc":"2.0","id":true,"method":"ping"})", std::make_pair(Json(), kInvalidRequest)},
      {"params not an object", R"({"jsonrpc":"2.0","id":8,"method":"tools/list","params":[1]})",
       std::make_pair(Json(8), kInvalidParams)},
      {"nesting too deep", deep, std::make_pair(Json(), kInvalidRequest)},
      {"request without id is a notification", R"({"jsonrpc":"2.0","method":"tools/list"})", std::nullopt},
      {"unknown notification", R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{}})", std::nullopt},
      {"cancel of an unknown call", R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})",
       std::nullopt},
      {"malformed cancel", R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":7})", std::nullopt},
      {"initialized", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {"a response from the client", R"({"jsonrpc":"2.0","id":9,"result":{}})", std::nullopt},
      {"blank line", "   \r", std::nullopt},
      {"CRLF line ending", "{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"nope\"}\r", std::make_pair(Json(10), kMethodNotFound)},
  };
  Server server("s", "1");
  ServeHarness h(server);
  for (const auto& c : cases) {
    h.send(c.line);
    // Answers are gathered up to the sync ping's, so a missing answer shows as empty and an extra
    // one as more than one line.
    auto got = h.readUntilSync();
    if (!c.answer) {
      EXPECT_TRUE(got.empty()) << c.name << ": " << (got.empty() ? "" : got[0].dump());
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.name;
    const Json& m = got[0];
    // An error answer always carries these three members, with id present even when null.
    EXPECT_EQ(keysOf(m), (std::vector<std::string>{"error", "id", "jsonrpc"})) << c.name;
    EXPECT_EQ(m["id"], c.answer->first) << c.name;
    EXPECT_EQ(m["error"]["code"], c.answer->second) << c.name;
    EXPECT_TRUE(m["error"]["message"].is_string()) << c.name;
  }
  EXPECT_TRUE(h.finish());
}

// The real limit: a line over 64 MiB is refused as it streams in.
TEST(McpBadInput, HugeLineIsRefusedAndServingContinues) {
  Server server("s", "1");
  ServeHarness h(server);
  std::thread writer([&] {
    std::string chunk(1 << 20, 'x');
    // Chunks of 1 MiB until the count passes kMaxMessageBytes: with 64 MiB that is 65 chunks, one
    // more than the limit, then the newline.
    for (size_t sent = 0; sent <= kMaxMessageBytes; sent += chunk.size()) h.write(chunk);
    h.write("\n");
  });
  Json m = h.read();
  writer.join();
  // The id is null because the oversized line is refused without being parsed.
  EXPECT_EQ(m["id"], nullptr);
  EXPECT_EQ(m["error"]["code"], kInvalidRequest);
  // Serving goes on: the sync ping is answered with nothing else before it.
  EXPECT_TRUE(h.readUntilSync().empty());
  EXPECT_TRUE(h.finish());
}

TEST(McpBadInput, MessageLimitIsConfigurable) {
  ServerOptions opts;
  opts.maxMessageBytes = 100;
  Server server("s", "1", opts);
  ServeHarness h(server);
  std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // A ping padded to exactly 100 bytes is accepted, so a line of the limit's own size passes.
  h.send(ping + std::string(100 - ping.size(), ' '));  // exactly at the limit
  EXPECT_EQ(h.read()["id"], 1);
  // 40 bytes of ping plus 120 of spaces over two writes: the limit counts the whole line, not each
  // write.
  h.write(ping + std::string(60, ' '));  // over the limit in two writes
  h.write(std::string(60, ' ') + "\n");
  Json m = h.read();
  EXPECT_EQ(m["error"]["code"], kInvalidRequest);
  // The message names the configured limit.
  EXPECT_EQ(m["error"]["message"], "invalid request: message larger than 100 bytes");
  EXPECT_TRUE(h.readUntilSync().empty());
  EXPECT_TRUE(h.finish());
}

// A last message without a newline before the end of input still counts.
TEST(McpBadInput, UnterminatedLastLineIsServed) {
  Server server("s", "1");
  ServeHarness h(server);
  // No newline; finish closes the input, after which the pending line is still served.
  h.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_TRUE(h.finish());
  EXPECT_EQ(h.drain(), (std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"result":{}})"}));
}

// ---------------------------------------------------------------- shutdown

TEST(McpShutdown, EndOfInputWaitsForCallsInFlight) {
  Gate gate;
  std::atomic<int> started{0};
  Server server("s", "1");
  server.addTool(handlerTool("slow", [&](const ContextPtr& ctx, const ToolRequest&) {
    ++started;
    bool opened = gate.waitOpen(ctx);
    return opened ? ToolResult::text("finished") : ToolResult::error("cut short");
  }));
  // Two workers and three calls, so one call is still queued when the input closes.
  ServeHarness h(server, 2);
  for (int i = 0; i < 3; ++i) h.send(toolCall(i, "slow"));  // one waits for a worker
  h.closeInput();
  // Serving does not return while calls are running or queued.
  EXPECT_FALSE(h.returned(std::chrono::milliseconds(100)));
  gate.open();
  EXPECT_TRUE(h.wait());
  auto lines = h.drain();
  ASSERT_EQ(lines.size(), 3u);
  // Every call says "finished": ending the input did not end their contexts.
  for (const auto& l : lines) EXPECT_NE(l.find("finished"), std::string::npos) << l;
  // The queued call still ran after the input closed.
  EXPECT_EQ(started.load(), 3);
}

TEST(McpShutdown, ContextEndStopsServingPromptly) {
  struct Case {
    std::string name;
    ErrorKind kind;
    std::string message;
    bool deadline;
  };
  // cancel ends the parent while a call is in flight; deadline lets a 200 ms timeout end serving
  // with nothing sent.
  const Case cases[] = {
      {"cancel", ErrorKind::Canceled, "context canceled", false},
      {"deadline", ErrorKind::DeadlineExceeded, "context deadline exceeded", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> started;
    std::promise<bool> sawDone;
    Server server("s", "1");
    server.addTool(handlerTool("wait", [&](const ContextPtr& ctx, const ToolRequest&) {
      started.set_value();
      // Records what waitFor returns; the cancel case expects true once the parent is cancelled.
      sawDone.set_value(ctx->waitFor(kPatience));
      return ToolResult::text("late");
    }));
    auto [parent, cancelParent] = c.deadline ? Context::withTimeout(Context::background(), std::chrono::milliseconds(200))
                                             : Context::withCancel(Context::background());
    // A pool of four, serving under the parent context.
    ServeHarness h(server, 4, parent);
    if (!c.deadline) {
      h.send(toolCall(1, "wait"));
      ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
      cancelParent();
    }
    Status st = h.wait();  // the input stays open: only the context ends serving
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind(), c.kind);
    EXPECT_EQ(st.error().message(), c.message);
    if (!c.deadline) {
      // The call's context ends with the serving context.
      EXPECT_TRUE(sawDone.get_future().get());
    }
    EXPECT_TRUE(h.drain().empty());  // no answer once serving stopped
  }
}

TEST(McpShutdown, AlreadyEndedContextReturnsAtOnce) {
  auto [ctx, cancel] = Context::withCancel(Context::background());
  // Cancelled before serving starts.
  cancel();
  Server server("s", "1");
  ServeHarness h(server, 4, ctx);
  Status st = h.wait();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrorKind::Canceled));
}

// A client that closed our output cannot be answered: serving ends with an
// output error instead of spinning or hanging.
TEST(McpShutdown, ClosedOutputEndsServingWithAnError) {
  Server server("s", "1");
  ServeHarness h(server);
  // With the reader of the output gone, the ping's answer cannot be written.
  h.closeOutputReader();
  h.send(request(1, "ping"));
  Status st = h.wait();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrorKind::Io)) << st.error().message();
}

// ---------------------------------------------------------------- hooks

TEST(McpHooks, OrderAndContents) {
  std::mutex mu;
  std::vector<std::string> events;
  auto note = [&](std::string e) {
    std::lock_guard lk(mu);
    events.push_back(std::move(e));
  };
  ServerOptions opts;
  opts.hooks.afterInitialize = [&](const Json& id, const Json& params) {
    note("init " + id.dump() + " " + params.value("protocolVersion", std::string()));
  };
  // Notes the JSON-RPC id, the request's own id and whether a context was given; the expected
  // events show both ids agree.
  opts.hooks.beforeToolCall = [&](const ContextPtr& ctx, const Json& id, const ToolRequest& r) {
    note("before " + r.name + " " + id.dump() + " " + r.id.dump() + (ctx ? "" : " no-ctx"));
  };
  opts.hooks.afterToolCall = [&](const ContextPtr&, const Json& id, const ToolRequest& r, const ToolResult& res) {
    note("after " + r.name + " " + id.dump() + " " + res.firstText() + (res.isError ? " error" : ""));
  };
  // Gets the method, the tool request when there is one (null otherwise, printed as -), and the
  // error code and message.
  opts.hooks.onError = [&](const ContextPtr&, const Json& id, const std::string& method, const ToolRequest* r,
                           int code, const std::string& message) {
    note("error " + method + " " + id.dump() + " " + (r ? r->name : "-") + " " + std::to_string(code) + " " + message);
  };
  Server server("s", "1", opts);
  server.addTool(textTool("echo", "hi"));
  server.addTool(handlerTool("fails", [](const ContextPtr&, const ToolRequest&) { return ToolResult::error("no"); }));

  // One worker and a read after each send keep the events in a fixed order.
  ServeHarness h(server, 1);
  h.send(request(0, "initialize", {{"protocolVersion", "2025-06-18"}}));
  h.read();
  h.send(toolCall(1, "echo"));
  h.read();
  h.send(toolCall("two", "fails"));
  h.read();
  h.send(toolCall(3, "nope"));
  h.read();
  h.send(request(4, "foo/bar"));
  h.read();
  EXPECT_TRUE(h.finish());
  // initialize runs no tool hooks, and an error result goes to afterToolCall, not onError. An
  // unknown tool runs beforeToolCall, then onError with -32602 and no afterToolCall; an unknown
  // method reaches onError with no tool request.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "init 0 2025-06-18",
                        "before echo 1 1",
                        "after echo 1 hi",
                        "before fails \"two\" \"two\"",
                        "after fails \"two\" no error",
                        "before nope 3 3",
                        "error tools/call 3 nope -32602 tool not found: nope",
                        "error foo/bar 4 - -32601 method not found: foo/bar",
                    }));
}

TEST(McpHooks, ThrowingHooksAreContained) {
  ServerOptions opts;
  opts.hooks.afterInitialize = [](const Json&, const Json&) { throw std::runtime_error("init hook"); };
  // throw 1 checks that a thrown non-exception is contained too.
  opts.hooks.beforeToolCall = [](const ContextPtr&, const Json&, const ToolRequest&) { throw 1; };
  opts.hooks.afterToolCall = [](const ContextPtr&, const Json&, const ToolRequest&, const ToolResult&) {
    throw std::runtime_error("after hook");
  };
  opts.hooks.onError = [](const ContextPtr&, const Json&, const std::string&, const ToolRequest*, int,
                          const std::string&) { throw std::runtime_error("error hook"); };
  Server server("s", "1", opts);
  server.addTool(textTool("echo", "hi"));
  auto sink = std::make_shared<CaptureSink>();
  auto prev = setLogSink(sink);
  {
    ServeHarness h(server);
    h.send(request(1, "initialize", {{"protocolVersion", "2025-06-18"}}));
    // Each answer is what it would be without hooks.
    EXPECT_EQ(h.read()["result"]["protocolVersion"], "2025-06-18");
    h.send(toolCall(2, "echo"));
    EXPECT_EQ(h.read()["result"]["content"][0]["text"], "hi");
    h.send(request(3, "nope"));
    EXPECT_EQ(h.read()["error"]["code"], kMethodNotFound);
    EXPECT_TRUE(h.finish());
  }
  setLogSink(prev);
  // Only the afterToolCall throw is looked for in the log.
  EXPECT_TRUE(sink->contains("after hook"));
}

// ---------------------------------------------------------------- prompts

TEST(McpPrompts, ListAndGet) {
  Server server("s", "1");
  // A Prompt is name, description, arguments given as name, description and required flag, and
  // handler.
  server.addPrompt(Prompt{"plan",
                          "Plan a screen.",
                          {{"screen", "Which screen", true}, {"tone", "", false}},
                          [](const ContextPtr&, const std::map<std::string, std::string>& args) -> Result<PromptResult> {
                            // An Error of kind InvalidArgument is answered with -32602, a plain
                            // Error with -32603, and a throw with -32603 naming the prompt.
                            if (args.count("tone") && args.at("tone") == "bad")
                              return Error("tone is not allowed", ErrorKind::InvalidArgument);
                            if (args.count("tone") && args.at("tone") == "broken") return Error("template broke");
                            if (args.count("tone") && args.at("tone") == "throw") throw std::runtime_error("boom");
                            std::string t = "Plan " + args.at("screen");
                            if (args.count("tone")) t += " in a " + args.at("tone") + " tone";
                            return PromptResult{"A plan", {{"user", t}}};
                          }});
  server.addPrompt(Prompt{"bare", "", {}, [](const ContextPtr&, const std::map<std::string, std::string>&) {
                            // An empty role is written as user, as the third case below expects.
                            return Result<PromptResult>(PromptResult{"", {{"", "hello"}}});
                          }});

  ServeHarness h(server);
  h.send(request(1, "prompts/list"));
  // Empty descriptions are omitted, for the tone argument and for bare, and bare lists no
  // arguments member; required false is still written.
  EXPECT_EQ(h.readLine(),
            R"({"jsonrpc":"2.0","id":1,"result":{"prompts":[{"name":"plan","description":"Plan a screen.","arguments":)"
            R"([{"name":"screen","description":"Which screen","required":true},{"name":"tone","required":false}]},)"
            R"({"name":"bare"}]}})");

  struct Case {
    std::string name;
    Json params;
    std::string expected;  // the whole answer line, id 2
  };
  // Requirements are checked before the handler: a missing screen is refused whether arguments
  // hold only tone or are absent, and non-string values and non-object arguments are refused as
  // invalid params.
  const Case cases[] = {
      {"ok", {{"name", "plan"}, {"arguments", {{"screen", "Login"}}}},
       R"({"jsonrpc":"2.0","id":2,"result":{"description":"A plan","messages":[{"role":"user","content":{"type":"text","text":"Plan Login"}}]}})"},
      {"optional argument", {{"name", "plan"}, {"arguments", {{"screen", "Login"}, {"tone", "calm"}}}},
       R"({"jsonrpc":"2.0","id":2,"result":{"description":"A plan","messages":[{"role":"user","content":{"type":"text","text":"Plan Login in a calm tone"}}]}})"},
      {"no arguments needed", {{"name", "bare"}},
       R"({"jsonrpc":"2.0","id":2,"result":{"messages":[{"role":"user","content":{"type":"text","text":"hello"}}]}})"},
      {"unknown prompt", {{"name", "nope"}},
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"prompt not found: nope"}})"},
      {"missing name", Json::object(),
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"invalid params: prompt name must be a string"}})"},
      {"missing required argument", {{"name", "plan"}, {"arguments", {{"tone", "calm"}}}},
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"missing required argument: screen"}})"},
      {"arguments absent", {{"name", "plan"}},
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"missing required argument: screen"}})"},
      {"non-string argument", {{"name", "plan"}, {"arguments", {{"screen", 3}}}},
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"invalid params: argument screen must be a string"}})"},
      {"arguments not an object", {{"name", "plan"}, {"arguments", "Login"}},
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"invalid params: arguments must be an object"}})"},
      {"handler refuses", {{"name", "plan"}, {"arguments", {{"screen", "A"}, {"tone", "bad"}}}},
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"tone is not allowed"}})"},
      {"handler fails", {{"name", "plan"}, {"arguments", {{"screen", "A"}, {"tone", "broken"}}}},
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"template broke"}})"},
      {"handler throws", {{"name", "plan"}, {"arguments", {{"screen", "A"}, {"tone", "throw"}}}},
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"prompt plan failed: boom"}})"},
  };
  for (const auto& c : cases) {
    // Every case reuses id 2, and each answer is read before the next is sent.
    h.send(request(2, "prompts/get", c.params));
    EXPECT_EQ(h.readLine(), c.expected) << c.name;
  }
  EXPECT_TRUE(h.finish());
}

TEST(McpPrompts, ReRegisteredPromptKeepsItsPlace) {
  Server server("s", "1");
  auto handler = [](const ContextPtr&, const std::map<std::string, std::string>&) {
    return Result<PromptResult>(PromptResult{});
  };
  server.addPrompt(Prompt{"a", "first", {}, handler});
  server.addPrompt(Prompt{"b", "", {}, handler});
  // Re-registering a replaces the first definition at index 0; b stays second.
  server.addPrompt(Prompt{"a", "second", {}, handler});
  auto prompts = server.prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].name, "a");
  EXPECT_EQ(prompts[0].description, "second");
  EXPECT_EQ(prompts[1].name, "b");
}


// ------------------------------------------------------ asynchronous calls

// An asynchronous tool whose completions the test holds and calls itself,
// from threads of its own, as a plugin link would.
class HeldCalls {
 public:
  // The tool: takes every call unless `take` says otherwise.
  Tool tool(std::string name, std::function<bool(const ToolRequest&)> take = nullptr) {
    // The handler runs only when startAsync declines, so its text shows a call went to a worker.
    Tool t = handlerTool(name, [](const ContextPtr&, const ToolRequest&) { return ToolResult::text("on a worker"); });
    // Returning true takes the call: the context, arguments and completion are kept until complete
    // is called.
    t.startAsync = [this, take](const ContextPtr& ctx, const ToolRequest& req, ToolCompletion done) {
      // A take predicate that says no returns false and leaves the call to the handler.
      if (take && !take(req)) return false;
      std::lock_guard lk(mu_);
      held_.push_back({ctx, req.arguments, std::move(done)});
      cv_.notify_all();
      return true;
    };
    return t;
  }
  // Waits until `n` calls are held.
  bool waitFor(size_t n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kPatience, [&] { return held_.size() >= n; });
  }
  // Completes call `i` from a new thread, as the thread that ends a wait.
  void complete(size_t i, ToolResult result) {
    // The completion is copied out under the lock and called outside it, so the server's answer is
    // never made while mu_ is held.
    ToolCompletion done;
    {
      std::lock_guard lk(mu_);
      done = held_.at(i).done;
    }
    // Runs on a fresh thread that is joined at once, so the completion comes from neither a server
    // thread nor the test thread.
    std::thread([done, r = std::move(result)]() mutable { done(std::move(r)); }).join();
  }
  ContextPtr ctx(size_t i) {
    std::lock_guard lk(mu_);
    return held_.at(i).ctx;
  }

 private:
  struct Held {
    ContextPtr ctx;
    Json arguments;
    ToolCompletion done;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Held> held_;
};

// The one worker is busy with a call that waits until the end: asynchronous
// calls are still started, answered (small and large, in the order they
// complete) and hooked, so none of them needed a worker.
TEST(McpAsyncCall, AnsweredWithoutAWorkerByTheThreadThatCompletesIt) {
  std::mutex mu;
  std::vector<std::string> events;
  auto note = [&](std::string e) {
    std::lock_guard lk(mu);
    events.push_back(std::move(e));
  };
  ServerOptions opts;
  opts.hooks.beforeToolCall = [&](const ContextPtr&, const Json& id, const ToolRequest& r) {
    note("before " + r.name + " " + id.dump());
  };
  opts.hooks.afterToolCall = [&](const ContextPtr&, const Json& id, const ToolRequest&, const ToolResult& res) {
    note("after " + id.dump() + " " + std::to_string(res.firstText().size()) + (res.isError ? " error" : ""));
  };
  Server server("s", "1", opts);
  HeldCalls held;
  server.addTool(held.tool("async"));
  Gate gate;
  std::promise<void> blocking;
  server.addTool(handlerTool("block", [&](const ContextPtr& ctx, const ToolRequest&) {
    blocking.set_value();
    gate.waitOpen(ctx);
    return ToolResult::text("unblocked");
  }));
  // One worker, taken by block, so anything answered before the gate opens was not made on a
  // worker.
  ServeHarness h(server, 1);
  h.send(toolCall("b", "block"));
  ASSERT_EQ(blocking.get_future().wait_for(kPatience), std::future_status::ready);
  // All three are started and held although the only worker is busy.
  for (int i = 0; i < 3; ++i) h.send(toolCall(i, "async", {{"n", i}}));
  ASSERT_TRUE(held.waitFor(3));

  const std::string large(300 * 1024, 'x');  // more than one write can promise room for
  struct Case {
    size_t call;
    ToolResult result;
  };
  // Completed out of order, 2 before 0: each is answered as it completes, and an error result
  // keeps isError.
  const Case cases[] = {
      {2, ToolResult::text("second done first")},
      {0, ToolResult::error("plugin said no")},
  };
  for (const auto& c : cases) {
    held.complete(c.call, c.result);
    Json m = h.read();
    EXPECT_EQ(m["id"], static_cast<int>(c.call));
    EXPECT_EQ(m["result"]["content"][0]["text"], c.result.firstText());
    EXPECT_EQ(m["result"].value("isError", false), c.result.isError);
  }
  // A large answer is made and written by a worker: it follows once the
  // worker is free.
  held.complete(1, ToolResult::text(large));
  gate.open();
  std::set<std::string> rest;
  // The large answer and block's answer can come in either order, so both go into a set.
  for (int i = 0; i < 2; ++i) {
    Json m = h.read();
    rest.insert(m["id"].dump() + " " + std::to_string(m["result"]["content"][0]["text"].get<std::string>().size()));
  }
  // 9 is the length of "unblocked" and 307200 of the 300 KiB text.
  EXPECT_EQ(rest, (std::set<std::string>{"\"b\" 9", "1 " + std::to_string(large.size())}));
  EXPECT_TRUE(h.finish());
  // 17 and 14 are the lengths of "second done first" and "plugin said no"; the after-call hooks
  // follow completion order, not start order.
  std::lock_guard lk(mu);
  // The large answer is made by the worker too, once the blocking call is done.
  EXPECT_EQ(events, (std::vector<std::string>{"before block \"b\"", "before async 0", "before async 1", "before async 2",
                                              "after 2 17", "after 0 14 error", "after \"b\" 9",
                                              "after 1 307200"}));
}

// A tool that declines runs its handler on a worker, with the before-call
// hook run once; a tool that throws, or completes twice, gives one answer.
TEST(McpAsyncCall, DeclinedThrowingAndDoubleCompletions) {
  std::atomic<int> before{0};
  ServerOptions opts;
  opts.hooks.beforeToolCall = [&](const ContextPtr&, const Json&, const ToolRequest&) { ++before; };
  Server server("s", "1", opts);
  HeldCalls held;
  // maybe takes a call unless its arguments say take: false.
  server.addTool(held.tool("maybe", [](const ToolRequest& r) { return r.arguments.value("take", true); }));
  Tool throws = textTool("throws", "unused");
  // A startAsync that throws gives an error result naming the tool.
  throws.startAsync = [](const ContextPtr&, const ToolRequest&, ToolCompletion) -> bool {
    throw std::runtime_error("start broke");
  };
  server.addTool(throws);
  Tool twice = textTool("twice", "unused");
  // Completing twice and then throwing still gives one answer, from the first completion.
  twice.startAsync = [](const ContextPtr&, const ToolRequest&, ToolCompletion done) -> bool {
    done(ToolResult::text("first"));
    done(ToolResult::text("second"));
    throw std::runtime_error("after the answer");
  };
  server.addTool(twice);

  ServeHarness h(server, 2);
  struct Case {
    std::string tool;
    Json args;
    std::string text;
    bool isError;
  };
  const Case cases[] = {
      {"maybe", {{"take", false}}, "on a worker", false},
      {"throws", Json::object(), "tool throws failed: start broke", true},
      {"twice", Json::object(), "first", false},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    // Reset for each case: exactly one before-call hook per call, even when a declined call goes
    // on to a worker.
    before = 0;
    h.send(toolCall(++id, c.tool, c.args));
    Json m = h.read();
    EXPECT_EQ(m["id"], id);
    EXPECT_EQ(m["result"]["content"][0]["text"], c.text);
    EXPECT_EQ(m["result"].value("isError", false), c.isError);
    // Nothing follows the one answer.
    EXPECT_TRUE(h.readUntilSync().empty()) << "a second answer";
    EXPECT_EQ(before.load(), 1);
  }
  EXPECT_TRUE(h.finish());
}

// The middleware sees an asynchronous result as its handler's.
TEST(McpAsyncCall, ResultPassesThroughTheMiddleware) {
  ServerOptions opts;
  opts.middleware = [](ToolHandler next) -> ToolHandler {
    return [next](const ContextPtr& ctx, const ToolRequest& r) {
      // next returns the asynchronous result as if a handler had made it, so the notice is
      // appended after the data.
      ToolResult res = next(ctx, r);
      res.content.push_back(Content::textItem("[notice]"));
      return res;
    };
  };
  Server server("s", "1", opts);
  HeldCalls held;
  server.addTool(held.tool("async"));
  ServeHarness h(server);
  h.send(toolCall(1, "async"));
  ASSERT_TRUE(held.waitFor(1));
  held.complete(0, ToolResult::text("data"));
  Json r = h.read()["result"];
  EXPECT_EQ(r["content"][0]["text"], "data");
  EXPECT_EQ(r["content"][1]["text"], "[notice]");
  EXPECT_TRUE(h.finish());
}

// Cancelled: the tool's wait sees its context end, and whatever it then
// completes with is not answered. The end of input waits for the calls
// still waiting; a completion after serving stopped reaches nothing.
TEST(McpAsyncCall, CancellationEndOfInputAndLateCompletions) {
  Server server("s", "1");
  HeldCalls held;
  server.addTool(held.tool("async"));
  {
    ServeHarness h(server);
    h.send(toolCall(1, "async"));
    h.send(toolCall(2, "async"));
    ASSERT_TRUE(held.waitFor(2));
    // Cancels call 1, the first one held.
    h.send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 1}}}});
    EXPECT_TRUE(h.readUntilSync().empty());
    // The held call's context has ended by the time the sync ping is answered.
    EXPECT_TRUE(held.ctx(0)->done());
    // Completing the cancelled call writes nothing.
    held.complete(0, ToolResult::text("too late"));
    h.closeInput();
    EXPECT_FALSE(h.returned(std::chrono::milliseconds(50)));  // call 2 is still waiting
    held.complete(1, ToolResult::text("answered"));
    // Once call 2 is answered serving returns; only its answer was written.
    EXPECT_TRUE(h.wait());
    auto lines = h.drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("answered"), std::string::npos);
  }
  {
    // A new harness on the same server; this call is the third held, index 2.
    ServeHarness h(server);
    h.send(toolCall(3, "async"));
    ASSERT_TRUE(held.waitFor(3));
    // Cancelling serving ends it with an error and ends the held call's context.
    h.cancel();
    EXPECT_FALSE(h.wait());
    EXPECT_TRUE(held.ctx(2)->done());
  }
  // The session is gone: this must neither write nor touch freed memory.
  held.complete(2, ToolResult::text("after the end"));
}

}  // namespace
}  // namespace vd::mcp
