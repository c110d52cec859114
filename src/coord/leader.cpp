// The leader's HTTP service on Boost.Beast. Each connection runs as a
// coroutine on its own strand of a small io_context pool; /rpc waits for the
// plugin without holding a thread: the bridge's completion is posted back to
// the connection's strand.
#include "coord/leader.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "bridge/bridge.hpp"
#include "bridge/origin.hpp"
#include "bridge/upgrade.hpp"
#include "coord/address.hpp"
#include "coord/rpc_messages.hpp"
#include "telemetry/recorder.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/net.hpp"
#include "util/offload.hpp"
#include "util/text.hpp"
#include "validate/validate.hpp"

namespace vd::coord {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using boost::system::error_code;

namespace {

constexpr size_t kTelemetryBodyLimit = 1 << 20;  // 1 MiB
// Forwarded tool calls may carry as much as a plugin message.
constexpr size_t kRpcBodyLimit = size_t(100) << 20;
constexpr size_t kOtherBodyLimit = 1 << 20;
constexpr size_t kHeaderLimit = 64 << 10;
constexpr int kThreads = 1;  // see "Threads of a leader" below
// After a refused oversized body: how long unread input is drained so the
// client sees the answer instead of a reset connection.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = size_t(16) << 20;
// The most bytes read while waiting for a request to begin.
constexpr size_t kFirstRead = 4096;
constexpr size_t kMaxConnectionsCeiling = 512;
constexpr size_t kMaxConnectionsFloor = 16;

const auto kTuple = asio::as_tuple(asio::use_awaitable);

std::string endpointText(const tcp::endpoint& ep) {
  return joinHostPort(ep.address().to_string(), ep.port());
}

std::string targetPath(beast::string_view target) {
  auto q = target.find('?');
  return std::string(q == beast::string_view::npos ? target : target.substr(0, q));
}

Response baseResponse(const Request& req, http::status status) {
  Response res{status, req.version()};
  res.set(http::field::server, "vellumdock");
  return res;
}

// A plain refusal: the message and a newline.
Response textResponse(const Request& req, http::status status, const std::string& message) {
  Response res = baseResponse(req, status);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body() = message + "\n";
  res.prepare_payload();
  return res;
}

// A JSON answer: compact, HTML-safe, newline-terminated.
template <class J>
Response jsonResponse(const Request& req, http::status status, const J& body, const char* failureLog) {
  Response res = baseResponse(req, status);
  res.set(http::field::content_type, "application/json");
  auto text = json::tryEncode(body, json::Escape::HtmlSafe);
  if (text) res.body() = *text + "\n";
  else logs::leader().logf("{}: {}", failureLog, text.error().message());
  res.prepare_payload();
  return res;
}

// sendJSON: the RPCResponse {data, error} with the given status.
Response sendJSON(const Request& req, http::status status, std::optional<Json> data, std::string error) {
  Response res = baseResponse(req, status);
  res.set(http::field::content_type, "application/json");
  res.body() = encodeRPCResponse(RPCResponse{std::move(data), std::move(error)});
  res.prepare_payload();
  return res;
}

// Runs fn() on the offload pool and resumes on the caller's executor with
// its result: decoding or encoding a large message there keeps this
// connection's I/O thread free for every other connection (/ping above all).
template <class T, class Fn>
asio::awaitable<T> offloaded(Fn fn) {
  struct State {
    explicit State(const asio::any_io_executor& ex) : done(ex) {
      done.expires_at(asio::steady_timer::time_point::max());
    }
    asio::steady_timer done;
    std::optional<T> value;
  };
  auto ex = co_await asio::this_coro::executor;
  auto state = std::make_shared<State>(ex);
  offload::run([state, ex, fn = std::move(fn)]() mutable {
    auto value = fn();
    asio::post(ex, [state, value = std::move(value)]() mutable {
      state->value.emplace(std::move(value));
      state->done.cancel();
    });
  });
  while (!state->value) co_await state->done.async_wait(kTuple);
  co_return std::move(*state->value);
}

// The refusal of a request a browser could have sent, or nullopt to go on.
std::optional<Response> browserRequest(const Request& req) {
  if (!req[http::field::origin].empty()) return textResponse(req, http::status::forbidden, "forbidden");
  std::string ct(req[http::field::content_type]);
  auto semi = ct.find(';');
  std::string media = text::toLower(text::trim(ct.substr(0, semi)));
  if (media != "application/json")
    return textResponse(req, http::status::unsupported_media_type, "content type must be application/json");
  return std::nullopt;
}

// The plugin's UI runs in a frame of its own origin (Figma's plugin frames
// send "null"). For it to read /ping and /files, their answers name that
// origin as allowed; only the origins that may open the plugin WebSocket are
// named, since they can read the same through it anyway.
Response allowPluginOrigin(const Request& req, Response res) {
  auto origin = req[http::field::origin];
  if (!origin.empty() && bridge::isAllowedOrigin(std::string_view(origin.data(), origin.size()), true)) {
    res.set(http::field::access_control_allow_origin, origin);
    res.set(http::field::vary, "Origin");
  }
  return res;
}

// Half the open-file limit leaves room for the plugins' connections, the
// follower client and files.
size_t defaultMaxConnections() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kMaxConnectionsCeiling;
  return std::clamp<size_t>(static_cast<size_t>(rl.rlim_cur) / 2, kMaxConnectionsFloor, kMaxConnectionsCeiling);
}

bool transientAcceptError(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec.value() == ENFILE;
}

}  // namespace

