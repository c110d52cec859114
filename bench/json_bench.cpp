// The JSON reader and the transcoder over a structure-heavy text: a node
// tree as a plugin sends it for a page (ids, names with escapes and
// non-ASCII letters, integer and fractional numbers, flags, nesting), so
// that the per-token paths count, not just the long-string fast path the
// bridge benchmarks stress.
#include <benchmark/benchmark.h>

#include <string>

#include "util/json.hpp"
#include "util/json_decode.hpp"
#include "util/json_transcode.hpp"

namespace {

using vd::Json;

Json node(int& next, int depth) {
  int id = next++;
  Json n = {
      {"id", std::to_string(id / 97) + ":" + std::to_string(id % 97)},
      {"name", depth % 2 ? "Caf\u00e9 card \"" + std::to_string(id) + "\"" : "Frame " + std::to_string(id)},
      {"type", depth < 4 ? "FRAME" : "TEXT"},
      {"visible", id % 7 != 0},
      {"x", id * 8},
      {"y", -id},
      {"width", 320.5 + id % 13},
      {"height", 1.0 / (1 + id % 9)},
      {"opacity", 1},
      {"fills", Json::array({{{"type", "SOLID"}, {"color", {{"r", 0.25}, {"g", 0.5}, {"b", 1}, {"a", 1}}}}})},
  };
  if (depth < 4) {
    Json children = Json::array();
    for (int i = 0; i < 6; ++i) children.push_back(node(next, depth + 1));
    n["children"] = std::move(children);
  } else {
    n["characters"] = "Line one\nline two\ttabbed \\ done \U0001F600";
  }
  return n;
}

// About 1.5 MB: four pages of some 1,500 nodes each, as the plugin writes them.
const std::string& documentText() {
  static const std::string text = [] {
    int next = 1;
    Json pages = Json::array();
    for (int p = 0; p < 4; ++p) pages.push_back(node(next, 0));
    return Json{{"type", "get_document"}, {"requestId", "req-7"}, {"data", {{"pages", pages}}}}.dump();
  }();
  return text;
}

void BM_ParseDocument(benchmark::State& state) {
  const std::string& text = documentText();
  for (auto _ : state) {
    auto r = vd::json::parse(text);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

void BM_TranscodeDocument(benchmark::State& state) {
  const std::string& text = documentText();
  std::string out;
  for (auto _ : state) {
    out.clear();
    auto st = vd::json::appendTranscoded(out, text);
    if (!st) state.SkipWithError(st.error().message().c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TranscodeDocument)->Unit(benchmark::kMillisecond);

// The envelope split of an answer: the data member found, the rest kept.
void BM_SetDataAside(benchmark::State& state) {
  const std::string& text = documentText();
  for (auto _ : state) {
    auto r = vd::json::setMemberAside(text, "data");
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SetDataAside)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
