// The follower's HTTP client. Each call runs its I/O on the caller's thread
// (an MCP worker or the election), bounded by the call's deadline and cut
// short when the caller's context ends. Connections to the leader are kept
// alive between calls: each pooled connection owns a small io_context, so a
// call takes one, runs it on its own thread and puts it back, with no hand-off
// to another thread and no new connection per call.
#include "coord/follower.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>

#include <mutex>

#include "coord/node.hpp"
#include "coord/rpc_messages.hpp"
#include "telemetry/recorder.hpp"
#include "telemetry/upload.hpp"
#include "util/json_transcode.hpp"
#include "util/log.hpp"
#include "util/net.hpp"
#include "util/text.hpp"

namespace vd::coord {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kPingLimit = std::chrono::seconds(2);
constexpr auto kTelemetryLimit = std::chrono::seconds(5);
// Answers can carry as much as a plugin message.
constexpr uint64_t kMaxReplyBody = uint64_t(200) << 20;

const auto kTuple = asio::as_tuple(asio::use_awaitable);

struct BaseURL {
  std::string host;  // without brackets
  unsigned short port = 0;
  std::string hostHeader;  // host:port as written in the address
};

// "http://host:port" or "http://[v6]:port".
Result<BaseURL> parseBaseURL(const std::string& url) {
  const std::string scheme = "http://";
  if (!text::startsWith(url, scheme)) return Error("unsupported address " + text::quote(url), ErrorKind::InvalidArgument);
  std::string rest = url.substr(scheme.size());
  if (auto slash = rest.find('/'); slash != std::string::npos) rest.resize(slash);
  auto split = splitHostPort(rest);
  if (!split || split->port == 0) return Error("invalid address " + text::quote(url), ErrorKind::InvalidArgument);
  BaseURL b;
  b.host = std::move(split->host);
  b.port = static_cast<unsigned short>(split->port);
  b.hostHeader = rest;
  return b;
}

struct Reply {
  int status = 0;
  std::string body;
  std::optional<Error> bodyError;  // the headers arrived but the body did not
};

// A connection to the leader, kept between calls. Its io_context runs only
// while a call uses the connection, on that call's thread.
struct LeaderConnection {
  asio::io_context ioc{1};
  beast::tcp_stream stream{ioc};
  bool connected = false;
  SteadyClock::time_point idleSince;
};

// The leader closes a connection that stays idle for 30 seconds; one idle
// for this long is not used again, so a call rarely meets a connection the
// leader is closing at that moment.
constexpr auto kMaxIdleAge = std::chrono::seconds(20);
// More idle connections than calls ever run at once are closed.
constexpr size_t kMaxIdleConnections = 64;

// True when the peer has neither closed the connection nor sent anything
// unasked: a kept connection must be silent between answers.
bool silentAndOpen(LeaderConnection& c) {
  pollfd p{};
  p.fd = c.stream.socket().native_handle();
  p.events = POLLIN | POLLRDHUP;
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace

// The connections idle between calls, the most recently used last.
struct ConnectionPool {
  std::mutex mu;
  std::vector<std::unique_ptr<LeaderConnection>> idle;

  std::unique_ptr<LeaderConnection> take() {
    std::vector<std::unique_ptr<LeaderConnection>> stale;  // closed outside the lock
    std::lock_guard lk(mu);
    auto now = SteadyClock::now();
    while (!idle.empty()) {
      auto c = std::move(idle.back());
      idle.pop_back();
      if (now - c->idleSince < kMaxIdleAge && silentAndOpen(*c)) return c;
      stale.push_back(std::move(c));
    }
    return nullptr;
  }

  void put(std::unique_ptr<LeaderConnection> c) {
    std::vector<std::unique_ptr<LeaderConnection>> stale;
    c->idleSince = SteadyClock::now();
    std::lock_guard lk(mu);
    // The least recently used come first; those too old are dropped.
    size_t old = 0;
    while (old < idle.size() && c->idleSince - idle[old]->idleSince >= kMaxIdleAge) ++old;
    for (size_t i = 0; i < old; ++i) stale.push_back(std::move(idle[i]));
    idle.erase(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(old));
    if (idle.size() < kMaxIdleConnections) idle.push_back(std::move(c));
    else stale.push_back(std::move(c));
  }
};

namespace {

// What ended a request early: the caller's context or our own limit.
struct CallState {
  std::mutex mu;
  asio::io_context* ioc = nullptr;  // null once the call is over
  beast::tcp_stream* stream = nullptr;
};

// One attempt over one connection.
struct Attempt {
  std::optional<Result<Reply>> out;
  bool keep = false;    // the connection can serve another call
  bool repeat = false;  // it failed in a way that allows sending again on a fresh one
};

bool peerClosed(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe;
}

class RoundTrip {
 public:
  // `progress`, when given, asks the leader for a streamed answer and
  // hears its progress lines.
  RoundTrip(const ContextPtr& ctx, std::chrono::milliseconds limit, http::verb verb, std::string url,
            std::string body, ProgressSinkPtr progress = nullptr)
      : ctx_(ctx), verb_(verb), url_(std::move(url)), body_(std::move(body)), progress_(std::move(progress)),
        limit_(limit) {
    deadline_ = SteadyClock::now() + limit;
    if (auto d = ctx->deadline(); d && *d < deadline_) {
      deadline_ = *d;
      ownLimit_ = false;
    }
  }

  Result<Reply> run(ConnectionPool& pool) {
    const char* method = verb_ == http::verb::get ? "Get" : "Post";
    prefix_ = fmt::format("{} {}", method, text::quote(url_));
    if (auto e = ctx_->err()) return Error(prefix_ + ": " + e->message(), e->kind());
    auto base = parseBaseURL(url_);
    if (!base) return base.error();
    base_ = *base;
    target_ = url_.substr(std::string("http://").size() + base_.hostHeader.size());
    if (target_.empty()) target_ = "/";

    auto conn = pool.take();
    for (;;) {
      const bool reused = conn != nullptr;
      if (!conn) conn = std::make_unique<LeaderConnection>();
      Attempt a = attempt(*conn, reused);
      if (a.keep) pool.put(std::move(conn));
      conn.reset();
      // A kept connection the leader closed meanwhile: once more on a new
      // connection, when the leader cannot have acted on the request.
      if (a.repeat && reused && !ctx_->err()) continue;
      if (!a.out) return Error(prefix_ + ": request abandoned", ErrorKind::Network);
      return std::move(*a.out);
    }
  }

 private:
  Attempt attempt(LeaderConnection& conn, bool reused) {
    auto state = std::make_shared<CallState>();
    state->ioc = &conn.ioc;
    state->stream = &conn.stream;
    auto cb = ctx_->onDone([state] {
      std::lock_guard lk(state->mu);
      if (!state->ioc) return;
      auto* s = state->stream;
      asio::post(*state->ioc, [s] { s->cancel(); });
    });
    Attempt a;
    conn.ioc.restart();
    asio::co_spawn(conn.ioc, exchange(conn, reused, a), [&a](std::exception_ptr e) {
      if (e && !a.out) a.out = Error("http exchange failed", ErrorKind::Network);
    });
    conn.ioc.run();
    {
      std::lock_guard lk(state->mu);
      state->ioc = nullptr;
      state->stream = nullptr;
    }
    ctx_->removeCallback(cb);
    // A cancellation posted as the exchange ended must not reach the
    // connection's next call.
    conn.ioc.restart();
    conn.ioc.poll();
    if (ctx_->err()) a.keep = false;
    if (a.keep) conn.stream.expires_never();
    return a;
  }

  // The error of a failed step, as the caller should see it.
  Error failure(const std::string& step, const error_code& ec) const {
    if (auto e = ctx_->err()) return Error(prefix_ + ": " + e->message(), e->kind());
    if (ec == beast::error::timeout) {
      if (ownLimit_)
        return Error(prefix_ + ": context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                     ErrorKind::Timeout);
      return Error(prefix_ + ": context deadline exceeded", ErrorKind::DeadlineExceeded);
    }
    std::string m = prefix_ + ": ";
    if (!step.empty()) m += step + ": ";
    return Error(m + text::lowerFirst(ec.message()), ErrorKind::Network);
  }

  asio::awaitable<void> connect(beast::tcp_stream& stream, Attempt& a) {
    std::string dial = "dial tcp " + joinHostPort(base_.host, base_.port);
    error_code ec;
    std::vector<tcp::endpoint> endpoints;
    auto addr = asio::ip::make_address(base_.host, ec);
    stream.expires_at(deadline_);
    if (!ec) {
      endpoints.emplace_back(addr, base_.port);
    } else {
      tcp::resolver resolver(stream.get_executor());
      auto [rec, results] = co_await resolver.async_resolve(base_.host, std::to_string(base_.port), kTuple);
      if (rec) {
        a.out = failure(dial, rec);
        co_return;
      }
      for (const auto& r : results) endpoints.push_back(r.endpoint());
    }
    stream.expires_at(deadline_);
    auto [cec, ep] = co_await stream.async_connect(endpoints, kTuple);
    if (cec) {
      a.out = failure(dial + ": connect", cec);
      co_return;
    }
    error_code nec;
    stream.socket().set_option(tcp::no_delay(true), nec);
  }

  asio::awaitable<void> exchange(LeaderConnection& conn, bool reused, Attempt& a) {
    beast::tcp_stream& stream = conn.stream;
    if (!conn.connected) {
      co_await connect(stream, a);
      if (a.out) co_return;
      conn.connected = true;
    }

    http::request<http::string_body> req{verb_, target_, 11};
    req.set(http::field::host, base_.hostHeader);
    req.set(http::field::user_agent, "vellumdock");
    if (verb_ == http::verb::post) {
      req.set(http::field::content_type, "application/json");
      if (progress_) req.set(kProgressStreamHeader, kProgressStreamValue);
      req.body() = std::move(body_);
    }
    req.prepare_payload();
    stream.expires_at(deadline_);
    auto [wec, wn] = co_await http::async_write(stream, req, kTuple);
    if (wec) {
      // Nothing of the request reached the leader: it can go again.
      a.repeat = reused && wn == 0 && peerClosed(wec);
      if (a.repeat && verb_ == http::verb::post) body_ = std::move(req.body());
      a.out = failure("", wec);
      co_return;
    }

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMaxReply);
    stream.expires_at(deadline_);
    auto [hec, hn] = co_await http::async_read_header(stream, buffer, parser, kTuple);
    if (hec) {
      // The leader may have read the request before closing: only a request
      // that changes nothing is sent again.
      a.repeat = reused && verb_ == http::verb::get && buffer.size() == 0 && peerClosed(hec);
      a.out = failure("", hec);
      co_return;
    }
    Reply reply;
    reply.status = static_cast<int>(parser.get().result_int());
    stream.expires_at(deadline_);
    error_code bec;
    if (progress_ && beast::iequals(parser.get()[kProgressStreamHeader], kProgressStreamValue)) {
      bec = co_await readStreamed(stream, buffer, parser);
    } else {
      auto [ec, bn] = co_await http::async_read(stream, buffer, parser, kTuple);
      bec = ec;
    }
    if (bec) {
      reply.bodyError = failure("", bec);
    } else {
      a.keep = parser.keep_alive() && buffer.size() == 0;
      reply.body = std::move(parser.get().body());
    }
    if (!a.keep) {
      error_code sec;
      stream.socket().shutdown(tcp::socket::shutdown_both, sec);
      stream.close();
    }
    a.out = std::move(reply);
  }

  // A streamed answer: progress lines as they come, then the answer as the
  // last line, which is all that is left in the body at the end.
  asio::awaitable<error_code> readStreamed(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                           http::response_parser<http::string_body>& parser) {
    size_t lineStart = 0;  // of the first line not yet handled
    size_t scanned = 0;    // where the search for its end goes on
    bool answer = false;   // that line is the answer: the rest is only read
    while (!parser.is_done()) {
      auto [ec, n] = co_await http::async_read_some(stream, buffer, parser, kTuple);
      if (ec) co_return ec;
      const std::string& body = parser.get().body();
      while (!answer) {
        size_t nl = body.find('\n', scanned);
        if (nl == std::string::npos) {
          scanned = body.size();
          // Longer than any progress line: the answer.
          answer = body.size() - lineStart > kMaxProgressLine;
          break;
        }
        auto p = decodeRPCProgress(std::string_view(body).substr(lineStart, nl - lineStart));
        if (!p) {
          answer = true;
          break;
        }
        reportProgress(*ctx_, p->progress, p->message);
        lineStart = scanned = nl + 1;
        // A leader that reports progress is at work: our own limit starts
        // again, as the leader's own time-out does on each report.
        if (ownLimit_) {
          deadline_ = SteadyClock::now() + limit_;
          stream.expires_at(deadline_);
        }
      }
    }
    parser.get().body().erase(0, lineStart);
    co_return error_code{};
  }

  static constexpr uint64_t kMaxReply = kMaxReplyBody;
  ContextPtr ctx_;
  http::verb verb_;
  std::string url_;
  std::string body_;
  ProgressSinkPtr progress_;
  std::chrono::milliseconds limit_;
  SteadyClock::time_point deadline_;
  bool ownLimit_ = true;
  std::string prefix_;
  BaseURL base_;
  std::string target_;
};

long long millisSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

}  // namespace

Follower::Follower(std::string url)
    : leaderURL_(std::move(url)), pool_(std::make_unique<ConnectionPool>()) {}
Follower::Follower(std::string url, std::chrono::milliseconds requestLimit)
    : leaderURL_(std::move(url)), requestLimit_(requestLimit), pool_(std::make_unique<ConnectionPool>()) {}
Follower::~Follower() = default;

struct Follower::RpcReply {
  std::string tool;
  std::string body;
  SteadyClock::time_point start;
};

Result<Follower::RpcReply> Follower::postRPC(const ContextPtr& ctx, const std::string& fileId,
                                             const std::string& tool, const Json& params,
                                             const std::vector<std::string>& nodeIds) {
  const auto& log = logs::follower();
  log.logf("proxy {} file={} nodeIDs={} params={} → {}/rpc", tool, fileId,
           text::clip(text::list(nodeIds), kMaxLogArgument),
           text::clip(text::value(params.is_null() ? Json::object() : params), kMaxLogArgument), leaderURL_);
  auto start = SteadyClock::now();

  auto body = encodeRPCRequest(tool, nodeIds, params, fileId);
  if (!body) return body.error().wrap("marshal");

  auto reply =
      RoundTrip(ctx, requestLimit_, http::verb::post, leaderURL_ + "/rpc", std::move(*body), ctx->progressSink())
          .run(*pool_);
  if (!reply) {
    if (reply.error().is(ErrorKind::InvalidArgument)) return reply.error().wrap("new request");
    log.logf("proxy {} rpc error: {}", tool, reply.error().message());
    return reply.error().wrap("rpc call");
  }
  if (reply->bodyError) return reply->bodyError->wrap("read response");
  // The status is not examined: a validation refusal (400) carries its
  // message like any answer, while a plain-text refusal fails to decode.
  return RpcReply{tool, std::move(reply->body), start};
}

Error Follower::leaderError(const RpcReply& reply, std::string message) const {
  logs::follower().logf("proxy {} error from leader in {}ms: {}", reply.tool, millisSince(reply.start), message);
  return pluginError(std::move(message));
}

void Follower::logDone(const RpcReply& reply) const {
  logs::follower().logf("proxy {} ok in {}ms", reply.tool, millisSince(reply.start));
}

Result<Json> Follower::send(const ContextPtr& ctx, const std::string& fileId, const std::string& tool,
                            const Json& params, const std::vector<std::string>& nodeIds) {
  auto reply = postRPC(ctx, fileId, tool, params, nodeIds);
  if (!reply) return reply.error();
  auto decoded = decodeRPCResponse(reply->body);
  std::string().swap(reply->body);  // a large answer is held once, decoded
  if (!decoded) return decoded.error().wrap("unmarshal");
  if (!decoded->error.empty()) return leaderError(*reply, std::move(decoded->error));
  logDone(*reply);
  if (!decoded->data) return Json(nullptr);
  return std::move(*decoded->data);
}

Result<std::string> Follower::sendText(const ContextPtr& ctx, const std::string& fileId, const std::string& tool,
                                       const Json& params, const std::vector<std::string>& nodeIds) {
  auto reply = postRPC(ctx, fileId, tool, params, nodeIds);
  if (!reply) return reply.error();
  // The data is set aside as text and written again from it; the rest of
  // the answer (its error) is decoded as usual.
  std::string out;
  {
    auto split = json::setMemberAside(reply->body, "data");
    auto decoded = split ? decodeRPCResponse(split->rest) : decodeRPCResponse(reply->body);
    if (!decoded) return decoded.error().wrap("unmarshal");
    if (!decoded->error.empty()) return leaderError(*reply, std::move(decoded->error));
    if (!split) return split.error().wrap("unmarshal");
    if (split->value.empty()) {
      out = "null";
    } else if (auto st = json::appendTranscoded(out, split->value); !st) {
      return st.error().wrap("unmarshal");
    }
  }
  std::string().swap(reply->body);
  logDone(*reply);
  return out;
}

Result<std::vector<bridge::FileInfo>> Follower::files(const ContextPtr& ctx) {
  auto reply = RoundTrip(ctx, requestLimit_, http::verb::get, leaderURL_ + "/files", "").run(*pool_);
  if (!reply) return reply.error().wrap("list files");
  if (reply->status == 404) return Error(kErrLegacyLeader);
  if (reply->status != 200) return Error(fmt::format("list files: leader returned {}", reply->status));
  if (reply->bodyError) return reply->bodyError->wrap("list files");
  auto parsed = json::parse(reply->body);
  if (!parsed) return parsed.error().wrap("list files");
  auto files = bridge::fileInfosFromJson(*parsed);
  if (!files) return files.error().wrap("list files");
  return std::move(*files);
}

void Follower::flushTelemetry(const ContextPtr& ctx, telemetry::Recorder& records) {
  (void)telemetry::flushUpstream(records, [&](const telemetry::TelemetryBatch& batch) {
    return postTelemetry(ctx, batch);
  });
}

bool Follower::ping(const ContextPtr& ctx) {
  const auto& log = logs::follower();
  if (!parseBaseURL(leaderURL_)) {
    log.logf("ping new request error: {}", parseBaseURL(leaderURL_).error().message());
    return false;
  }
  auto [pingCtx, cancel] = Context::withTimeout(ctx, kPingLimit);
  auto reply = RoundTrip(pingCtx, std::chrono::duration_cast<std::chrono::milliseconds>(kPingLimit),
                         http::verb::get, leaderURL_ + "/ping", "")
                   .run(*pool_);
  cancel();
  if (!reply) {
    log.logf("ping {} failed: {}", leaderURL_, reply.error().message());
    return false;
  }
  bool healthy = false;
  if (reply->status == 200 && !reply->bodyError) {
    auto parsed = json::parse(reply->body);
    if (parsed && parsed->is_object()) {
      auto field = [&](const char* k) {
        auto it = parsed->find(k);
        return it != parsed->end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      healthy = field("app") == "loom-ink" && field("status") == "ok";
    }
  }
  log.logf("ping {} → {} (healthy={})", leaderURL_, reply->status, healthy);
  return healthy;
}

Status Follower::postTelemetry(const ContextPtr& ctx, const telemetry::TelemetryBatch& batch) {
  auto body = json::tryEncode(telemetry::toJson(batch));
  if (!body) return body.error();
  auto [postCtx, cancel] = Context::withTimeout(ctx, kTelemetryLimit);
  auto reply = RoundTrip(postCtx, std::chrono::duration_cast<std::chrono::milliseconds>(kTelemetryLimit),
                         http::verb::post, leaderURL_ + "/telemetry", std::move(*body))
                   .run(*pool_);
  cancel();
  if (!reply) return reply.error();
  // 404: a leader without this endpoint; the batch is dropped.
  if (reply->status < 300 || reply->status == 404) return okStatus();
  return Error(fmt::format("telemetry: leader returned {}", reply->status));
}

}  // namespace vd::coord