// One accepted connection until it is closed or handed to the bridge.
struct Conn : std::enable_shared_from_this<Conn> {
  Conn(tcp::socket s, uint64_t id) : socket(std::move(s)), id(id), deadline(socket.get_executor()) {
    markIdle();
  }
  tcp::socket socket;
  beast::flat_buffer buffer;
  uint64_t id;
  // Closes the socket when it expires; the strand's own, like the fields
  // below it.
  asio::steady_timer deadline;
  uint64_t deadlineArmed = 0;
  // Read from other strands (Stop, the accept loop choosing whom to close).
  std::atomic<bool> inRequest{false};
  std::atomic<int64_t> idleSince{0};  // steady clock, when the last request ended
  // The answer being written is a streamed /rpc answer whose header and
  // progress lines are out; the strand's own.
  bool streaming = false;

  void markIdle() { idleSince.store(SteadyClock::now().time_since_epoch().count()); }

  // Ends the connection: every pending operation on it fails.
  void shut() {
    error_code ec;
    socket.cancel(ec);
    socket.close(ec);
  }
  // Whatever the connection waits for must happen within `d`.
  void arm(std::chrono::milliseconds d) {
    uint64_t armed = ++deadlineArmed;
    deadline.expires_after(d);
    deadline.async_wait([self = shared_from_this(), armed](error_code ec) {
      // A re-armed or disarmed deadline may still deliver its old expiry.
      if (!ec && self->deadlineArmed == armed) self->shut();
    });
  }
  void disarm() {
    ++deadlineArmed;
    deadline.cancel();
  }
};

// Threads of a leader, and where a tool call changes thread:
// - the stdio reader (mcp::Server) reads and decodes the client's messages and
//   answers everything but tools/call itself (tools/list from its kept
//   encoding). A relayed tool whose answer is only passed on (most reading
//   tools) starts on the reader: it hands its request to the bridge and
//   returns, holding no thread while the plugin works;
// - up to VELLUMDOCK_CONCURRENCY MCP workers run every other tool call, which
//   may block; the reader hands each such call to one (the hop that lets
//   calls overlap), and the worker writes its own answer to standard output;
// - one I/O thread runs this io_context: the HTTP service and every plugin
//   WebSocket, each connection on its own strand. A request to a plugin is
//   posted to the connection's strand (Beast streams are not thread-safe);
//   the answer is decoded on the I/O thread, which completes the waiting
//   call: a worker's wait, an /rpc answer, or a relayed call, whose small
//   answer it writes to standard output at once when that cannot wait
//   (larger ones go to a worker). One thread, because a second one only
//   bought wake-ups: every request changed thread twice more and met the
//   other thread's locks. Nothing here blocks on a plugin or writes under a
//   lock;
// - two offload threads decode and encode messages of 256 KiB and more, so
//   the I/O thread keeps answering /ping;
// - one timer thread (util/timer) ends time-outs and deadlines; it sleeps until
//   its earliest timer, so arming and cancelling a request's time-out wakes it
//   only when the new one is due sooner;
// - one log writer writes standard error in batches; the first line of a
//   batch wakes it, the lines after it only queue.
// One run of the HTTP service, from Start to Stop.
struct Service {
  std::mutex mu;
  std::condition_variable cv;
  int active = 0;  // requests in progress
  bool stopping = false;
  uint64_t nextConn = 0;
  std::map<uint64_t, std::weak_ptr<Conn>> conns;
  int threadsRunning = 0;
  size_t maxConns = kMaxConnectionsCeiling;

