/*
 * Simulates the plugin side of the bridge. start() runs Impl's io_context on one thread. Impl::run
 * probes candidate ports with GET /ping and opens a WebSocket session on the first leader it
 * finds. The session sends the hello and the telemetry preference, then reads messages until the
 * connection ends, and run retries after retryEvery. Notices and requests are recorded under mu_
 * and signalled through cv_ so waitUntil can wake. Each request is answered by a spawned coroutine
 * that follows the matching Script and runs the op on doc_ under docMu_.
 */
#include "sim/plugin.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <deque>
#include <thread>

#include <fmt/format.h>

#include "bridge/pairing.hpp"
#include "util/net.hpp"

namespace vd::sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

void logLine(const std::string& line) { std::fprintf(stderr, "[plugin-sim] %s\n", line.c_str()); }

// Every outgoing message is the encoded JSON plus a trailing newline.
std::string line(const OrderedJson& j) { return json::encode(j) + "\n"; }

}  // namespace

// One open WebSocket and its write queue; touched only on the plugin's thread.
struct SimConn {
  explicit SimConn(asio::any_io_executor ex) : ws(ex) {}
  websocket::stream<beast::tcp_stream> ws;
  // Messages waiting to be written; while writing is true, the front entry is the write in flight.
  std::deque<std::string> out;
  bool writing = false;
  bool open = true;

  // Takes the owning shared_ptr so a started pump keeps the connection alive until its write
  // finishes; pumping starts only when idle, since a WebSocket stream allows one outstanding
  // write.
  void send(std::shared_ptr<SimConn> self, std::string text) {
    if (!open) return;
    out.push_back(std::move(text));
    if (!writing) pump(std::move(self));
  }

  static void pump(std::shared_ptr<SimConn> self) {
    if (self->out.empty() || !self->open) {
      self->writing = false;
      return;
    }
    self->writing = true;
    // The buffer points into out.front(), which stays in place until the handler pops it, and the
    // lambda's copy of self keeps the queue alive meanwhile.
    self->ws.async_write(asio::buffer(self->out.front()), [self](beast::error_code ec, size_t) {
      self->out.pop_front();
      // On a write error the rest of the queue is discarded and writing is reset, so a later send
      // starts a fresh pump.
      if (ec) {
        self->out.clear();
        self->writing = false;
        return;
      }
      pump(self);
    });
  }
};

struct Plugin::Impl {
  explicit Impl(Plugin& p) : plugin(p) {}
  Plugin& plugin;
  asio::io_context io;
  std::thread thread;
  bool stopping = false;  // plugin thread only
  // The connection that session most recently opened, or null; sendRaw, dropConnection and stop
  // reach the socket through it.
  std::shared_ptr<SimConn> current;

  void notify() { plugin.cv_.notify_all(); }

  awaitable<void> sleep(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(use_awaitable);
  }

  // A fixed port in the options limits probing to that one port.
  std::vector<int> candidatePorts() const {
    if (plugin.options_.port != 0) return {plugin.options_.port};
    return candidateLeaderPorts();
  }

  // GET /ping answering app "loom-ink" and status "ok" marks the leader.
  awaitable<bool> isLeader(int port) {
    try {
      beast::tcp_stream s(co_await asio::this_coro::executor);
      // The two-second deadline covers the connect, the write and the read together.
      s.expires_after(std::chrono::seconds(2));
      co_await s.async_connect(tcp::endpoint(asio::ip::make_address(plugin.options_.host), port), use_awaitable);
      http::request<http::empty_body> req{http::verb::get, "/ping", 11};
      req.set(http::field::host, fmt::format("{}:{}", plugin.options_.host, port));
      co_await http::async_write(s, req, use_awaitable);
      beast::flat_buffer buf;
      http::response<http::string_body> res;
      co_await http::async_read(s, buf, res, use_awaitable);
      if (res.result() != http::status::ok) co_return false;
      auto j = json::parse(res.body());
      // A parse failure, a non-object body or any other field value means not a leader; connection
      // errors and timeouts get the same answer below.
      co_return j && j->is_object() && j->value("app", "") == "loom-ink" && j->value("status", "") == "ok";
    } catch (const std::exception&) {
      co_return false;
    }
  }

