// layoutFlow on the largest flow a preview holds: 40 nodes and 80 labelled
// edges, many of them back and skip edges, so label placement dominates.
#include <benchmark/benchmark.h>

#include "preview/layout.hpp"

namespace {

using vd::preview::FlowEdge;
using vd::preview::FlowNode;
using vd::preview::PreviewFlow;

PreviewFlow bigFlow() {
  PreviewFlow f;
  for (int i = 0; i < 40; ++i) {
    FlowNode n;
    n.id = "n" + std::to_string(i);
    n.label = "Screen number " + std::to_string(i);
    n.kind = i % 7 == 0 ? "overlay" : i % 5 == 0 ? "state" : "screen";
    if (i % 3 == 0) n.nodeId = "1:" + std::to_string(i);  // no image: drawn as failed
    if (i % 4 == 0) n.badge = "NEW";
    if (i % 6 == 0) n.note = "a note under the title";
    f.nodes.push_back(n);
  }
  // A spine of forward edges, then skips, back edges and cross links.
  int e = 0;
  auto add = [&](int from, int to, bool inferred) {
    f.edges.push_back(FlowEdge{"n" + std::to_string(from), "n" + std::to_string(to),
                               "trigger " + std::to_string(e++), inferred});
  };
  for (int i = 0; i + 1 < 40; i += 1) add(i, i + 1, false);            // 39 forward
  for (int i = 0; i + 3 < 40; i += 2) add(i, i + 3, i % 4 == 0);       // 19 skip
  for (int i = 39; i >= 6 && e < 80; --i) add(i, i - 6, i % 2 == 0);  // 22 back edges: 80 in all
  return f;
}

void BM_LayoutFlow40Nodes80Edges(benchmark::State& state) {
  PreviewFlow f = bigFlow();
  vd::preview::FlowImages images = {{"1:0", {"f-0.png", 390, 844}}, {"1:9", {"f-9.png", 1200, 800}}};
  size_t backs = 0;
  for (auto _ : state) {
    auto layout = vd::preview::layoutFlow(f, images);
    benchmark::DoNotOptimize(layout);
    backs = 0;
    for (const auto& l : layout.edges) backs += l.back;
  }
  state.counters["edges"] = static_cast<double>(f.edges.size());
  state.counters["backEdges"] = static_cast<double>(backs);
}
BENCHMARK(BM_LayoutFlow40Nodes80Edges)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