  asio::io_context ioc{kThreads};
  asio::strand<asio::io_context::executor_type> acceptStrand = asio::make_strand(ioc);
  tcp::acceptor acceptor{acceptStrand};
  std::vector<std::thread> threads;

  // Registers a new connection. At the limit the connection idle the
  // longest (waiting for a request, or still sending its header) makes room
  // and is returned in `evicted`; when every connection is in a request the
  // new one is refused (nullptr).
  std::shared_ptr<Conn> admit(tcp::socket s, std::shared_ptr<Conn>& evicted) {
    std::lock_guard lk(mu);
    if (conns.size() >= maxConns) {
      auto oldest = conns.end();
      int64_t oldestSince = 0;
      for (auto it = conns.begin(); it != conns.end();) {
        auto c = it->second.lock();
        if (!c) {
          it = conns.erase(it);
          continue;
        }
        if (!c->inRequest.load()) {
          int64_t since = c->idleSince.load();
          if (oldest == conns.end() || since < oldestSince) {
            oldest = it;
            oldestSince = since;
          }
        }
        ++it;
      }
      if (conns.size() >= maxConns) {
        if (oldest == conns.end()) return nullptr;
        evicted = oldest->second.lock();
        conns.erase(oldest);
      }
    }
    auto c = std::make_shared<Conn>(std::move(s), ++nextConn);
    conns[c->id] = c;
    return c;
  }
  void untrack(const Conn& c) {
    std::lock_guard lk(mu);
    conns.erase(c.id);
  }
  // False once stopping: the connection is then closed without an answer.
  bool beginRequest(Conn& c) {
    std::lock_guard lk(mu);
    if (stopping) return false;
    ++active;
    c.inRequest = true;
    return true;
  }
  void endRequest(Conn& c) {
    {
      std::lock_guard lk(mu);
      --active;
      c.markIdle();
      c.inRequest = false;
    }
    cv.notify_all();
  }
  bool isStopping() {
    std::lock_guard lk(mu);
    return stopping;
  }
};

struct RpcWait;

struct Leader::Impl {
  std::string ip;
  int port;
  std::string version;
  std::string path;
  LeaderLimits limits;
  std::shared_ptr<telemetry::Recorder> recorder;
  // Declared before the bridge so that it is destroyed after it: the bridge's
  // connections live on the service's io_context.
  std::unique_ptr<Service> service;
  bool running = false;
  std::shared_ptr<bridge::Bridge> bridge;

  asio::awaitable<void> acceptLoop(Service* svc);
  asio::awaitable<void> session(Service* svc, std::shared_ptr<Conn> conn);
  asio::awaitable<Response> handle(Service* svc, std::shared_ptr<Conn> conn, Request& req,
                                   const std::string& path, bool bodyTooLong);
  asio::awaitable<Response> handleRPC(std::shared_ptr<Conn> conn, Request& req, bool bodyTooLong);
  asio::awaitable<void> writeProgress(std::shared_ptr<Conn> conn, const Request& req, RpcWait& wait);
  asio::awaitable<error_code> finishStream(std::shared_ptr<Conn> conn, Response& res);
  Response handlePing(const Request& req);
  Response handleFiles(const Request& req);
  Response handleTelemetry(const Request& req, bool bodyTooLong);
};

