// The benchmark of record for the program as an AI client sees it: spawns the
// real `vellumdock` binary with its standard input and output on pipes, speaks
// MCP to it (line-delimited JSON-RPC) and measures, side by side in the same
// run, the floor: floor_responder, a server that answers with canned lines.
//
//   startup   spawn until the `initialize` answer is read; the CPU time
//             spent by then and how long the threads waited for a CPU; peak
//             resident memory (VmHWM) right after it
//   local     list_files, answered by the leader itself
//   plugin    get_pages through the simulated plugin connected to the leader:
//             one call at a time, then many in flight
//   follower  the same through a second copy that follows the leader
//   large     get_document of a ~0.5 MB page, directly and through a follower
//   huge      get_document of a ~50 MB page: the peak memory of the copies
//
// Server CPU is the process's CPU clock (all threads, also ended ones; the
// same quantity as utime+stime in /proc/<pid>/stat, in nanoseconds) read
// around the measured calls. Every child gets HOME in a temporary folder,
// VELLUMDOCK_NO_UPDATE_CHECK=1, VELLUMDOCK_TEST_PORTS of free local ports (so
// it never meets a real leader) and a response cap above the large answers;
// every wait is bounded and the children die with the benchmark. Interrupted
// (Ctrl-C, SIGTERM, SIGHUP), it ends them and removes the temporary folder
// unless --keep-tmp.
//
// Usage: stdio_bench [--binary B] [--sim S] [--floor F] [--quick]
//                    [--only startup,local,plugin,follower,large,huge]
//                    [--spawns N] [--calls N] [--inflight N] [--inflight-calls N]
//                    [--rounds N] [--large-calls N] [--large-rows N] [--huge-mb N]
//                    [--repeat N] [--keep-tmp] [--baseline B]
// --baseline: a second vellumdock binary (e.g. the starting tree's) measured
// in the same run, its figures in columns of their own.
// The whole run is repeated (default 3 times, --quick once) and the table
// shows each figure's median; the sides take turns within a run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// ---------------------------------------------------------------------------
// Children: every process started is killed when the benchmark ends, however
// it ends. Each child leads a process group of its own, so a Ctrl-C in the
// terminal reaches the benchmark alone (which then ends them, see
// watchInterrupts) and a kill of the group takes anything a child started.

std::mutex gChildrenMutex;
std::vector<pid_t> gChildren;  // guarded by gChildrenMutex

void killChildrenLocked() {
  for (pid_t p : gChildren) {
    kill(-p, SIGKILL);
    kill(p, SIGKILL);  // in case it had not made its group yet
  }
  for (pid_t p : gChildren) waitpid(p, nullptr, 0);
  gChildren.clear();
}

void killChildren() {
  std::lock_guard lk(gChildrenMutex);
  killChildrenLocked();
}

// The signals that interrupt a run. They are blocked in every thread and
// taken by watchInterrupts' thread; children get them unblocked again.
sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

std::vector<std::string> gEnv;  // the children's environment

