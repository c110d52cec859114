// What the follower hop costs: the round trip of a trivial tool call
// (get_pages) through a follower node → the leader's /rpc → the bridge → an
// in-process simulated plugin answering at once, against the same call made
// at the leader node directly. Both nodes and the plugin live in this
// process; everything goes over loopback as between real processes.
//
// Reports median_us and p99_us per path. With the file named in the call
// context the figures show the proxy alone; without it every call first
// resolves the only connected file (at the follower: one more GET /files).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include "coord/node.hpp"
#include "sim/plugin.hpp"
#include "util/context.hpp"
#include "util/log.hpp"

namespace {

using namespace vd;
using namespace std::chrono_literals;

constexpr const char* kFile = "bench-file";

// Log lines would dominate the measurement; they are dropped.
struct DropSink : LogSink {
  void write(std::string_view) override {}
};

struct World {
  World() {
    setLogSink(std::make_shared<DropSink>());
    // A port outside the production range, free on this machine.
    for (int p = 30000 + static_cast<int>(getpid() % 5000); p < 40000; ++p) {
      auto node = std::make_unique<coord::Node>("127.0.0.1", p, "1.9.0");
      if (node->lead(p)) {
        leader = std::move(node);
        port = p;
        break;
      }
    }
    if (!leader) {
      std::fprintf(stderr, "follower_bench: no free port to lead on\n");
      std::exit(1);
    }
    follower = std::make_unique<coord::Node>("127.0.0.1", port, "1.9.0");
    follower->follow(port);

    sim::PluginOptions o;
    o.port = port;
    o.fileId = kFile;
    o.fileName = "Bench";
    o.reconnect = false;
    plugin = std::make_unique<sim::Plugin>(o);
    plugin->start();
    if (!plugin->waitReady(10s)) {
      std::fprintf(stderr, "follower_bench: the simulated plugin did not connect\n");
      std::exit(1);
    }
  }
  ~World() {
    plugin->stop();
    follower->stop();
    leader->stop();
  }
  std::unique_ptr<coord::Node> leader;
  std::unique_ptr<coord::Node> follower;
  std::unique_ptr<sim::Plugin> plugin;
  int port = 0;
};

World& world() {
  static World w;
  return w;
}

void roundTrips(benchmark::State& state, coord::Node& node, const ContextPtr& ctx) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = node.send(ctx, "get_pages", {}, Json::object());
    auto t1 = std::chrono::steady_clock::now();
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
}

ContextPtr withFile() { return Context::withValue(Context::background(), kFileIDKey, kFile); }

void BM_Leader_FileGiven(benchmark::State& state) { roundTrips(state, *world().leader, withFile()); }
void BM_Follower_FileGiven(benchmark::State& state) { roundTrips(state, *world().follower, withFile()); }
void BM_Leader_FileResolved(benchmark::State& state) {
  roundTrips(state, *world().leader, Context::background());
}
void BM_Follower_FileResolved(benchmark::State& state) {
  roundTrips(state, *world().follower, Context::background());
}

BENCHMARK(BM_Leader_FileGiven)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Follower_FileGiven)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Leader_FileResolved)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Follower_FileResolved)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