namespace {

// Drains what the client still sends after a refused oversized body, for a
// bounded time and amount, so that closing does not reset the connection
// before the client has read the answer.
asio::awaitable<void> lingerClose(std::shared_ptr<Conn> conn) {
  error_code ec;
  conn->socket.shutdown(tcp::socket::shutdown_send, ec);
  asio::steady_timer timer(conn->socket.get_executor(), kLingerTime);
  timer.async_wait([conn](error_code e) {
    if (!e) conn->socket.cancel();
  });
  std::array<char, 64 * 1024> scratch;
  size_t drained = 0;
  while (drained < kLingerBytes) {
    auto [rec, n] = co_await conn->socket.async_read_some(asio::buffer(scratch), kTuple);
    if (rec) break;
    drained += n;
  }
  timer.cancel();
  conn->socket.close(ec);
}

}  // namespace

// Closes the tracked connections: only those between requests, or all.
static void closeConnections(Service* svc, bool evenInRequest) {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lk(svc->mu);
    for (auto& [id, weak] : svc->conns)
      if (auto c = weak.lock()) conns.push_back(c);
  }
  for (auto& c : conns) {
    asio::post(c->socket.get_executor(), [c, evenInRequest] {
      if (evenInRequest || !c->inRequest) c->shut();
    });
  }
}

asio::awaitable<void> Leader::Impl::acceptLoop(Service* svc) {
  for (;;) {
    auto [ec, socket] = co_await svc->acceptor.async_accept(asio::make_strand(svc->ioc), kTuple);
    if (ec) {
      if (ec == asio::error::operation_aborted || svc->isStopping()) co_return;
      if (transientAcceptError(ec)) {
        asio::steady_timer pause(svc->acceptStrand, std::chrono::milliseconds(50));
        co_await pause.async_wait(kTuple);
        continue;
      }
      logs::leader().logf("serve error: {}", text::lowerFirst(ec.message()));
      co_return;
    }
    std::shared_ptr<Conn> evicted;
    auto conn = svc->admit(std::move(socket), evicted);
    if (evicted) asio::post(evicted->socket.get_executor(), [evicted] { evicted->shut(); });
    // Every connection is in a request: the newcomer is turned away (the
    // socket closes as it goes out of scope in admit).
    if (!conn) continue;
    asio::co_spawn(conn->socket.get_executor(), session(svc, conn), asio::detached);
  }
}

asio::awaitable<void> Leader::Impl::session(Service* svc, std::shared_ptr<Conn> conn) {
  for (;;) {
    // Idle until the next request begins; then its header has a deadline of
    // its own, so a client trickling bytes is closed as surely as a silent one.
    if (conn->buffer.size() == 0) {
      conn->arm(limits.idle);
      auto [iec, in] = co_await conn->socket.async_read_some(conn->buffer.prepare(kFirstRead), kTuple);
      if (iec) break;
      conn->buffer.commit(in);
    }
    conn->arm(limits.header);
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    // The limit depends on the path: checked once the header is in.
    parser.body_limit(boost::none);
    auto [hec, hn] = co_await http::async_read_header(conn->socket, conn->buffer, parser, kTuple);
    if (hec) break;
    if (!svc->beginRequest(*conn)) break;
    struct EndRequest {
      Service* svc;
      Conn* conn;
      bool ended = false;
      void end() {
        if (!ended) svc->endRequest(*conn);
        ended = true;
      }
      ~EndRequest() { end(); }
    } guard{svc, conn.get()};

    std::string path = targetPath(parser.get().target());
    // Only requests that name this service by a local address are served: a
    // web page whose own name was rebound to 127.0.0.1 sends that name.
    auto host = parser.get()[http::field::host];
    bool hostAllowed = isServiceHost(std::string_view(host.data(), host.size()), ip, port);
    size_t limit = path == "/rpc" ? kRpcBodyLimit : path == "/telemetry" ? kTelemetryBodyLimit : kOtherBodyLimit;
    parser.body_limit(limit);
    auto announced = parser.content_length();
    bool bodyTooLong = announced && *announced > limit;
    // A refused request's body is not read; the connection then closes.
    bool closeAfter = bodyTooLong || !hostAllowed;
    if (!closeAfter) {
      conn->arm(limits.body);
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        Response cont{http::status::continue_, parser.get().version()};
        auto [cec, cn] = co_await http::async_write(conn->socket, cont, kTuple);
        if (cec) break;
      }
      auto [bec, bn] = co_await http::async_read(conn->socket, conn->buffer, parser, kTuple);
      if (bec == http::error::body_limit) bodyTooLong = closeAfter = true;
      else if (bec) break;
    }

    conn->disarm();

    if (path == "/ws" && !closeAfter) {
      // The connection now belongs to the bridge and is not waited for.
      guard.end();
      svc->untrack(*conn);
      bridge::handleUpgrade(*bridge, std::move(conn->socket), parser.release(), std::move(conn->buffer));
      co_return;
    }

    Request& req = parser.get();
    // (No co_await inside a conditional expression: GCC mishandles its
    // temporaries in coroutines.)
    Response res;
    if (hostAllowed) res = co_await handle(svc, conn, req, path, bodyTooLong);
    else res = textResponse(req, http::status::forbidden, "forbidden");
    bool keepAlive = req.keep_alive() && !closeAfter && !svc->isStopping();
    res.keep_alive(keepAlive);
    conn->arm(limits.write);
    error_code wec;
    if (conn->streaming) {
      wec = co_await finishStream(conn, res);
    } else {
      auto [ec, wn] = co_await http::async_write(conn->socket, res, kTuple);
      wec = ec;
    }
    conn->disarm();
    guard.end();
    if (wec) break;
    if (closeAfter) {
      co_await lingerClose(conn);
      break;
    }
    if (!keepAlive) break;
  }
  conn->disarm();
  error_code ec;
  conn->socket.shutdown(tcp::socket::shutdown_both, ec);
  conn->socket.close(ec);
  svc->untrack(*conn);
}