class Child {
 public:
  // Starts argv[0] with its input and output on pipes (when `pipes`), its
  // standard error appended to `errPath`.
  Child(const std::vector<std::string>& argv, const std::string& errPath, bool pipes = true) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipes && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) throw std::runtime_error("pipe");
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : gEnv) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t parent = getpid();
    sigset_t none;
    sigemptyset(&none);
    // Forked under the lock: an interrupt finds every child on the list.
    std::unique_lock lk(gChildrenMutex);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      setpgid(0, 0);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
      dup2(pipes ? in[0] : devnull, 0);
      dup2(pipes ? out[1] : devnull, 1);
      dup2(err >= 0 ? err : devnull, 2);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    gChildren.push_back(pid_);
    lk.unlock();
    if (pipes) {
      close(in[0]);
      close(out[1]);
      toChild_ = in[1];
      fromChild_ = out[0];
    }
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  void send(std::string_view line) {
    while (!line.empty()) {
      ssize_t n = write(toChild_, line.data(), line.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("write to child failed");
      line.remove_prefix(static_cast<size_t>(n));
    }
  }

  // The next line of output, without its newline; throws at the deadline.
  std::string_view readLine(Clock::time_point deadline) {
    if (start_ > 0) {
      buf_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
    }
    for (;;) {
      if (const void* nl = memchr(buf_.data() + scanned_, '\n', buf_.size() - scanned_)) {
        size_t at = static_cast<const char*>(nl) - buf_.data();
        start_ = scanned_ = at + 1;
        return std::string_view(buf_).substr(0, at);
      }
      scanned_ = buf_.size();
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) throw std::runtime_error("no answer in time");
      pollfd p{fromChild_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      // Through a fixed buffer: growing buf_ to read into it would clear the
      // new space on every read, a cost the client must not add.
      static char chunk[1 << 18];
      ssize_t n = read(fromChild_, chunk, sizeof chunk);
      if (n == 0) throw std::runtime_error("child output ended");
      if (n < 0 && errno != EINTR) throw std::runtime_error("read from child failed");
      if (n > 0) buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Ends the child: end of input first (an MCP server leaves then), a
  // termination request after `grace`, a kill after as long again.
  void stop(std::chrono::milliseconds grace = 3000ms) {
    if (pid_ <= 0) return;
    bool piped = toChild_ >= 0;
    if (piped) close(toChild_);
    toChild_ = -1;
    if (!waitFor(piped ? grace : 0ms)) {
      kill(pid_, SIGTERM);
      if (!waitFor(grace)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    {
      std::lock_guard lk(gChildrenMutex);
      std::erase(gChildren, pid_);
    }
    pid_ = -1;
    if (fromChild_ >= 0) close(fromChild_);
    fromChild_ = -1;
  }

  // Whole-process CPU time in nanoseconds, all threads (also ended ones).
  int64_t cpuNs() const {
    clockid_t id;
    timespec ts{};
    if (clock_getcpuclockid(pid_, &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  // A field of /proc/<pid>/status in KiB (VmHWM, VmRSS); 0 when unreadable.
  long statusKb(const std::string& field) const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return 0;
  }

  // Lets VmHWM start again from the current resident size.
  void resetPeak() const { std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5"; }

 private:
  bool waitFor(std::chrono::milliseconds d) {
    auto deadline = Clock::now() + d;
    for (;;) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
      if (Clock::now() >= deadline) return false;
      usleep(2000);
    }
  }

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buf_;
  size_t start_ = 0, scanned_ = 0;
};

// ---------------------------------------------------------------------------
// JSON-RPC framing, just enough to match answers to requests.

// The top-level members of a message that matter here: its numeric id (-1:
// none) and whether it is an answer (has "result" or "error").
struct Envelope {
  long id = -1;
  bool answer = false;
};

Envelope envelope(std::string_view s) {
  Envelope e;
  int depth = 0;
  char prev = 0;
  bool seenId = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      size_t j = i + 1;
      for (;;) {  // the closing quote: one not preceded by an odd run of backslashes
        const void* q = memchr(s.data() + j, '"', s.size() - j);
        if (!q) return e;
        j = static_cast<const char*>(q) - s.data();
        size_t k = j;
        while (k > i + 1 && s[k - 1] == '\\') --k;
        if ((j - k) % 2 == 0) break;
        ++j;
      }
      if (depth == 1 && (prev == '{' || prev == ',')) {
        std::string_view key = s.substr(i + 1, j - i - 1);
        size_t v = s.find_first_not_of(" \t:", j + 1);
        if (key == "id" && v != std::string_view::npos) {
          e.id = std::strtol(s.data() + v, nullptr, 10);
          seenId = true;
        } else if (key == "result" || key == "error") {
          e.answer = true;
        }
        if (seenId && e.answer) return e;
      }
      prev = '"';
      i = j;
    } else if (c == '{' || c == '[') {
      ++depth;
      prev = c;
    } else if (c == '}' || c == ']') {
      --depth;
      prev = c;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      prev = c;
    }
  }
  return e;
}

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"stdio_bench","version":"1"}}})"
    "\n";
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                 "\n";

std::string callLine(long id, const std::string& tool, const std::string& args = "{}") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + args + "}}\n";
}

// One MCP client session on a child.
class Session {
 public:
  explicit Session(Child& c) : c_(c) {}
  Child& child() { return c_; }

  void initialize(Clock::duration limit = 20s) {
    c_.send(kInitialize);
    awaitAnswer(0, Clock::now() + limit);
    c_.send(kInitialized);
  }

  // The answer line with this id (notifications and other lines skipped).
  std::string_view awaitAnswer(long id, Clock::time_point deadline) {
    for (;;) {
      std::string_view line = c_.readLine(deadline);
      Envelope e = envelope(line);
      if (e.answer && e.id == id) return line;
      if (e.answer) throw std::runtime_error("unexpected answer id " + std::to_string(e.id));
    }
  }

  // One tool call; the answer line (checked not to be an error when `check`).
  std::string_view call(const std::string& tool, const std::string& args = "{}", Clock::duration limit = 30s,
                        bool check = true) {
    long id = ++next_;
    c_.send(callLine(id, tool, args));
    std::string_view line = awaitAnswer(id, Clock::now() + limit);
    if (check) {
      std::string_view head = line.substr(0, 400), tail = line.substr(line.size() > 400 ? line.size() - 400 : 0);
      auto bad = [](std::string_view p) {
        return p.find("\"isError\":true") != std::string_view::npos || p.find("\"error\":{") != std::string_view::npos;
      };
      if (bad(head) || bad(tail)) throw std::runtime_error(tool + " failed: " + std::string(line.substr(0, 600)));
    }
    return line;
  }

