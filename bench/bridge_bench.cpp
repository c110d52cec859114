// The bridge's request path against the simulated plugin over loopback:
// round-trip latency, throughput with concurrent callers, and receiving and
// decoding a 50 MB answer (time and peak heap on the leader's side).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "bridge/bridge.hpp"
#include "coord/leader.hpp"
#include "sim/plugin.hpp"
#include "telemetry/recorder.hpp"
#include "util/log.hpp"

// Declared here so posix_spawn below can hand the simulator this process's own environment.
extern char** environ;

// ---- heap accounting (live and peak bytes of this process) ----
namespace {
// Bytes currently allocated through the replaced operator new, counted by malloc_usable_size
// rather than by the size requested.
std::atomic<int64_t> gLive{0};
// High-water mark of gLive, which the benchmarks reset to the current live count before each
// measured step.
std::atomic<int64_t> gPeak{0};
// Raises gPeak only when the new live total exceeds it; a failed compare_exchange_weak reloads
// peak, so the loop also ends once another thread has stored a higher value.
void noteAlloc(void* p) {
  if (!p) return;
  // fetch_add returns the value before the addition, so the size is added again to get the new
  // total: live 100 plus a 24-byte block gives 124.
  int64_t now = gLive.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}
// Subtracts the same usable size noteAlloc added for this pointer, so every free balances its
// allocation.
void noteFree(void* p) {
  if (p) gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}
}  // namespace

// Replacing the global operator new counts every C++ allocation in the process, including the
// leader's, the bridge's and the benchmark library's; a zero-byte request becomes 1 so that malloc
// still returns a distinct pointer.
void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  noteAlloc(p);
  return p;
}
// The array and sized forms forward to the scalar ones, so each block is counted exactly once.
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  noteFree(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

using namespace vd;
using namespace std::chrono_literals;

// Shared by BM_RoundTrip, BM_Throughput and BM_LargeAnswer: one leader and its bridge, plus an
// in-process simulated plugin for file "bench".
struct World {
  World() {
    setLogSink(std::make_shared<CaptureSinkless>());
    auto recorder = std::make_shared<telemetry::Recorder>("1.9.0");
    bridge = std::make_shared<bridge::Bridge>("1.9.0", "", recorder);
    // Port 0 lets the leader take any free port, which the plugin and the spawned simulator read
    // back through leader->port().
    leader = std::make_unique<coord::Leader>("127.0.0.1", 0, "1.9.0", recorder, coord::LeaderLimits{}, bridge);
    if (!leader->start()) {
      std::fprintf(stderr, "bridge_bench: the leader did not start\n");
      std::exit(1);
    }
    sim::PluginOptions o;
    o.port = leader->port();
    o.fileId = "bench";
    o.reconnect = false;
    plugin = std::make_unique<sim::Plugin>(o);
    plugin->start();
    plugin->waitReady(10s);
  }
  // Log lines would dominate the measurement; they are dropped here.
  struct CaptureSinkless : LogSink {
    void write(std::string_view) override {}
  };
  std::shared_ptr<bridge::Bridge> bridge;
  std::unique_ptr<coord::Leader> leader;
  std::unique_ptr<sim::Plugin> plugin;
};

// Built on first use and never destroyed, so the leader and plugin stay up until the process
// exits, and the first benchmark to call it also pays for the set-up.
World& world() {
  static World* w = new World();
  return *w;
}

void BM_RoundTrip(benchmark::State& state) {
  auto& w = world();
  Json params{{"nodeId", "1:2"}};
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = w.bridge->send(Context::background(), "bench", "sim_echo", params, {"1:2"});
    auto t1 = std::chrono::steady_clock::now();
    if (!r) state.SkipWithError(r.error().message().c_str());
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    // The p99 index for 3000 samples is 3000*99/100 = 2970; min keeps a single sample at index 0.
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
}
BENCHMARK(BM_RoundTrip)->Iterations(3000)->UseRealTime();

void BM_Throughput(benchmark::State& state) {
  auto& w = world();
  // Each benchmark thread sends its own thread index, while all the threads share the one bridge.
  Json params{{"n", state.thread_index()}};
  for (auto _ : state) {
    auto r = w.bridge->send(Context::background(), "bench", "sim_echo", params, {});
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Throughput)->Threads(4)->Threads(64)->UseRealTime()->MinTime(2.0);

// The 50 MB answer comes from a simulator process of its own, so the heap
// figures are the leader's alone.
void BM_LargeAnswer(benchmark::State& state) {
  auto& w = world();
  const int64_t size = state.range(0);
  std::string port = std::to_string(w.leader->port());
  // The spawned simulator connects as file "big" and serves the blob.
  const char* argv[] = {VD_SIM_BINARY, "--port", port.c_str(), "--file-id", "big", "--once", nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, VD_SIM_BINARY, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    state.SkipWithError("cannot start the simulator");
    return;
  }
  // Polls the bridge's file list every 10 ms, about 5 s at most, until "big" appears.
  for (int i = 0; i < 500; ++i) {
    bool up = false;
    for (const auto& f : w.bridge->files()) up = up || f.fileId == "big";
    if (up) break;
    std::this_thread::sleep_for(10ms);
  }
  double peakRatio = 0;
  for (auto _ : state) {
    // With timing paused, the peak is set to the current live count, so that the peak minus base
    // covers only what this send allocates.
    state.PauseTiming();
    int64_t base = gLive.load();
    gPeak.store(base);
    state.ResumeTiming();
    auto r = w.bridge->send(Context::background(), "big", "sim_blob", Json{{"bytes", size}}, {});
    state.PauseTiming();
    if (!r || !r->data || (*r->data)["blob"].get_ref<const std::string&>().size() != static_cast<size_t>(size)) {
      state.SkipWithError("bad answer");
      break;
    }
    // A peak rise of 100 MB on a 50 MB answer gives 2.0; the largest ratio of the five iterations
    // is kept.
    peakRatio = std::max(peakRatio, static_cast<double>(gPeak.load() - base) / static_cast<double>(size));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["peak_heap_x_size"] = peakRatio;
  // Ends the simulator and reaps it, so that no zombie is left behind.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}
BENCHMARK(BM_LargeAnswer)->Arg(50'000'000)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Decoding alone: the text of a 50 MB answer as it sits in the read buffer.
void BM_DecodeAnswer(benchmark::State& state) {
  const int64_t size = state.range(0);
  // The text is built before base is taken, so its own 50 MB never counts towards
  // extra_heap_x_size.
  std::string text = "{\"type\":\"sim_blob\",\"requestId\":\"req-101500-7\",\"data\":{\"blob\":\"" +
                     std::string(static_cast<size_t>(size), 'A') + "\"}}\n";
  double peakRatio = 0;
  for (auto _ : state) {
    int64_t base = gLive.load();
    gPeak.store(base);
    auto r = bridge::decodeResponse(text);
    if (!r) state.SkipWithError(r.error().message().c_str());
    peakRatio = std::max(peakRatio, static_cast<double>(gPeak.load() - base) / static_cast<double>(size));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  // Heap beyond the text itself (which the read buffer holds anyway).
  state.counters["extra_heap_x_size"] = peakRatio;
}
BENCHMARK(BM_DecodeAnswer)->Arg(50'000'000)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