  awaitable<void> run() {
    while (!stopping) {
      std::optional<int> port;
      for (int p : candidatePorts()) {
        if (co_await isLeader(p)) {
          port = p;
          break;
        }
      }
      if (port) co_await session(*port);
      // With reconnect off the loop ends after one session, but a pass that found no leader always
      // retries after retryEvery.
      if (stopping || (port && !plugin.options_.reconnect)) break;
      co_await sleep(plugin.options_.retryEvery);
    }
  }

  awaitable<void> session(int port) {
    // The connection shares the plugin's single-threaded executor, which is why SimConn needs no
    // locking.
    auto c = std::make_shared<SimConn>(co_await asio::this_coro::executor);
    try {
      co_await beast::get_lowest_layer(c->ws).async_connect(
          tcp::endpoint(asio::ip::make_address(plugin.options_.host), port), use_awaitable);
      // The tcp_stream deadline is cleared so it cannot cut the session; the WebSocket timeout
      // options govern it instead.
      beast::get_lowest_layer(c->ws).expires_never();
      beast::get_lowest_layer(c->ws).socket().set_option(tcp::no_delay(true));
      websocket::stream_base::timeout opts{};
      opts.handshake_timeout = std::chrono::seconds(10);
      opts.idle_timeout = websocket::stream_base::none();
      opts.keep_alive_pings = false;
      c->ws.set_option(opts);
      // 512ull << 20 is 512 MiB, so large test messages can be read.
      c->ws.read_message_max(512ull << 20);
      c->ws.auto_fragment(false);
      co_await c->ws.async_handshake(fmt::format("{}:{}", plugin.options_.host, port), "/ws", use_awaitable);
    } catch (const std::exception& e) {
      // A failed connect or handshake leaves connected_, opened_ and closes_ untouched.
      if (plugin.options_.verbose) logLine(std::string("connect failed: ") + e.what());
      co_return;
    }
    current = c;
    {
      std::lock_guard lk(plugin.mu_);
      plugin.connected_ = true;
      // With hello disabled the plugin is ready at once; otherwise it waits for the server_info
      // that onMessage handles.
      plugin.ready_ = !plugin.options_.hello;
      ++plugin.opened_;
    }
    notify();
    if (plugin.options_.verbose) logLine(fmt::format("connected to port {}", port));
    if (plugin.options_.hello) c->send(c, helloText());
    if (plugin.options_.telemetry) c->send(c, prefText(*plugin.options_.telemetry));

    beast::flat_buffer buf;
    CloseEvent ended;
    for (;;) {
      try {
        co_await c->ws.async_read(buf, use_awaitable);
      } catch (const boost::system::system_error& e) {
        // A close frame yields its code and reason; any other failure, such as dropConnection,
        // leaves code 0 and stores the error text.
        if (e.code() == websocket::error::closed) {
          ended.code = c->ws.reason().code;
          ended.reason = std::string(c->ws.reason().reason.c_str());
        } else {
          ended.reason = e.code().message();
        }
        break;
      }
      std::string text = beast::buffers_to_string(buf.data());
      buf.consume(buf.size());
      // Requests are answered by a spawned coroutine, so reading continues while answers are
      // delayed.
      onMessage(c, text);
    }
    // Makes later sends on this connection do nothing, including answers still pending.
    c->open = false;
    // Cleared only if it still names this connection.
    if (current == c) current.reset();
    {
      std::lock_guard lk(plugin.mu_);
      plugin.connected_ = false;
      plugin.ready_ = false;
      plugin.closes_.push_back(ended);
    }
    notify();
    if (plugin.options_.verbose) logLine(fmt::format("connection ended: {} {}", ended.code, ended.reason));
  }

  std::string helloText() {
    // Holds mu_ because setIdentity may change these fields from another thread.
    std::lock_guard lk(plugin.mu_);
    OrderedJson j;
    j["type"] = "hello";
    j["fileId"] = plugin.options_.fileId;
    j["fileName"] = plugin.options_.fileName;
    j["version"] = plugin.options_.version;
    // An empty secret, whether configured or unavailable, leaves the field out.
    if (auto secret = pairingSecret(); !secret.empty()) j["secret"] = secret;
    return line(j);
  }