  // `total` calls with `window` of them in flight at any time: the latency of
  // every call in milliseconds and the elapsed seconds.
  std::pair<std::vector<double>, double> pipelined(const std::string& tool, int total, int window) {
    std::map<long, Clock::time_point> sentAt;
    std::vector<double> lat;
    lat.reserve(total);
    int sent = 0;
    auto sendOne = [&] {
      long id = ++next_;
      sentAt[id] = Clock::now();
      c_.send(callLine(id, tool));
      ++sent;
    };
    auto t0 = Clock::now();
    while (sent < std::min(window, total)) sendOne();
    auto deadline = Clock::now() + 60s + std::chrono::milliseconds(total * 10);
    while (!sentAt.empty()) {
      std::string_view line = c_.readLine(deadline);
      Envelope e = envelope(line);
      if (!e.answer) continue;
      auto it = sentAt.find(e.id);
      if (it == sentAt.end()) throw std::runtime_error("unexpected answer id " + std::to_string(e.id));
      if (line.find("\"isError\":true") != std::string_view::npos)
        throw std::runtime_error(tool + " failed: " + std::string(line.substr(0, 600)));
      lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - it->second).count());
      sentAt.erase(it);
      if (sent < total) sendOne();
    }
    return {lat, std::chrono::duration<double>(Clock::now() - t0).count()};
  }

 private:
  Child& c_;
  long next_ = 0;
};

// ---------------------------------------------------------------------------
// Figures.

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
  return v[std::min(i, v.size() - 1)];
}
double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// One line of the table: its figure for both sides in every repetition of
// the run; the table shows the medians.
struct Figure {
  std::string name, unit;
  int decimals = 2;
  std::vector<double> vd, floor, baseline;
  std::string note;  // the last repetition's
};
std::vector<Figure> gFigures;
// Set while the scenarios run on the --baseline binary: its figures go to
// their own column (the floor's are measured again beside it and kept too).
bool gBaselineRun = false;

std::string fmt(double v, const char* unit, int decimals = 2) {
  if (std::isnan(v)) return "—";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f%s%s", decimals, v, *unit ? " " : "", unit);
  return b;
}
std::string ratio(double a, double b) {
  if (std::isnan(a) || std::isnan(b) || b == 0) return "—";
  char r[32];
  std::snprintf(r, sizeof r, "×%.2f", a / b);
  return r;
}

// Records a figure (NAN: the side has none) and echoes it to the progress log.
void row(const std::string& name, double vd, double floor, const char* unit, int decimals,
         const std::string& note = "") {
  auto it = std::find_if(gFigures.begin(), gFigures.end(), [&](const Figure& f) { return f.name == name; });
  if (it == gFigures.end()) it = gFigures.insert(gFigures.end(), Figure{name, unit, decimals, {}, {}, {}, ""});
  (gBaselineRun ? it->baseline : it->vd).push_back(vd);
  it->floor.push_back(floor);
  if (!gBaselineRun) it->note = note;
  std::fprintf(stderr, "  %s%-56s %12s %12s %8s  %s\n", gBaselineRun ? "[baseline] " : "", name.c_str(),
               fmt(vd, unit, decimals).c_str(), fmt(floor, unit, decimals).c_str(), ratio(vd, floor).c_str(),
               note.c_str());
}

size_t displayWidth(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;  // each UTF-8 sequence once
  return n;
}

void printTable(int repeats, bool withBaseline) {
  using Cells = std::vector<std::string>;
  std::vector<Cells> rows = {withBaseline ? Cells{"figure", "vellumdock", "floor", "ratio", "baseline",
                                                  "baseline ratio", "vellumdock/baseline", "note"}
                                          : Cells{"figure", "vellumdock", "floor", "ratio", "note"}};
  for (const auto& f : gFigures) {
    double v = median(f.vd), fl = median(f.floor), b = median(f.baseline);
    const char* u = f.unit.c_str();
    if (withBaseline)
      rows.push_back({f.name, fmt(v, u, f.decimals), fmt(fl, u, f.decimals), ratio(v, fl), fmt(b, u, f.decimals),
                      ratio(b, fl), ratio(v, b), f.note});
    else
      rows.push_back({f.name, fmt(v, u, f.decimals), fmt(fl, u, f.decimals), ratio(v, fl), f.note});
  }
  size_t cols = rows[0].size();
  std::vector<size_t> w(cols, 0);
  for (const auto& r : rows)
    for (size_t i = 0; i < cols; ++i) w[i] = std::max(w[i], displayWidth(r[i]));
  if (repeats > 1)
    std::printf("Medians of %d runs (notes from the last run); ratio = vellumdock / floor.\n\n", repeats);
  for (size_t k = 0; k < rows.size(); ++k) {
    std::string out = "|";
    for (size_t i = 0; i < cols; ++i)
      out += " " + rows[k][i] + std::string(w[i] - displayWidth(rows[k][i]), ' ') + " |";
    std::printf("%s\n", out.c_str());
    if (k == 0) {
      out = "|";
      for (size_t i = 0; i < cols; ++i) out += std::string(w[i] + 2, '-') + "|";
      std::printf("%s\n", out.c_str());
    }
  }
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Setup.

struct Options {
  std::string binary, sim, floor;
  std::string baseline;  // another vellumdock measured in the same run (e.g. the starting tree's)
  int spawns = 20, calls = 1000, warmup = 100, inflight = 64, inflightCalls = 3000, rounds = 3, largeCalls = 20;
  int largeRows = 0;  // 0: calibrated to a ~484 KB answer
  int hugeMb = 50;
  std::set<std::string> only;
  bool want(const std::string& s) const { return only.empty() || only.count(s); }
};

std::string gTmp;
std::vector<int> gPorts;

std::vector<int> freePorts(int n) {
  std::vector<int> fds, ports;
  for (int i = 0; i < n; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no free port");
    fds.push_back(fd);
    ports.push_back(ntohs(a.sin_port));
  }
  for (int fd : fds) close(fd);
  std::sort(ports.begin(), ports.end());
  return ports;
}

// GET on 127.0.0.1:port within a second; the whole reply, "" on failure.
std::string httpGet(int port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
      char b[4096];
      for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) reply.append(b, static_cast<size_t>(n));
    }
  }
  close(fd);
  return reply;
}

