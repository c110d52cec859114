// renderResponse on plugin answers of 100 KB to 50 MB: the full encode (cap
// raised above the size) and the oversize path (default cap: summary rows).
// Reports throughput and the process's peak resident memory after each size.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "tools/framework.hpp"

namespace {

// A node tree of about `bytes` bytes of JSON: one page whose children are
// frames with a few properties each.
vd::Json answerOfSize(size_t bytes) {
  vd::Json children = vd::Json::array();
  size_t size = 0;
  for (int i = 0; size < bytes; ++i) {
    vd::Json node = {{"id", "1:" + std::to_string(i)},
                     {"name", "Frame <" + std::to_string(i) + "> & more"},
                     {"type", "FRAME"},
                     {"x", i * 1.5},
                     {"y", 24.0},
                     {"width", 375.0},
                     {"height", 812.0},
                     {"fills", vd::Json::array({{{"type", "SOLID"}, {"color", "#FFFFFF"}}})},
                     {"children", vd::Json::array()}};
    size += 190;
    children.push_back(std::move(node));
  }
  return vd::Json{{"id", "0:1"}, {"name", "Page 1"}, {"type", "PAGE"}, {"children", std::move(children)}};
}

long peakRssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void run(benchmark::State& state, bool summarize) {
  size_t bytes = static_cast<size_t>(state.range(0)) * 1000;
  vd::Json answer = answerOfSize(bytes);
  const size_t encoded = vd::json::encode(answer).size();
  size_t cap = summarize ? 150000 : encoded + 1;
  // The send path hands over a Result; wrapping it here keeps a copy of the
  // whole answer out of the measured loop.
  const vd::Result<vd::Json> outcome(std::move(answer));
  for (auto _ : state) {
    auto result = vd::tools::renderResponse(outcome, cap);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded));
  state.counters["answer_MB"] = static_cast<double>(encoded) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(peakRssKb()) / 1000;
}

void BM_RenderWhole(benchmark::State& s) { run(s, false); }
void BM_RenderOversizeSummary(benchmark::State& s) { run(s, true); }

}  // namespace

BENCHMARK(BM_RenderWhole)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOversizeSummary)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
