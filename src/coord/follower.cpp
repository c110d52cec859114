// The follower's HTTP client. Each call runs its own small io_context on the
// caller's thread (an MCP worker or the election), bounded by the call's
// deadline and cut short when the caller's context ends.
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

#include <charconv>
#include <mutex>

#include "coord/node.hpp"
#include "coord/rpc_messages.hpp"
#include "telemetry/recorder.hpp"
#include "telemetry/upload.hpp"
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
  BaseURL b;
  b.hostHeader = rest;
  std::string portText;
  if (!rest.empty() && rest[0] == '[') {
    auto close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return Error("invalid address " + text::quote(url), ErrorKind::InvalidArgument);
    b.host = rest.substr(1, close - 1);
    portText = rest.substr(close + 2);
  } else {
    auto colon = rest.rfind(':');
    if (colon == std::string::npos) return Error("invalid address " + text::quote(url), ErrorKind::InvalidArgument);
    b.host = rest.substr(0, colon);
    portText = rest.substr(colon + 1);
  }
  int port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (b.host.empty() || ec != std::errc() || end != portText.data() + portText.size() || port <= 0 || port > 65535)
    return Error("invalid address " + text::quote(url), ErrorKind::InvalidArgument);
  b.port = static_cast<unsigned short>(port);
  return b;
}

struct Reply {
  int status = 0;
  std::string body;
  std::optional<Error> bodyError;  // the headers arrived but the body did not
};

// What ended a request early: the caller's context or our own limit.
struct CallState {
  std::mutex mu;
  asio::io_context* ioc = nullptr;  // null once the call is over
  beast::tcp_stream* stream = nullptr;
};

class RoundTrip {
 public:
  RoundTrip(const ContextPtr& ctx, std::chrono::milliseconds limit, http::verb verb, std::string url,
            std::string body)
      : ctx_(ctx), verb_(verb), url_(std::move(url)), body_(std::move(body)) {
    deadline_ = SteadyClock::now() + limit;
    if (auto d = ctx->deadline(); d && *d < deadline_) {
      deadline_ = *d;
      ownLimit_ = false;
    }
  }

  Result<Reply> run() {
    const char* method = verb_ == http::verb::get ? "Get" : "Post";
    prefix_ = fmt::format("{} {}", method, text::quote(url_));
    if (auto e = ctx_->err()) return Error(prefix_ + ": " + e->message(), e->kind());
    auto base = parseBaseURL(url_);
    if (!base) return base.error();
    base_ = *base;
    target_ = url_.substr(std::string("http://").size() + base_.hostHeader.size());
    if (target_.empty()) target_ = "/";

    asio::io_context ioc(1);
    beast::tcp_stream stream(ioc);
    auto state = std::make_shared<CallState>();
    state->ioc = &ioc;
    state->stream = &stream;
    auto cb = ctx_->onDone([state] {
      std::lock_guard lk(state->mu);
      if (!state->ioc) return;
      auto* s = state->stream;
      asio::post(*state->ioc, [s] { s->cancel(); });
    });
    std::optional<Result<Reply>> out;
    asio::co_spawn(ioc, exchange(stream, out), [&out](std::exception_ptr e) {
      if (e && !out) out = Error("http exchange failed", ErrorKind::Network);
    });
    ioc.run();
    {
      std::lock_guard lk(state->mu);
      state->ioc = nullptr;
      state->stream = nullptr;
    }
    ctx_->removeCallback(cb);
    if (!out) return Error(prefix_ + ": request abandoned", ErrorKind::Network);
    return std::move(*out);
  }

 private:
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