// The candidate port a leader answers /ping on, 0 when none.
int leaderPort() {
  for (int p : gPorts)
    if (httpGet(p, "/ping").find("\"status\":\"ok\"") != std::string::npos) return p;
  return 0;
}

// The second copy follows: the leader's port is the only one answering.
void requireOneLeader(int port) {
  for (int p : gPorts)
    if (p != port && httpGet(p, "/ping").find("\"status\":\"ok\"") != std::string::npos)
      throw std::runtime_error("the second copy leads on port " + std::to_string(p) + " instead of following");
}

void waitUntil(const std::string& what, Clock::duration limit, const std::function<bool()>& done) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
    usleep(20000);
  }
}

std::unique_ptr<Child> startServer(const Options& o, const std::string& log) {
  return std::make_unique<Child>(std::vector<std::string>{o.binary}, gTmp + "/" + log);
}
std::unique_ptr<Child> startFloor(const Options& o, size_t textBytes = 0) {
  std::vector<std::string> argv{o.floor};
  if (textBytes) argv.push_back(std::to_string(textBytes));
  return std::make_unique<Child>(argv, gTmp + "/floor.log");
}
std::unique_ptr<Child> startSim(const Options& o, int port, const std::string& fileId, int rows, size_t textBytes) {
  std::vector<std::string> argv{o.sim,         "--port",         std::to_string(port), "--file-id",         fileId,
                                "--file-name", fileId + " file", "--filler-rows",      std::to_string(rows)};
  if (textBytes) {
    argv.push_back("--filler-text");
    argv.push_back(std::to_string(textBytes));
  }
  return std::make_unique<Child>(argv, gTmp + "/sim-" + fileId + ".log", false);
}

// Waits until the session's list_files shows the file (a plugin connected
// and, on a follower, the leader reachable).
void awaitFile(Session& s, const std::string& fileId) {
  waitUntil("file " + fileId + " in list_files", 20s,
            [&] { return s.call("list_files", "{}", 10s, false).find(fileId) != std::string_view::npos; });
}

// ---------------------------------------------------------------------------
// Scenarios.

// Calls one after another on one session: the round trips and the CPU of the
// server (and of a second process involved: the plugin simulator, or the
// leader behind a follower).
struct Side {
  explicit Side(Session* s, const Child* o = nullptr) : session(s), other(o) {}
  Session* session;
  const Child* other;
  std::vector<double> ms;
  int64_t cpuNs = 0, otherNs = 0;
  double cpuUs() const { return ms.empty() ? NAN : double(cpuNs) / 1000.0 / double(ms.size()); }
  double otherUs() const { return ms.empty() || !other ? NAN : double(otherNs) / 1000.0 / double(ms.size()); }
};

// `calls` sequential calls of `tool` on every side, taken in turns of `turn`
// calls so that all sides see the same machine load; CPU is read around each
// turn.
void sequentialTurns(const std::vector<Side*>& sides, const std::string& tool, int warmup, int calls, int turn,
                     Clock::duration limit = 30s) {
  for (Side* s : sides)
    for (int i = 0; i < warmup; ++i) s->session->call(tool, "{}", limit);
  for (int done = 0; done < calls; done += turn) {
    for (Side* s : sides) {
      Child& c = s->session->child();
      int64_t c0 = c.cpuNs(), o0 = s->other ? s->other->cpuNs() : 0;
      for (int i = done; i < std::min(calls, done + turn); ++i) {
        auto t0 = Clock::now();
        s->session->call(tool, "{}", limit);
        s->ms.push_back(msSince(t0));
      }
      s->cpuNs += c.cpuNs() - c0;
      if (s->other) s->otherNs += s->other->cpuNs() - o0;
    }
  }
}

struct Pipelined {
  std::vector<double> rates, p99s, medians;
  double callsPerSec() const { return median(rates); }
  double p99() const { return median(p99s); }
  double median50() const { return median(medians); }
};

