// The MCP layer seen from outside: spawns the test echo server through
// pipes, as an AI client does, and measures
//   - start-up: process spawn until the `initialize` answer is read,
//   - peak resident memory (VmHWM) right after start and after the calls,
//   - the round trip of one `echo` tool call (median and p99).
// The server binary: $VD_MCP_ECHO_BIN, else tests/mcp/mcp_echo_server in the
// build tree (build the mcp_echo_server target first).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A non-empty VD_MCP_ECHO_BIN takes precedence; otherwise the path is formed from VD_BINARY's
// directory: "/b/vellumdock" gives "/b/tests/mcp/mcp_echo_server".
std::string echoBinary() {
  if (const char* env = std::getenv("VD_MCP_ECHO_BIN"); env && *env) return env;
  std::string root = VD_BINARY;
  root = root.substr(0, root.find_last_of('/'));
  return root + "/tests/mcp/mcp_echo_server";
}

// One server process with its standard input and output on pipes.
class EchoProcess {
 public:
  EchoProcess() {
    int in[2], out[2];
    // O_CLOEXEC closes the parent's pipe ends in the child at exec, while dup2 onto 0 and 1 clears
    // the flag on the copies the server keeps.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string bin = echoBinary();
    char* argv[] = {bin.data(), nullptr};
    int rc = posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes the child's ends, so each side sees end of file once the other closes or
    // exits.
    close(in[0]);
    close(out[1]);
    toServer_ = in[1];
    fromServer_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + bin);
  }

  // Closing the server's input ends the server; waitpid then blocks until it exits, and SIGKILL is
  // sent only if the wait itself fails.
  ~EchoProcess() {
    if (toServer_ >= 0) close(toServer_);
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) < 0) kill(pid_, SIGKILL);
    close(fromServer_);
  }

  // Loops because write may accept only part of the line.
  void send(const std::string& line) {
    size_t off = 0;
    while (off < line.size()) {
      ssize_t n = write(toServer_, line.data() + off, line.size() - off);
      if (n < 0) throw std::runtime_error("write to server");
      off += static_cast<size_t>(n);
    }
  }

  // scanned_ marks how much of buf_ has already been searched for a newline, so bytes kept from
  // earlier reads are not searched again; the bytes after the returned line stay in buf_ for the
  // next call.
  std::string readLine() {
    for (;;) {
      auto nl = buf_.find('\n', scanned_);
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = buf_.size();
      char tmp[65536];
      ssize_t n = read(fromServer_, tmp, sizeof tmp);
      // End of output or a read error throws, so a dead server cannot hang the benchmark.
      if (n <= 0) throw std::runtime_error("server output ended");
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

  // Peak resident set size in KiB (VmHWM), 0 when unreadable.
  long peakRssKb() const {
    // Reads /proc/<pid>/status one word at a time; ignore skips the rest of each line that is not
    // VmHWM.
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (f >> key) {
      if (key == "VmHWM:") {
        long kb = 0;
        f >> kb;
        return kb;
      }
      f.ignore(1 << 16, '\n');
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int toServer_ = -1;
  int fromServer_ = -1;
  std::string buf_;
  size_t scanned_ = 0;
};

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"mcp_bench","version":"1"}}})"
    "\n";
// A notification carries no id, so the server sends no answer and none is read.
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n";

// Takes v by value so sorting leaves the caller's vector alone; index p*(n-1) rounded, so 5000
// samples at 0.99 give 4949.01+0.5, index 4949, and p = 1.0 gives the maximum.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_StartupToInitialize(benchmark::State& state) {
  std::vector<double> ms;
  long peak = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // p is destroyed at the end of each iteration, after SetIterationTime, so the server's
    // shutdown is not in the measured time.
    EchoProcess p;
    p.send(kInitialize);
    std::string answer = p.readLine();
    auto elapsed = Clock::now() - t0;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    ms.push_back(micros(elapsed) / 1000.0);
    // Read while the server is still alive, since /proc/<pid> disappears once it has been reaped.
    peak = std::max(peak, p.peakRssKb());
    if (answer.find("\"protocolVersion\":\"2025-11-25\"") == std::string::npos) state.SkipWithError("bad initialize");
  }
  state.counters["startup_median_ms"] = percentile(ms, 0.5);
  state.counters["startup_max_ms"] = percentile(ms, 1.0);
  state.counters["peak_rss_after_start_kb"] = static_cast<double>(peak);
}
BENCHMARK(BM_StartupToInitialize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_EchoRoundTrip(benchmark::State& state) {
  EchoProcess p;
  p.send(kInitialize);
  p.readLine();
  p.send(kInitialized);
  // Taken after the handshake, so peak_rss_after_calls_kb minus this value shows what the calls
  // added.
  long startRss = p.peakRssKb();
  std::vector<double> us;
  us.reserve(static_cast<size_t>(state.max_iterations));
  // Ids start at 1 because initialize used 0, and they increase so that each answer belongs to one
  // call.
  long id = 1;
  for (auto _ : state) {
    // The request line is built before t0, so its formatting is outside the timed round trip.
    std::string call = R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
                       R"(,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hello, round trip"}}})"
                       "\n";
    auto t0 = Clock::now();
    p.send(call);
    std::string answer = p.readLine();
    auto elapsed = Clock::now() - t0;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    us.push_back(micros(elapsed));
    benchmark::DoNotOptimize(answer);
  }
  state.counters["rtt_median_us"] = percentile(us, 0.5);
  state.counters["rtt_p99_us"] = percentile(us, 0.99);
  state.counters["peak_rss_after_start_kb"] = static_cast<double>(startRss);
  state.counters["peak_rss_after_calls_kb"] = static_cast<double>(p.peakRssKb());
}
BENCHMARK(BM_EchoRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace

BENCHMARK_MAIN();