asio::awaitable<Response> Leader::Impl::handle(Service* svc, std::shared_ptr<Conn> conn, Request& req,
                                               const std::string& path, bool bodyTooLong) {
  if (path == "/rpc") co_return co_await handleRPC(conn, req, bodyTooLong);
  if (path == "/telemetry") co_return handleTelemetry(req, bodyTooLong);
  if (bodyTooLong) co_return textResponse(req, http::status::payload_too_large, "request body too large");
  if (path == "/ping") co_return handlePing(req);
  if (path == "/files") co_return handleFiles(req);
  co_return textResponse(req, http::status::not_found, "404 page not found");
}

Response Leader::Impl::handlePing(const Request& req) {
  if (req.method() != http::verb::get) return textResponse(req, http::status::method_not_allowed, "method not allowed");
  OrderedJson body = OrderedJson::object();
  body["app"] = "loom-ink";
  body["path"] = path;
  body["status"] = "ok";
  body["version"] = version;
  return allowPluginOrigin(req, jsonResponse(req, http::status::ok, body, "encode ping response error"));
}

Response Leader::Impl::handleFiles(const Request& req) {
  if (req.method() != http::verb::get) return textResponse(req, http::status::method_not_allowed, "method not allowed");
  return allowPluginOrigin(req, jsonResponse(req, http::status::ok, toJson(bridge->files()), "encode files response error"));
}

Response Leader::Impl::handleTelemetry(const Request& req, bool bodyTooLong) {
  if (req.method() != http::verb::post) return textResponse(req, http::status::method_not_allowed, "method not allowed");
  if (auto refused = browserRequest(req)) return *refused;
  if (bodyTooLong) return textResponse(req, http::status::bad_request, "invalid JSON");
  auto parsed = json::parse(req.body());
  if (!parsed) return textResponse(req, http::status::bad_request, "invalid JSON");
  auto batch = telemetry::batchFromJson(*parsed);
  if (!batch) return textResponse(req, http::status::bad_request, "invalid JSON");
  recorder->merge(*batch);
  Response res = baseResponse(req, http::status::no_content);
  res.prepare_payload();
  return res;
}

// One /rpc call waiting for the bridge, on the connection's strand.
struct RpcWait {
  explicit RpcWait(const asio::any_io_executor& ex) : answered(ex), watchEnded(ex) {
    answered.expires_at(asio::steady_timer::time_point::max());
    watchEnded.expires_at(asio::steady_timer::time_point::max());
  }
  asio::steady_timer answered;    // cancelled when the bridge completes
  asio::steady_timer watchEnded;  // cancelled when the peer watch ends
  std::optional<Result<bridge::BridgeResponse>> result;
  bool watching = false;
  // A follower that asked for progress: the newest report not yet written
  // (reports that pile up while one is written merge into it), and whether
  // writing one failed.
  std::optional<RPCProgress> progress;
  bool progressBroken = false;
};