// Rounds of `inflightCalls` calls with `inflight` in flight, the sessions in
// turns; the median round of each.
std::vector<Pipelined> pipelinedTurns(const std::vector<Session*>& sessions, const std::string& tool,
                                      const Options& o) {
  std::vector<Pipelined> out(sessions.size());
  for (Session* s : sessions) s->pipelined(tool, std::min(o.inflightCalls, 500), o.inflight);  // warm-up
  for (int r = 0; r < o.rounds; ++r)
    for (size_t i = 0; i < sessions.size(); ++i) {
      auto [lat, secs] = sessions[i]->pipelined(tool, o.inflightCalls, o.inflight);
      out[i].rates.push_back(o.inflightCalls / secs);
      out[i].p99s.push_back(percentile(lat, 0.99));
      out[i].medians.push_back(percentile(lat, 0.5));
    }
  return out;
}

// Nanoseconds the process's live threads have spent runnable but waiting for
// a CPU (the second field of /proc/<pid>/task/*/schedstat); NAN where the
// kernel does not keep it.
double runQueueWaitNs(pid_t pid) {
  std::error_code ec;
  double total = 0;
  bool any = false;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream f(t.path() / "schedstat");
    long long run = 0, wait = 0;
    if (f >> run >> wait) {
      total += static_cast<double>(wait);
      any = true;
    }
  }
  return any ? total : NAN;
}

void startupScenario(const Options& o) {
  std::fprintf(stderr, "startup: %d spawns each\n", o.spawns);
  std::vector<double> vdMs, flMs, vdRss, flRss, vdCpu, flCpu, vdWait, flWait;
  // Taken in turns, so that both sides see the same machine load; the first
  // spawn of each warms the page cache and the temporary home.
  for (int i = -1; i < o.spawns; ++i) {
    for (int side = 0; side < 2; ++side) {
      auto t0 = Clock::now();
      auto c = side ? startServer(o, "startup.log") : startFloor(o);
      Session s(*c);
      c->send(kInitialize);
      s.awaitAnswer(0, Clock::now() + 20s);
      double ms = msSince(t0);
      // The program's start-up runs on several threads and the floor's on
      // one: the wall time of the program moves far more with the machine's
      // other work. Its CPU time and the time its threads waited for a CPU
      // tell that apart from start-up work of its own.
      double cpuMs = c->cpuNs() / 1e6, waitMs = runQueueWaitNs(c->pid()) / 1e6;
      double rss = c->statusKb("VmHWM") / 1024.0;
      c->stop();
      if (i < 0) continue;
      (side ? vdMs : flMs).push_back(ms);
      (side ? vdRss : flRss).push_back(rss);
      (side ? vdCpu : flCpu).push_back(cpuMs);
      if (!std::isnan(waitMs)) (side ? vdWait : flWait).push_back(waitMs);
    }
  }
  row("spawn → initialize answered (median)", median(vdMs), median(flMs), "ms", 1,
      "p90 " + fmt(percentile(vdMs, 0.9), "ms", 1) + " vs " + fmt(percentile(flMs, 0.9), "ms", 1));
  row("spawn → initialize answered: CPU, all threads (median)", median(vdCpu), median(flCpu), "ms", 1,
      "waiting for a CPU " + fmt(median(vdWait), "ms", 1) + " vs " + fmt(median(flWait), "ms", 1) +
          " (run queue, live threads)");
  row("peak RSS after initialize (VmHWM, median)", median(vdRss), median(flRss), "MB", 1);
}

// Rows for a page that answers get_document with about `bytes` bytes on the
// MCP output: the sample page answers ~1 KB, each filler row ~550 bytes.
int rowsFor(size_t bytes) { return static_cast<int>(bytes / 550); }

// A get_document answer as large as the page: the program withholds answers
// above its response cap (raised for the benchmark) with a short summary.
size_t checkWhole(std::string_view answer, size_t expected) {
  if (answer.size() < expected * 9 / 10 || answer.find("\\\"truncated\\\":true") != std::string_view::npos)
    throw std::runtime_error("get_document answered " + std::to_string(answer.size()) + " bytes, expected about " +
                             std::to_string(expected) + ": " + std::string(answer.substr(0, 300)));
  return answer.size();
}

std::string p99Note(const Side& a, const Side& b) {
  return "p99 " + fmt(percentile(a.ms, 0.99), "ms", 3) + " vs " + fmt(percentile(b.ms, 0.99), "ms", 3);
}

