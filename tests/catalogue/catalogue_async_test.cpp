// Relayed tools started without a worker give what their handlers give:
// the same answers and errors, in the same order of checks, and the same
// requests to the plugin.
#include <future>

#include "catalogue_support.hpp"
#include "coord/journal.hpp"
#include "tools/framework.hpp"

namespace vd::tools::testing {
namespace {

using bridge::FileInfo;

// Builds a file entry whose name is derived from the id, so "f1" gives "Design f1".
FileInfo file(std::string id) { return FileInfo{id, "Design " + id, "1.0.0", "2026-12-15T10:00:00.000000+00:00"}; }

class CatalogueAsync : public CatalogueTest {
 protected:
  // The result of one run: whether the tool took the call, the answer, and what reached the fake
  // plugin.
  struct Outcome {
    bool started = false;  // false: declined, for a worker
    mcp::ToolResult result;
    std::vector<vd::testing::SentRequest> sent;
  };

  // Clears earlier sends and makes the fake link answer asynchronously. The callback fulfils the
  // promise, and get() blocks until that happens, so it waits only when startAsync accepted;
  // otherwise result keeps its default. Async answering is switched off again so a following
  // worker run sees the link's ordinary behaviour.
  Outcome runAsync(const mcp::Tool& tool, const Json& arguments) {
    link->clear();
    link->setAsync(true);
    std::promise<mcp::ToolResult> answered;
    auto answer = answered.get_future();
    Outcome out;
    out.started = tool.startAsync(Context::background(), request(tool, arguments),
                                  [&answered](mcp::ToolResult r) { answered.set_value(std::move(r)); });
    if (out.started) out.result = answer.get();
    out.sent = link->sent();
    link->setAsync(false);
    return out;
  }

  // Runs the plain handler inline, the path a worker takes; started is set so that both outcomes
  // have the same shape.
  Outcome runOnWorker(const mcp::Tool& tool, const Json& arguments) {
    link->clear();
    Outcome out;
    out.started = true;
    out.result = tool.handler(Context::background(), request(tool, arguments));
    out.sent = link->sent();
    return out;
  }

  static mcp::ToolRequest request(const mcp::Tool& tool, const Json& arguments) {
    mcp::ToolRequest req;
    req.name = tool.name;
    req.arguments = arguments;
    return req;
  }
};

// One line per request with the parameters encoded as JSON, so two request lists compare as
// strings and a mismatch prints readably.
std::string describe(const std::vector<vd::testing::SentRequest>& sent) {
  std::string out;
  for (const auto& r : sent)
    out += r.fileId + " " + r.type + " " + text::join(r.nodeIds, ",") + " " + json::encode(r.params) + "\n";
  return out;
}

TEST_F(CatalogueAsync, SameAnswersAndRequestsAsOnAWorker) {
  // Only tools that provide startAsync take part.
  std::vector<mcp::Tool> async;
  for (auto& t : server.tools())
    if (t.startAsync) async.push_back(t);
  // The plain relays are asynchronous; tools that check or combine answers
  // are not.
  auto names = [&] {
    std::set<std::string> n;
    for (const auto& t : async) n.insert(t.name);
    return n;
  }();
  for (const char* relayed : {"get_pages", "get_node", "get_document", "get_selection"})
    EXPECT_TRUE(names.count(relayed)) << relayed;
  for (const char* own : {"list_files", "select_file", "apply_ops"}) EXPECT_FALSE(names.count(own)) << own;

  struct Link {
    const char* name;
    std::vector<FileInfo> files;
    std::function<void(FakePluginLink&)> answers;
  };
  // A 200000-byte field makes the "oversize" answer large.
  const std::string big(200000, 'b');
  const Link links[] = {
      {"data", {file("f1")}, [](FakePluginLink& l) { l.answerOthers(FakePluginLink::withData({{"id", "1:2"}, {"name", "Ü<"}})); }},
      {"null data", {file("f1")}, [](FakePluginLink& l) { l.answerOthers(FakePluginLink::withData(nullptr)); }},
      {"oversize", {file("f1")},
       [&big](FakePluginLink& l) { l.answerOthers(FakePluginLink::withData({{"id", "1:2"}, {"blob", big}})); }},
      {"plugin error", {file("f1")}, [](FakePluginLink& l) { l.answerOthers(FakePluginLink::withPluginError("no such node")); }},
      {"transport error", {file("f1")}, [](FakePluginLink& l) { l.answerOthers(FakePluginLink::withTransportError("request timed out")); }},
      {"no file", {}, [](FakePluginLink&) {}},
      {"two files", {file("f1"), file("f2")}, [](FakePluginLink&) {}},
  };
  // Besides an empty set, these carry another file's id, hyphenated ids and wrongly typed values,
  // so refusals and normalisation are compared too.
  const char* argumentSets[] = {
      R"({})",
      R"({"fileId":"f2"})",
      R"({"nodeId":"1-2","nodeIds":["3-4","5:6"],"depth":2})",
      R"({"nodeId":7,"nodeIds":"x","name":""})",
  };
  for (const auto& l : links) {
    link->setFiles(l.files);
    // Resets the canned answer left by the previous link; the "no file" and "two files" entries
    // set none of their own.
    link->answerOthers(nullptr);
    l.answers(*link);
    for (const char* a : argumentSets) {
      for (const auto& tool : async) {
        SCOPED_TRACE(std::string(l.name) + " " + tool.name + " " + a);
        Outcome viaAsync = runAsync(tool, args(a));
        Outcome viaWorker = runOnWorker(tool, args(a));
        // Every relayed tool must start without a worker under each link, the error ones included;
        // only then are the answers and sent requests compared.
        ASSERT_TRUE(viaAsync.started);
        EXPECT_EQ(viaAsync.result.isError, viaWorker.result.isError);
        EXPECT_EQ(viaAsync.result.firstText(), viaWorker.result.firstText());
        EXPECT_EQ(describe(viaAsync.sent), describe(viaWorker.sent));
      }
    }
  }
}

// What the async start leaves to a worker, having sent nothing: a node that
// is not leading (its link would wait), and a journal that keeps answers.
TEST_F(CatalogueAsync, DeclinedWithoutSendingAnything) {
  // A journal whose record does nothing; having a journal at all is what makes the start decline.
  class RecordingJournal : public coord::ChangeJournal {
   public:
    void record(const std::string&, const std::vector<std::string>&, const std::optional<Json>&) override {}
  };
  auto tool = server.findTool("get_pages");
  ASSERT_TRUE(tool && tool->startAsync);
  link->setFiles(std::vector<FileInfo>{file("f1")});

  // With async off the link stands for one that would wait, so the start declines.
  link->setAsync(false);
  bool called = false;
  EXPECT_FALSE(tool->startAsync(Context::background(), request(*tool, Json::object()),
                                [&](mcp::ToolResult) { called = true; }));
  // Async is now on, but the journal factory alone still makes the start decline.
  node.setJournalFactory([] { return std::make_shared<RecordingJournal>(); });
  link->setAsync(true);
  EXPECT_FALSE(tool->startAsync(Context::background(), request(*tool, Json::object()),
                                [&](mcp::ToolResult) { called = true; }));
  // Declining calls neither the callback nor the plugin, so a worker can run the tool from
  // scratch.
  EXPECT_FALSE(called);
  EXPECT_TRUE(link->sent().empty());
}

}  // namespace
}  // namespace vd::tools::testing