  // What the hello carries as "secret": the one given in the options, else
  // the user's, from the same file the leader reads (made when missing).
  std::string pairingSecret() {
    if (plugin.options_.secret) return *plugin.options_.secret;
    auto file = bridge::pairingSecretPath();
    auto secret = file ? bridge::loadOrCreatePairingSecret(*file) : Result<std::string>(file.error());
    if (!secret) {
      logLine("no pairing secret: " + secret.error().message());
      return {};
    }
    return *secret;
  }

  static std::string prefText(bool on) {
    OrderedJson j;
    j["type"] = "telemetry_pref";
    j["on"] = on;
    return line(j);
  }

  void onMessage(const std::shared_ptr<SimConn>& c, const std::string& text) {
    if (plugin.options_.verbose) logLine("← " + text.substr(0, 300));
    auto parsed = json::parse(text);
    // Non-JSON and non-object messages are ignored and not recorded.
    if (!parsed || !parsed->is_object()) return;
    const Json& j = *parsed;
    std::string type = j.value("type", "");
    if (type == "server_info" || type == "diagnostics_changed" || type == "telemetry") {
      {
        std::lock_guard lk(plugin.mu_);
        plugin.notices_.push_back(j);
        if (type == "server_info") plugin.ready_ = true;
      }
      notify();
      return;
    }
    bridge::BridgeRequest req;
    req.type = type;
    req.requestId = j.value("requestId", "");
    // A message without requestId is neither recorded nor answered.
    if (req.requestId.empty()) return;
    if (auto it = j.find("nodeIds"); it != j.end() && it->is_array())
      for (const auto& id : *it)
        if (id.is_string()) req.nodeIds.push_back(id.get<std::string>());
    if (auto it = j.find("params"); it != j.end() && it->is_object()) req.params = *it;
    Script script;
    {
      std::lock_guard lk(plugin.mu_);
      plugin.requests_.push_back(req);
      // An exact-type script wins over "*"; with neither, the default Script runs the op at once.
      // Copying under the lock keeps later setScript calls from affecting this request.
      if (auto s = plugin.scripts_.find(type); s != plugin.scripts_.end()) script = s->second;
      else if (auto all = plugin.scripts_.find("*"); all != plugin.scripts_.end()) script = all->second;
    }
    notify();
    asio::co_spawn(io, answer(c, std::move(req), script), asio::detached);
  }

  awaitable<void> answer(std::shared_ptr<SimConn> c, bridge::BridgeRequest req, Script script) {
    // A silent script leaves the request recorded but sends nothing back.
    if (script.silent) co_return;
    auto remaining = script.delay;
    int pct = 0;
    while (remaining.count() > 0) {
      // The delay is slept in slices of progressEvery; e.g. delay 250 ms with progressEvery 100 ms
      // sleeps 100, 100, 50 and reports 10 and 20, none after the last slice.
      auto step = script.progressEvery.count() > 0 ? std::min(script.progressEvery, remaining) : remaining;
      co_await sleep(step);
      remaining -= step;
      if (script.progressEvery.count() > 0 && remaining.count() > 0) {
        pct = std::min(pct + 10, 99);
        OrderedJson p;
        p["type"] = req.type;
        p["requestId"] = req.requestId;
        p["progress"] = pct == 0 ? 1 : pct;
        p["message"] = "working";
        c->send(c, line(p));
      }
    }
    OrderedJson out;
    out["type"] = req.type;
    out["requestId"] = req.requestId;
    if (!script.error.empty()) {
      out["error"] = script.error;
    } else {
      // Runs under docMu_, the lock withDocument also takes.
      Result<Json> r = [&] {
        std::lock_guard lk(plugin.docMu_);
        return plugin.ops_.run(plugin.doc_, req);
      }();
      if (r) out["data"] = json::toOrdered(*r);
      else out["error"] = r.error().message();
    }
    // If the connection has closed meanwhile, send drops the answer.
    c->send(c, line(out));
  }
};

Plugin::Plugin(PluginOptions options, OpRegistry ops, Document doc)
    : options_(std::move(options)), ops_(std::move(ops)), doc_(std::move(doc)) {}

Plugin::~Plugin() { stop(); }