void sessionScenarios(const Options& o) {
  auto leader = startServer(o, "leader.log");
  Session ls(*leader);
  ls.initialize();
  int port = 0;
  waitUntil("the leader's /ping", 10s, [&] { return (port = leaderPort()) != 0; });
  auto floor = startFloor(o);
  Session fs(*floor);
  fs.initialize();
  const std::string n = std::to_string(o.inflight);

  if (o.want("local")) {
    std::fprintf(stderr, "local: list_files, %d calls\n", o.calls);
    Side v{&ls}, f{&fs};
    sequentialTurns({&v, &f}, "list_files", o.warmup, o.calls, 50);
    row("list_files (leader, no plugin): median round trip", median(v.ms), median(f.ms), "ms", 3, p99Note(v, f));
    row("list_files: server CPU per call", v.cpuUs(), f.cpuUs(), "µs", 1);
  }

  bool needSim = o.want("plugin") || o.want("follower") || o.want("large");
  if (!needSim) return;
  int rows = o.largeRows ? o.largeRows : rowsFor(484 * 1024);
  auto sim = startSim(o, port, "bench-file", rows, 0);
  awaitFile(ls, "bench-file");

  if (o.want("plugin")) {
    std::fprintf(stderr, "plugin: get_pages, %d calls, then %d in flight\n", o.calls, o.inflight);
    Side v{&ls, sim.get()}, f{&fs};
    sequentialTurns({&v, &f}, "get_pages", o.warmup, o.calls, 50);
    row("get_pages via plugin (leader): median round trip", median(v.ms), median(f.ms), "ms", 3, p99Note(v, f));
    row("get_pages: server CPU per call", v.cpuUs(), f.cpuUs(), "µs", 1,
        "plugin simulator " + fmt(v.otherUs(), "µs", 1));
    auto direct = pipelinedTurns({&ls, &fs}, "get_pages", o);
    row("get_pages, " + n + " in flight: calls/s", direct[0].callsPerSec(), direct[1].callsPerSec(), "/s", 0,
        "median of " + std::to_string(o.rounds) + " rounds of " + std::to_string(o.inflightCalls));
    row("get_pages, " + n + " in flight: p99", direct[0].p99(), direct[1].p99(), "ms", 2,
        "median " + fmt(direct[0].median50(), "ms", 2) + " vs " + fmt(direct[1].median50(), "ms", 2));
  }

  std::unique_ptr<Child> follower;
  std::unique_ptr<Session> fos;
  if (o.want("follower") || o.want("large")) {
    follower = startServer(o, "follower.log");
    fos = std::make_unique<Session>(*follower);
    fos->initialize();
    awaitFile(*fos, "bench-file");
    requireOneLeader(port);
  }

  if (o.want("follower")) {
    std::fprintf(stderr, "follower: get_pages, %d calls, then %d in flight\n", o.calls, o.inflight);
    // The leader directly in the same turns, for the figures "added" and
    // "follower/leader".
    Side v{fos.get(), leader.get()}, d{&ls, sim.get()}, f{&fs};
    sequentialTurns({&v, &d, &f}, "get_pages", o.warmup, o.calls, 50);
    row("get_pages via follower: median round trip", median(v.ms), median(f.ms), "ms", 3, p99Note(v, f));
    row("get_pages via follower: added median vs leader direct", median(v.ms) - median(d.ms), NAN, "ms", 3,
        "direct " + fmt(median(d.ms), "ms", 3) + " in the same turns");
    row("get_pages via follower: CPU per call, follower+leader", v.cpuUs() + v.otherUs(), f.cpuUs(), "µs", 1,
        "follower " + fmt(v.cpuUs(), "µs", 1) + ", leader " + fmt(v.otherUs(), "µs", 1) + "; direct leader " +
            fmt(d.cpuUs(), "µs", 1));
    auto fl = pipelinedTurns({fos.get(), &ls, &fs}, "get_pages", o);
    row("get_pages via follower, " + n + " in flight: calls/s", fl[0].callsPerSec(), fl[2].callsPerSec(), "/s", 0,
        "leader direct " + fmt(fl[1].callsPerSec(), "/s", 0) + " in the same turns");
    row("get_pages via follower, " + n + " in flight: throughput follower/leader",
        fl[0].callsPerSec() / fl[1].callsPerSec(), NAN, "", 2);
    row("get_pages via follower, " + n + " in flight: p99", fl[0].p99(), fl[2].p99(), "ms", 2,
        "median " + fmt(fl[0].median50(), "ms", 2));
  }

  if (o.want("large")) {
    std::fprintf(stderr, "large: get_document, %d calls each way\n", o.largeCalls);
    size_t bytes = checkWhole(ls.call("get_document"), static_cast<size_t>(rows) * 500);
    // The floor answers a canned text as long as the program's answer line.
    auto bigFloor = startFloor(o, bytes > 100 ? bytes - 100 : bytes);
    Session bfs(*bigFloor);
    bfs.initialize();
    Side v{&ls, sim.get()}, vf{fos.get(), leader.get()}, f{&bfs};
    sequentialTurns({&v, &vf, &f}, "get_document", 2, o.largeCalls, 2, 120s);
    std::string size = fmt(bytes / 1024.0, "KB", 0);
    row("get_document " + size + " (leader): median", median(v.ms), median(f.ms), "ms", 2);
    row("get_document " + size + " (leader): server CPU per call", v.cpuUs() / 1000, f.cpuUs() / 1000, "ms", 2,
        "plugin simulator " + fmt(v.otherUs() / 1000, "ms", 2));
    row("get_document " + size + " via follower: median", median(vf.ms), median(f.ms), "ms", 2);
    row("get_document " + size + " via follower / direct: median time", median(vf.ms) / median(v.ms), NAN, "", 2);
    row("get_document " + size + " via follower: CPU, follower+leader", (vf.cpuUs() + vf.otherUs()) / 1000,
        f.cpuUs() / 1000, "ms", 2,
        "follower " + fmt(vf.cpuUs() / 1000, "ms", 2) + ", leader " + fmt(vf.otherUs() / 1000, "ms", 2));
  }
}