namespace {

// Hands the plugin's progress reports for a follower's call to the
// connection's strand, which writes them out between waits. Every report
// goes on, even one that does not advance: it still tells the follower
// that the call is alive (its own sink drops it for the client).
class RpcProgressSink : public ProgressSink {
 public:
  RpcProgressSink(asio::any_io_executor ex, std::shared_ptr<RpcWait> wait) : ex_(std::move(ex)), wait_(std::move(wait)) {}

  void report(double percent, std::string_view message) override {
    {
      std::lock_guard lk(mu_);
      if (!any_ || percent > last_) last_ = percent;
      any_ = true;
    }
    asio::post(ex_, [wait = wait_, p = RPCProgress{percent, std::string(message)}]() mutable {
      if (wait->result) return;  // answered: no more progress
      wait->progress = std::move(p);
      wait->answered.cancel();
    });
  }
  double reported() const override {
    std::lock_guard lk(mu_);
    return any_ ? last_ : 0;
  }

 private:
  asio::any_io_executor ex_;
  std::shared_ptr<RpcWait> wait_;
  mutable std::mutex mu_;
  bool any_ = false;
  double last_ = 0;
};

bool wantsProgressStream(const Request& req) {
  return req.version() == 11 && beast::iequals(req[kProgressStreamHeader], kProgressStreamValue);
}

}  // namespace

// The first report sends the header of a chunked answer; each report is one
// line of it. A follower that went away ends the call.
asio::awaitable<void> Leader::Impl::writeProgress(std::shared_ptr<Conn> conn, const Request& req, RpcWait& wait) {
  RPCProgress p = std::move(*wait.progress);
  wait.progress.reset();
  if (wait.progressBroken) co_return;
  conn->arm(limits.write);
  if (!conn->streaming) {
    http::response<http::empty_body> head{http::status::ok, req.version()};
    head.set(http::field::server, "vellumdock");
    head.set(http::field::content_type, "application/x-ndjson");  // JSON lines
    head.set(kProgressStreamHeader, kProgressStreamValue);
    head.keep_alive(req.keep_alive());
    head.chunked(true);
    http::response_serializer<http::empty_body> sr{head};
    auto [hec, hn] = co_await http::async_write_header(conn->socket, sr, kTuple);
    conn->streaming = true;
    if (hec) {
      wait.progressBroken = true;
      conn->disarm();
      co_return;
    }
  }
  std::string line = encodeRPCProgress(p);
  auto [wec, wn] = co_await asio::async_write(conn->socket, http::make_chunk(asio::buffer(line)), kTuple);
  if (wec) wait.progressBroken = true;
  conn->disarm();
}

// The answer of a streamed /rpc call: its last line, then the chunked
// body's end.
asio::awaitable<error_code> Leader::Impl::finishStream(std::shared_ptr<Conn> conn, Response& res) {
  conn->streaming = false;
  auto [ec, n] = co_await asio::async_write(conn->socket, http::make_chunk(asio::buffer(res.body())), kTuple);
  if (ec) co_return ec;
  auto [lec, ln] = co_await asio::async_write(conn->socket, http::make_chunk_last(), kTuple);
  co_return lec;
}

