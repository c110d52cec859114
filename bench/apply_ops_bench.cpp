// Server-side cost of one apply_ops call of 100 operations: normalisation,
// validation, the request's encoding and the journal step. The plugin link
// answers at once, so the plugin's own time is not part of the figure.
#include <benchmark/benchmark.h>

#include <string>

#include "bridge/messages.hpp"
#include "coord/node.hpp"
#include "mcp/server.hpp"
#include "catalogue/register.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace {

using namespace vd;

// The node logs every send; the figure is about the tool, not standard error.
class NullSink : public LogSink {
 public:
  void write(std::string_view) override {}
};

class InstantLink : public coord::PluginLink {
 public:
  size_t bytes = 0;
  Result<Json> send(const ContextPtr&, const std::string&, const std::string& type, const Json& params,
                    const std::vector<std::string>& nodeIds) override {
    // What the bridge would write to the plugin.
    bridge::BridgeRequest req{type, "req-000000-1", nodeIds, params};
    bytes = bridge::encodeRequest(req).size();
    Json created = Json::array();
    for (size_t i = 0; i < params["ops"].size(); ++i) created.push_back("9:" + std::to_string(i));
    return Json{{"created", created}};
  }
  Result<std::vector<bridge::FileInfo>> files(const ContextPtr&) override {
    return std::vector<bridge::FileInfo>{{"file-1", "Design", "1.0.0", "2026-01-01T00:00:00.000000+00:00"}};
  }
};

// A realistic auto-layout subtree: cards with a title, a body and a button.
Json hundredOps() {
  Json ops = Json::array();
  for (int card = 0; ops.size() < 100; ++card) {
    std::string name = "card" + std::to_string(card);
    ops.push_back({{"op", "create_frame"}, {"as", name}, {"name", "Card " + std::to_string(card)},
                   {"layoutMode", "VERTICAL"}, {"itemSpacing", 8.0}, {"paddingTop", 16.0}, {"paddingLeft", 16.0},
                   {"fillColor", "#FFFFFF"}, {"layoutSizingHorizontal", "FILL"}});
    ops.push_back({{"op", "create_text"}, {"parentId", "@" + name}, {"text", "Title " + std::to_string(card)},
                   {"fontSize", 18.0}, {"fontStyle", "Bold"}});
    ops.push_back({{"op", "create_text"}, {"parentId", "@" + name}, {"text", "Body text of the card"},
                   {"fontSize", 14.0}, {"width", 240.0}, {"textAutoResize", "HEIGHT"}});
    ops.push_back({{"op", "set_fills"}, {"nodeId", "@" + name}, {"color", "#F5F5F5"}});
    ops.push_back({{"op", "create_rectangle"}, {"parentId", "@" + name}, {"width", 120.0}, {"height", 40.0},
                   {"cornerRadius", 8.0}, {"fillColor", "#3366FF"}});
  }
  return ops;
}

void BM_ApplyOps100(benchmark::State& state) {
  auto previous = setLogSink(std::make_shared<NullSink>());
  coord::Node node("127.0.0.1", 0, "bench");
  auto link = std::make_shared<InstantLink>();
  node.setLinkForTesting(link);
  mcp::Server server("vellumdock", "bench");
  tools::registerBatchTools(server, node);

  mcp::ToolRequest call;
  call.name = "apply_ops";
  call.arguments = Json{{"parentId", "12-34"}, {"ops", hundredOps()}};
  auto ctx = Context::background();
  for (auto _ : state) {
    auto result = server.callTool(ctx, call);
    if (result.isError) state.SkipWithError(result.firstText().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.counters["requestBytes"] = static_cast<double>(link->bytes);
  setLogSink(previous);
}
BENCHMARK(BM_ApplyOps100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