// A ~hugeMb MB page: fresh processes, so that the peaks belong to this answer.
void hugeScenario(const Options& o) {
  std::fprintf(stderr, "huge: get_document of ~%d MB\n", o.hugeMb);
  auto leader = startServer(o, "huge-leader.log");
  Session ls(*leader);
  ls.initialize();
  int port = 0;
  waitUntil("the leader's /ping", 10s, [&] { return (port = leaderPort()) != 0; });
  constexpr int kRows = 50;
  size_t text = static_cast<size_t>(o.hugeMb) * 1000 * 1000 / kRows;
  auto sim = startSim(o, port, "bench-huge", kRows, text);
  awaitFile(ls, "bench-huge");
  double before = leader->statusKb("VmRSS") / 1024.0;
  leader->resetPeak();
  auto t0 = Clock::now();
  size_t bytes = checkWhole(ls.call("get_document", "{}", 300s), kRows * text);
  double ms = msSince(t0);
  double mb = bytes / 1e6;
  double leaderPeak = leader->statusKb("VmHWM") / 1024.0;

  auto follower = startServer(o, "huge-follower.log");
  Session fos(*follower);
  fos.initialize();
  awaitFile(fos, "bench-huge");
  requireOneLeader(port);
  double fBefore = follower->statusKb("VmRSS") / 1024.0;
  leader->resetPeak();
  follower->resetPeak();
  auto t1 = Clock::now();
  checkWhole(fos.call("get_document", "{}", 300s), kRows * text);
  double fms = msSince(t1);
  double fPeak = follower->statusKb("VmHWM") / 1024.0, lPeak2 = leader->statusKb("VmHWM") / 1024.0;

  auto floor = startFloor(o, bytes > 100 ? bytes - 100 : bytes);
  Session fs(*floor);
  fs.initialize();
  double flBefore = floor->statusKb("VmRSS") / 1024.0;
  auto t2 = Clock::now();
  fs.call("get_document", "{}", 300s);
  double flms = msSince(t2);
  double flPeak = floor->statusKb("VmHWM") / 1024.0;

  std::string size = fmt(mb, "MB", 1);
  // Peaks in MiB (as /proc counts them) against the answer's size in MB.
  auto times = [&](double mib) { return mib * 1.048576 / mb; };
  row("get_document " + size + " (leader): time", ms, flms, "ms", 0);
  row("get_document " + size + " (leader): peak RSS", leaderPeak, flPeak, "MB", 0,
      "from " + fmt(before, "MB", 0) + " before the call; floor from " + fmt(flBefore, "MB", 0));
  row("get_document " + size + " (leader): peak RSS / answer size", times(leaderPeak), times(flPeak), "", 2,
      "rise / answer size " + fmt(times(leaderPeak - before), "", 2) + " vs " + fmt(times(flPeak - flBefore), "", 2));
  row("get_document " + size + " via follower: time", fms, flms, "ms", 0, "follower/direct " + ratio(fms, ms));
  row("get_document " + size + " via follower: follower peak RSS", fPeak, flPeak, "MB", 0,
      "leader's peak meanwhile " + fmt(lPeak2, "MB", 0));
  row("get_document " + size + " via follower: follower peak RSS / answer size", times(fPeak), times(flPeak), "", 2,
      "rise / answer size " + fmt(times(fPeak - fBefore), "", 2) + "; leader " + fmt(times(lPeak2), "", 2));
}

std::string siblingOf(const char* argv0, const std::string& rel) {
  auto dir = std::filesystem::absolute(argv0).parent_path();
  return (dir / rel).lexically_normal().string();
}

void usage() {
  std::fprintf(stderr,
               "usage: stdio_bench [--binary PATH] [--sim PATH] [--floor PATH] [--quick]\n"
               "                   [--only startup,local,plugin,follower,large,huge] [--spawns N] [--calls N]\n"
               "                   [--warmup N] [--inflight N] [--inflight-calls N] [--rounds N]\n"
               "                   [--large-calls N] [--large-rows N] [--huge-mb N] [--repeat N] [--keep-tmp]\n"
               "                   [--baseline PATH (another vellumdock measured in the same run)]\n");
}