asio::awaitable<Response> Leader::Impl::handleRPC(std::shared_ptr<Conn> conn, Request& req, bool bodyTooLong) {
  if (req.method() != http::verb::post) co_return textResponse(req, http::status::method_not_allowed, "method not allowed");
  if (auto refused = browserRequest(req)) co_return *refused;
  if (bodyTooLong) co_return sendJSON(req, http::status::bad_request, std::nullopt, "failed to read body");

  error_code aec;
  auto peer = conn->socket.remote_endpoint(aec);
  std::string from = aec ? std::string("unknown") : endpointText(peer);
  // The request context ends when the follower goes away, which ends the
  // bridge's wait.
  // Named variables rather than a structured binding: lambdas capture them.
  auto cancelable = Context::withCancel(Context::background());
  ContextPtr reqCtx = cancelable.first;
  CancelFn cancel = cancelable.second;
  auto ex = co_await asio::this_coro::executor;
  auto wait = std::make_shared<RpcWait>(ex);
  if (wantsProgressStream(req)) reqCtx = Context::withProgress(reqCtx, std::make_shared<RpcProgressSink>(ex, wait));

  // Decoding, checking and handing the call to the bridge (which encodes it
  // for the plugin). The body is released as soon as it is decoded.
  enum class Outcome { Sent, Undecodable, Invalid };
  struct Prepared {
    Outcome outcome;
    std::string tool;
    std::string invalid;
  };
  const bool large = req.body().size() >= offload::kMinBytes;
  auto prepare = [this, body = std::move(req.body()), from, reqCtx, wait, ex]() mutable -> Prepared {
    auto decoded = decodeRPCRequest(body);
    std::string().swap(body);
    if (!decoded) return {Outcome::Undecodable, {}, {}};
    RPCRequest& call = *decoded;
    logs::leader().logf("rpc {} nodeIDs={} from {}", call.tool, text::clip(text::list(call.nodeIds), kMaxLogArgument),
                        from);
    std::string invalid = validate::validateRPC(call.tool, call.nodeIds, call.params);
    if (!invalid.empty()) {
      logs::leader().logf("rpc {} validation error: {}", call.tool, invalid);
      return {Outcome::Invalid, call.tool, std::move(invalid)};
    }
    bridge->sendAsync(reqCtx, call.fileId, call.tool, std::move(call.params), call.nodeIds,
                      [wait, ex](Result<bridge::BridgeResponse> r) {
                        asio::post(ex, [wait, r = std::move(r)]() mutable {
                          wait->result = std::move(r);
                          wait->answered.cancel();
                        });
                      },
                      bridge::DataForm::HtmlSafeText);
    return {Outcome::Sent, call.tool, {}};
  };
  // Closures and results are named, never temporaries of a co_await
  // expression: g++ 12 may destroy such temporaries twice.
  std::optional<Prepared> ready;
  if (large) {
    Prepared done = co_await offloaded<Prepared>(std::move(prepare));
    ready.emplace(std::move(done));
  } else {
    ready.emplace(prepare());
  }
  Prepared& prepared = *ready;
  if (prepared.outcome == Outcome::Undecodable) {
    cancel();
    co_return sendJSON(req, http::status::bad_request, std::nullopt, "invalid JSON");
  }
  if (prepared.outcome == Outcome::Invalid) {
    cancel();
    co_return sendJSON(req, http::status::bad_request, std::nullopt, prepared.invalid);
  }
  const std::string& tool = prepared.tool;
  // Watch the peer with a one-byte read unless the client already sent more
  // (a pipelined request, which proves it is still there).
  if (!wait->result && conn->buffer.size() == 0) {
    wait->watching = true;
    conn->socket.async_read_some(conn->buffer.prepare(1), [conn, wait, cancel](error_code ec, size_t n) {
      if (n > 0) conn->buffer.commit(n);
      else if (ec != asio::error::operation_aborted && !wait->result) cancel();
      wait->watching = false;
      wait->watchEnded.cancel();
    });
  }
  while (!wait->result) {
    if (wait->progress) {
      co_await writeProgress(conn, req, *wait);
      if (wait->progressBroken) cancel();
      continue;
    }
    co_await wait->answered.async_wait(kTuple);
  }
  if (wait->watching) {
    error_code cec;
    conn->socket.cancel(cec);
    co_await wait->watchEnded.async_wait(kTuple);
  }
  cancel();

  Result<bridge::BridgeResponse>& sent = *wait->result;
  if (!sent) {
    logs::leader().logf("rpc {} bridge error: {}", tool, sent.error().message());
    co_return sendJSON(req, http::status::ok, std::nullopt, sent.error().message());
  }
  if (!sent->error.empty()) {
    logs::leader().logf("rpc {} plugin error: {}", tool, sent->error);
    co_return sendJSON(req, http::status::ok, std::nullopt, sent->error);
  }
  // The bridge wrote the data from the plugin's bytes, HTML-safe; the
  // answer is built around that text in place.
  std::string text = encodeRPCDataText(std::move(sent->dataText));
  Response res = baseResponse(req, http::status::ok);
  res.set(http::field::content_type, "application/json");
  res.body() = std::move(text);
  res.prepare_payload();
  co_return res;
}