void Plugin::start() {
  if (impl_) return;
  impl_ = std::make_unique<Impl>(*this);
  // run is spawned before the thread starts, so io.run has work and does not return at once.
  asio::co_spawn(impl_->io, impl_->run(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

void Plugin::stop() {
  if (!impl_) return;
  // Posted because stopping and current belong to the plugin thread; closing the socket ends the
  // pending read, and io.stop makes run return even with timers pending.
  asio::post(impl_->io, [this] {
    impl_->stopping = true;
    if (impl_->current) {
      beast::error_code ec;
      beast::get_lowest_layer(impl_->current->ws).socket().close(ec);
    }
    impl_->io.stop();
  });
  impl_->thread.join();
  impl_.reset();
  std::lock_guard lk(mu_);
  // Cleared here because the stopped session may never reach its own cleanup.
  connected_ = false;
  ready_ = false;
}

bool Plugin::waitReady(std::chrono::milliseconds timeout) {
  return waitUntil([](const Plugin& p) { return p.ready(); }, timeout);
}

bool Plugin::ready() const {
  std::lock_guard lk(mu_);
  return ready_ && connected_;
}

bool Plugin::connected() const {
  std::lock_guard lk(mu_);
  return connected_;
}

int Plugin::connectionsOpened() const {
  std::lock_guard lk(mu_);
  return opened_;
}

void Plugin::setScript(const std::string& type, Script script) {
  std::lock_guard lk(mu_);
  scripts_[type] = std::move(script);
}

void Plugin::clearScripts() {
  std::lock_guard lk(mu_);
  scripts_.clear();
}

void Plugin::setIdentity(std::string fileId, std::string fileName, std::string version) {
  std::lock_guard lk(mu_);
  options_.fileId = std::move(fileId);
  options_.fileName = std::move(fileName);
  options_.version = std::move(version);
}

bool Plugin::sendRaw(std::string text) {
  // true means the text was posted, not written; if the connection ends first it is dropped on the
  // plugin thread.
  if (!impl_ || !connected()) return false;
  asio::post(impl_->io, [this, text = std::move(text)]() mutable {
    if (impl_->current) impl_->current->send(impl_->current, std::move(text));
  });
  return true;
}

// Built on the calling thread from the current options, so a prior setIdentity shows in it.
bool Plugin::sendHello() { return impl_ && sendRaw(impl_->helloText()); }

bool Plugin::sendTelemetryPref(bool on) { return sendRaw(Impl::prefText(on)); }

bool Plugin::sendProgress(const std::string& requestId, int progress, const std::string& message) {
  OrderedJson j;
  j["type"] = "progress";
  j["requestId"] = requestId;
  j["progress"] = progress;
  j["message"] = message;
  return sendRaw(line(j));
}

// No close frame is sent, so the session records code 0 and run reconnects if allowed.
void Plugin::dropConnection() {
  if (!impl_) return;
  asio::post(impl_->io, [this] {
    if (!impl_->current) return;
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(impl_->current->ws).socket();
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
  });
}

std::vector<Json> Plugin::notices() const {
  std::lock_guard lk(mu_);
  return notices_;
}

std::vector<Json> Plugin::notices(const std::string& type) const {
  std::lock_guard lk(mu_);
  std::vector<Json> out;
  for (const auto& n : notices_)
    if (n.value("type", "") == type) out.push_back(n);
  return out;
}

std::vector<bridge::BridgeRequest> Plugin::requests() const {
  std::lock_guard lk(mu_);
  return requests_;
}

std::vector<CloseEvent> Plugin::closes() const {
  std::lock_guard lk(mu_);
  return closes_;
}

bool Plugin::waitUntil(const std::function<bool(const Plugin&)>& pred, std::chrono::milliseconds timeout) {
  // pred uses the locking accessors, so it runs without mu_; the short wait
  // covers a notification that lands between the check and the wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // pred runs before the deadline check, so it is evaluated at least once even with a zero
    // timeout.
    if (pred(*this)) return true;
    std::unique_lock lk(mu_);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Waits of at most 20 ms bound how long a missed notification can delay the next check.
    cv_.wait_for(lk, std::chrono::milliseconds(20));
  }
}

}  // namespace vd::sim