// Waits for an interrupt on a thread of its own, so that ending the
// children and removing the temporary folder use ordinary calls, not only
// what a signal handler may do. It keeps the children's lock: no child
// starts after it, and the run's own clean-up waits until the exit.
void watchInterrupts(bool keep) {
  std::thread([keep] {
    sigset_t set = interruptSignals();
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    gChildrenMutex.lock();
    std::fprintf(stderr, "\nstdio_bench: %s; ending the children\n", strsignal(sig));
    killChildrenLocked();
    if (keep) {
      std::fprintf(stderr, "stdio_bench: logs kept in %s\n", gTmp.c_str());
    } else {
      std::error_code ec;
      std::filesystem::remove_all(gTmp, ec);
    }
    _exit(128 + sig);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.binary = VD_BINARY;
  o.sim = VD_SIM_BINARY;
  o.floor = siblingOf(argv[0], "floor_responder");
  bool keep = false;
  int repeats = 3;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&] { return std::atoi(value().c_str()); };
    if (a == "--binary")
      o.binary = value();
    else if (a == "--sim")
      o.sim = value();
    else if (a == "--floor")
      o.floor = value();
    else if (a == "--spawns")
      o.spawns = number();
    else if (a == "--calls")
      o.calls = number();
    else if (a == "--warmup")
      o.warmup = number();
    else if (a == "--inflight")
      o.inflight = number();
    else if (a == "--inflight-calls")
      o.inflightCalls = number();
    else if (a == "--rounds")
      o.rounds = number();
    else if (a == "--large-calls")
      o.largeCalls = number();
    else if (a == "--large-rows")
      o.largeRows = number();
    else if (a == "--huge-mb")
      o.hugeMb = number();
    else if (a == "--baseline")
      o.baseline = value();
    else if (a == "--repeat")
      repeats = std::max(1, number());
    else if (a == "--keep-tmp")
      keep = true;
    else if (a == "--quick") {
      o.spawns = 5, o.calls = 200, o.warmup = 30, o.inflightCalls = 1000, o.rounds = 1, o.largeCalls = 5;
      repeats = 1;
      o.hugeMb = 20;
    } else if (a == "--only") {
      std::stringstream ss(value());
      for (std::string s; std::getline(ss, s, ',');) o.only.insert(s);
    } else {
      usage();
      return 2;
    }
  }
  if (!o.baseline.empty() && access(o.baseline.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "stdio_bench: cannot run %s\n", o.baseline.c_str());
    return 2;
  }
  for (const auto* p : {&o.binary, &o.sim, &o.floor})
    if (access(p->c_str(), X_OK) != 0) {
      std::fprintf(stderr, "stdio_bench: cannot run %s\n", p->c_str());
      return 2;
    }

  std::signal(SIGPIPE, SIG_IGN);
  sigset_t interrupts = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);  // before any thread starts
  char tmpl[] = "/tmp/stdio_bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  gTmp = tmpl;
  watchInterrupts(keep);
  gPorts = freePorts(3);
  std::string ports = std::to_string(gPorts[0]) + "," + std::to_string(gPorts[1]) + "," + std::to_string(gPorts[2]);
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.rfind("HOME=", 0) == 0 || v.rfind("VELLUMDOCK_", 0) == 0 || v.rfind("LOOM_INK_", 0) == 0) continue;
    gEnv.emplace_back(v);
  }
  gEnv.push_back("HOME=" + gTmp);
  gEnv.push_back("VELLUMDOCK_NO_UPDATE_CHECK=1");
  gEnv.push_back("VELLUMDOCK_MAX_RESPONSE_CHARS=1000000000");  // large answers whole
  gEnv.push_back("VELLUMDOCK_TEST_PORTS=" + ports);

  std::fprintf(stderr, "stdio_bench: %s against the floor %s; home %s, ports %s\n", o.binary.c_str(), o.floor.c_str(),
               gTmp.c_str(), ports.c_str());
  int rc = 0;
  try {
    auto runAll = [](const Options& o) {
      if (o.want("startup")) startupScenario(o);
      if (o.want("local") || o.want("plugin") || o.want("follower") || o.want("large")) sessionScenarios(o);
      if (o.want("huge")) hugeScenario(o);
    };
    for (int r = 0; r < repeats; ++r) {
      std::fprintf(stderr, "run %d of %d\n", r + 1, repeats);
      // With a baseline, it goes first in odd runs and second in even ones,
      // so that neither binary always meets the warmer or the busier machine.
      for (int turn = 0; turn < (o.baseline.empty() ? 1 : 2); ++turn) {
        gBaselineRun = !o.baseline.empty() && turn == r % 2;
        Options each = o;
        if (gBaselineRun) each.binary = o.baseline;
        runAll(each);
      }
      gBaselineRun = false;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stdio_bench: %s (logs in %s)\n", e.what(), gTmp.c_str());
    keep = true;
    rc = 1;
  }
  killChildren();
  printTable(repeats, !o.baseline.empty());
  if (!keep) std::filesystem::remove_all(gTmp);
  return rc;
}
