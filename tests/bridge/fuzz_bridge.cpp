// libFuzzer target: arbitrary plugin messages into the bridge's message
// reader (hello and pairing, preferences, progress reports, answers) on two
// connections without sockets, while requests are outstanding on them.
//
// Input: lines, each one message. A line starting with "2" goes to the second
// connection (the "2" removed), any other to the first. In a message, $SECRET
// stands for the pairing secret as the value of a "secret" member (elsewhere
// it stays as written: the secret itself must only ever come in there, so
// that its reaching the log is a fault, not an echo of another field), and
// $ID for the latest request written to the
// connection, so that the fuzzer reaches the paired and matched paths.
//
// Beyond "no crash, no sanitizer report" it checks what must hold for any
// input: every request completes exactly once (by the end, after Close), an
// answer completes only a request written to the connection it came on, and
// the secret never appears in a log line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/pairing.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace {

using namespace vd;
using namespace vd::bridge;

std::string gSecret;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_bridge: %s\n", what);
  std::abort();
}

class SecretWatch : public LogSink {
 public:
  void write(std::string_view line) override {
    if (!gSecret.empty() && line.find(gSecret) != std::string_view::npos) fail("the secret reached the log");
  }
};

// Writes complete at once; the last request written is remembered.
class FakeTransport : public Transport {
 public:
  void write(std::string text, std::chrono::milliseconds, Done done, Wanted wanted) override {
    if (wanted && !wanted()) {
      if (done) done(canceledError());
      return;
    }
    auto j = json::parse(text);
    if (j && j->is_object() && j->contains("requestId")) {
      std::lock_guard lk(mu);
      lastId = j->value("requestId", "");
    }
    if (done) done({});
  }
  void close(uint16_t, std::string, Done done) override {
    closed = true;
    if (done) done({});
  }
  std::string remote() const override { return "fuzz:1"; }
  std::string last() {
    std::lock_guard lk(mu);
    return lastId;
  }

  std::mutex mu;
  std::string lastId;
  bool closed = false;
};

std::string substitute(std::string_view msg, const std::string& id) {
  std::string out;
  for (size_t i = 0; i < msg.size();) {
    if (msg.substr(i, 7) == "$SECRET" && std::string_view(out).ends_with("\"secret\":\"")) {
      out += gSecret;
      i += 7;
    } else if (msg.substr(i, 3) == "$ID") {
      out += id;
      i += 3;
    } else {
      out += msg[i++];
    }
  }
  return out;
}

struct Outcome {
  int calls = 0;
  size_t sentOn = 0;  // the connection (1 or 2) the request was routed to
  bool answered = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vd-fuzz-bridge-XXXXXX";
  const char* home = ::mkdtemp(tmpl);
  if (!home) fail("no temporary home");
  fs::overrideRoots(fs::Roots{home, std::string(home) + "/.config", home, home});
  auto secret = loadOrCreatePairingSecret(*pairingSecretPath());
  if (!secret) fail("no pairing secret");
  gSecret = *secret;
  setLogSink(std::make_shared<SecretWatch>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The fuzzer can learn the secret from the comparisons it watches and write
  // it into another field (a fileId); a plugin that echoes the secret there
  // gets it logged like any file ID, which is not the bridge leaking it.
  if (!gSecret.empty() && input.find(gSecret) != std::string_view::npos) return 0;

  BridgeTimeouts t;
  t.normal = t.longer = t.hello = std::chrono::hours(1);  // no timer fires during a run
  Bridge bridge("1.9.0", "/fuzz/vellumdock", nullptr, t);
  auto registry = bridge.transports();
  std::shared_ptr<FakeTransport> transports[2];
  std::shared_ptr<ConnectionEvents> conns[2];
  auto open = [&](int i) {
    transports[i] = std::make_shared<FakeTransport>();
    conns[i] = registry->accept(transports[i]);
    if (!conns[i]) fail("accept refused on an open bridge");
  };
  open(0);
  open(1);

  std::map<int, std::shared_ptr<Outcome>> outcomes;
  int next = 0;
  auto sendOne = [&] {
    auto files = bridge.files();
    if (files.empty() || outcomes.size() >= 16) return;
    auto o = std::make_shared<Outcome>();
    outcomes[next++] = o;
    const std::string fileId = files[next % files.size()].fileId;
    std::string lastBefore[2];
    for (int i = 0; i < 2; ++i) lastBefore[i] = transports[i]->last();
    bridge.sendAsync(nullptr, fileId, next % 3 == 0 ? "apply_ops" : "get_node", Json::object(), {},
                     [o](Result<BridgeResponse> r) {
                       ++o->calls;
                       if (r) o->answered = true;
                     });
    // The fake writes at once: the request went to the transport whose last
    // request changed.
    for (int i = 0; i < 2; ++i)
      if (transports[i]->last() != lastBefore[i]) o->sentOn = static_cast<size_t>(i) + 1;
  };

  size_t lines = 0;
  for (size_t pos = 0; pos <= input.size() && lines < 64; ++lines) {
    size_t end = input.find('\n', pos);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(pos, end - pos);
    pos = end + 1;
    int target = 0;
    if (!line.empty() && line[0] == '2') {
      target = 1;
      line.remove_prefix(1);
    }
    std::string lastId;
    {
      std::lock_guard lk(transports[target]->mu);
      lastId = transports[target]->lastId;
    }
    std::string msg = substitute(line, lastId);
    // Whom the answer may complete: only requests written to this connection.
    std::map<int, bool> before;
    for (auto& [n, o] : outcomes) before[n] = o->answered;
    Status st = conns[target]->onMessage(msg);
    for (auto& [n, o] : outcomes) {
      if (o->answered && !before[n] && o->sentOn != static_cast<size_t>(target) + 1)
        fail("an answer completed another connection's request");
    }
    // What the WebSocket side does when a message is unreadable or a
    // connection is closed (refused, replaced): its reader ends. Then a new
    // plugin comes.
    for (int i = 0; i < 2; ++i) {
      bool unreadable = i == target && !st;
      if (!unreadable && !transports[i]->closed) continue;
      conns[i]->onReaderEnd(unreadable ? st.error().message() : std::string());
      open(i);
    }
    sendOne();
  }

  bridge.close();
  for (auto& [n, o] : outcomes)
    if (o->calls != 1) fail("a request did not complete exactly once");
  conns[0]->onReaderEnd("");
  conns[1]->onReaderEnd("");
  return 0;
}