Leader::Leader(std::string ip, int port, std::string version, std::shared_ptr<telemetry::Recorder> recorder,
               LeaderLimits limits, std::shared_ptr<bridge::Bridge> bridge)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->ip = std::move(ip);
  impl_->port = port;
  impl_->version = std::move(version);
  auto exe = fs::executablePath();
  impl_->path = exe ? exe->string() : std::string();
  impl_->recorder = std::move(recorder);
  impl_->bridge = bridge ? std::move(bridge)
                         : std::make_shared<bridge::Bridge>(impl_->version, impl_->path, impl_->recorder);
}

Leader::~Leader() {
  if (impl_->running) stop();
}

bridge::Bridge& Leader::bridge() { return *impl_->bridge; }
int Leader::port() const { return impl_->port; }

Status Leader::start() {
  if (impl_->running) return okStatus();
  std::string hostPort = joinHostPort(impl_->ip, impl_->port);
  auto fail = [&](const char* op, const error_code& ec) {
    return Error(fmt::format("listen tcp {}: {}: {}", hostPort, op, text::lowerFirst(ec.message())), ErrorKind::Network);
  };
  error_code ec;
  auto addr = asio::ip::make_address(impl_->ip, ec);
  if (ec) return fail("address", ec);
  auto svc = std::make_unique<Service>();
  tcp::endpoint ep(addr, static_cast<unsigned short>(impl_->port));
  svc->acceptor.open(ep.protocol(), ec);
  if (ec) return fail("socket", ec);
  // Lets a new leader bind a port whose previous holder just died.
  svc->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  svc->acceptor.bind(ep, ec);
  if (ec) return fail("bind", ec);
  svc->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen", ec);
  impl_->port = svc->acceptor.local_endpoint().port();
  svc->maxConns = impl_->limits.maxConnections ? impl_->limits.maxConnections : defaultMaxConnections();

  asio::co_spawn(svc->acceptStrand, impl_->acceptLoop(svc.get()), asio::detached);
  svc->threadsRunning = kThreads;
  for (int i = 0; i < kThreads; ++i) {
    svc->threads.emplace_back([s = svc.get()] {
      s->ioc.run();
      {
        std::lock_guard lk(s->mu);
        --s->threadsRunning;
      }
      s->cv.notify_all();
    });
  }
  impl_->service = std::move(svc);
  impl_->running = true;
  logs::leader().logf("listening on {}:{}", impl_->ip, impl_->port);
  return okStatus();
}

void Leader::stop() {
  Service* svc = impl_->service.get();
  if (impl_->running) {
    impl_->running = false;
    {
      std::lock_guard lk(svc->mu);
      svc->stopping = true;
    }
    // Stop accepting.
    std::promise<void> closed;
    asio::post(svc->acceptStrand, [svc, &closed] {
      error_code ec;
      svc->acceptor.close(ec);
      closed.set_value();
    });
    closed.get_future().wait();
    // Close idle connections; those in a request close after answering.
    closeConnections(svc, false);
  }
  // The plugins go first: a call waiting for one ends now with "bridge
  // closed" instead of holding the plugin on a leader that is going away,
  // and the requests in progress can answer.
  impl_->bridge->close();
  if (svc && !svc->threads.empty()) {
    {
      std::unique_lock lk(svc->mu);
      svc->cv.wait_for(lk, impl_->limits.drain, [svc] { return svc->active == 0; });
    }
    // Whatever has not answered by now is cut off.
    closeConnections(svc, true);
    // The bridge's close frames go out on the same threads: give them a
    // moment, then stop whatever still runs.
    {
      std::unique_lock lk(svc->mu);
      svc->cv.wait_for(lk, impl_->limits.closeGrace, [svc] { return svc->threadsRunning == 0; });
    }
    svc->ioc.stop();
    for (auto& t : svc->threads) t.join();
    svc->threads.clear();
  }
}

}  // namespace vd::coord