  asio::awaitable<void> exchange(beast::tcp_stream& stream, std::optional<Result<Reply>>& out) {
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
        out = failure(dial, rec);
        co_return;
      }
      for (const auto& r : results) endpoints.push_back(r.endpoint());
    }
    stream.expires_at(deadline_);
    auto [cec, ep] = co_await stream.async_connect(endpoints, kTuple);
    if (cec) {
      out = failure(dial + ": connect", cec);
      co_return;
    }

    http::request<http::string_body> req{verb_, target_, 11};
    req.set(http::field::host, base_.hostHeader);
    req.set(http::field::user_agent, "vellumdock");
    if (verb_ == http::verb::post) {
      req.set(http::field::content_type, "application/json");
      req.body() = body_;
    }
    req.keep_alive(false);
    req.prepare_payload();
    stream.expires_at(deadline_);
    auto [wec, wn] = co_await http::async_write(stream, req, kTuple);
    if (wec) {
      out = failure("", wec);
      co_return;
    }

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMaxReply);
    stream.expires_at(deadline_);
    auto [hec, hn] = co_await http::async_read_header(stream, buffer, parser, kTuple);
    if (hec) {
      out = failure("", hec);
      co_return;
    }
    Reply reply;
    reply.status = static_cast<int>(parser.get().result_int());
    stream.expires_at(deadline_);
    auto [bec, bn] = co_await http::async_read(stream, buffer, parser, kTuple);
    if (bec) reply.bodyError = failure("", bec);
    else reply.body = std::move(parser.get().body());
    error_code sec;
    stream.socket().shutdown(tcp::socket::shutdown_both, sec);
    stream.close();
    out = std::move(reply);
  }

  static constexpr uint64_t kMaxReply = kMaxReplyBody;
  ContextPtr ctx_;
  http::verb verb_;
  std::string url_;
  std::string body_;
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

Follower::Follower(std::string url) : leaderURL_(std::move(url)) {}
Follower::Follower(std::string url, std::chrono::milliseconds requestLimit)
    : leaderURL_(std::move(url)), requestLimit_(requestLimit) {}
Follower::~Follower() = default;

Result<Json> Follower::send(const ContextPtr& ctx, const std::string& fileId, const std::string& tool,
                            const Json& params, const std::vector<std::string>& nodeIds) {
  const auto& log = logs::follower();
  log.logf("proxy {} file={} nodeIDs={} params={} → {}/rpc", tool, fileId,
           text::clip(text::list(nodeIds), kMaxLogArgument),
           text::clip(text::value(params.is_null() ? Json::object() : params), kMaxLogArgument), leaderURL_);
  auto start = SteadyClock::now();

  auto body = encodeRPCRequest(tool, nodeIds, params, fileId);
  if (!body) return body.error().wrap("marshal");

  auto reply = RoundTrip(ctx, requestLimit_, http::verb::post, leaderURL_ + "/rpc", *body).run();
  if (!reply) {
    if (reply.error().is(ErrorKind::InvalidArgument)) return reply.error().wrap("new request");
    log.logf("proxy {} rpc error: {}", tool, reply.error().message());
    return reply.error().wrap("rpc call");
  }
  if (reply->bodyError) return reply->bodyError->wrap("read response");
  // The status is not examined: a validation refusal (400) carries its
  // message like any answer, while a plain-text refusal fails to decode.
  auto decoded = decodeRPCResponse(reply->body);
  if (!decoded) return decoded.error().wrap("unmarshal");

  if (!decoded->error.empty()) {
    log.logf("proxy {} error from leader in {}ms: {}", tool, millisSince(start), decoded->error);
    return pluginError(std::move(decoded->error));
  }
  log.logf("proxy {} ok in {}ms", tool, millisSince(start));
  if (!decoded->data) return Json(nullptr);
  return std::move(*decoded->data);
}

Result<std::vector<bridge::FileInfo>> Follower::files(const ContextPtr& ctx) {
  auto reply = RoundTrip(ctx, requestLimit_, http::verb::get, leaderURL_ + "/files", "").run();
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
                   .run();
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
                         http::verb::post, leaderURL_ + "/telemetry", *body)
                   .run();
  cancel();
  if (!reply) return reply.error();
  // 404: a leader without this endpoint; the batch is dropped.
  if (reply->status < 300 || reply->status == 404) return okStatus();
  return Error(fmt::format("telemetry: leader returned {}", reply->status));
}

}  // namespace vd::coord
