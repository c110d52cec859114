// The WebSocket side of the bridge: the /ws handshake (with the Origin rule),
// the connection's reader and its serialised writes. Every operation on one
// stream runs on that connection's strand: Beast streams are not thread-safe.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

#include "bridge/transport.hpp"
#include "bridge/origin.hpp"
#include "bridge/upgrade.hpp"
#include "util/log.hpp"
#include "util/net.hpp"
#include "util/offload.hpp"
#include "util/text.hpp"

namespace vd::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kReadLimit = 104857600;  // 100 MiB per message
constexpr size_t kKeepBufferBytes = 1 << 20;
constexpr uint16_t kCloseInvalidPayload = 1007;

const Logger& log() { return logs::bridge(); }

std::string endpointText(const tcp::endpoint& ep) {
  return joinHostPort(ep.address().to_string(), ep.port());
}

class WsSession : public Transport, public std::enable_shared_from_this<WsSession> {
 public:
  // The stream takes the socket with its executor: the connection's strand,
  // on which every operation of this session then runs.
  WsSession(tcp::socket socket, std::shared_ptr<TransportRegistry> bridge)
      : ws_(std::move(socket)), deadline_(ws_.get_executor()), bridge_(std::move(bridge)) {
    auto& sock = beast::get_lowest_layer(ws_).socket();
    boost::system::error_code ec;
    auto ep = sock.remote_endpoint(ec);
    remote_ = ec ? std::string("unknown") : endpointText(ep);
    // Requests and answers are small messages waiting on each other.
    sock.set_option(tcp::no_delay(true), ec);
  }

  void start(http::request<http::string_body> req) {
    websocket::stream_base::timeout opts{};
    opts.handshake_timeout = std::chrono::seconds(5);  // also bounds the closing handshake
    opts.idle_timeout = websocket::stream_base::none();  // reads have no deadline
    opts.keep_alive_pings = false;
    ws_.set_option(opts);
    ws_.read_message_max(kReadLimit);
    ws_.auto_fragment(false);
    ws_.text(true);
    auto self = shared_from_this();
    auto request = std::make_shared<http::request<http::string_body>>(std::move(req));
    asio::dispatch(ws_.get_executor(), [self, request] {
      self->ws_.async_accept(*request, [self, request](beast::error_code ec) { self->onAccept(ec); });
    });
  }

  void write(std::string text, std::chrono::milliseconds deadline, Done done, Wanted wanted) override {
    enqueue(Op{false, std::move(text), 0, {}, deadline, std::move(done), std::move(wanted)});
  }

  void close(uint16_t code, std::string reason, Done done) override {
    enqueue(Op{true, {}, code, std::move(reason), std::chrono::milliseconds(5000), std::move(done), nullptr});
  }

  std::string remote() const override { return remote_; }

 private:
  struct Op {
    bool isClose;
    std::string text;
    uint16_t code;
    std::string reason;
    std::chrono::milliseconds deadline;
    Done done;
    Wanted wanted;

    bool dropped() const { return wanted && !wanted(); }
  };

  void onAccept(beast::error_code ec) {
    if (ec) {
      // Beast has already answered the HTTP request.
      log().logf("upgrade error: {}", ec.message());
      return;
    }
    events_ = bridge_->accept(shared_from_this());
    if (!events_) {
      close(1000, "bridge closed", nullptr);
      return;
    }
    readNext();
  }

  void readNext() {
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      endReader(ec == asio::error::operation_aborted ? std::string() : readErrorText(ec));
      return;
    }
    auto data = buf_.cdata();
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    if (text.size() < offload::kMinBytes) {
      afterMessage(events_->onMessage(text));
      return;
    }
    // A large message is decoded off the I/O thread; the next read waits for
    // it, so messages are still handled in order and buf_ stays untouched.
    auto self = shared_from_this();
    offload::run([self, events = events_, text] {
      Status st = events->onMessage(text);
      // The message goes at once, not on the I/O thread's turn: whoever was
      // waiting for its answer may already be making a copy as large.
      self->releaseMessage();
      asio::post(self->ws_.get_executor(), [self, st = std::move(st)] { self->afterMessage(st); });
    });
  }

  void releaseMessage() {
    buf_.consume(buf_.size());
    if (buf_.capacity() > kKeepBufferBytes) buf_.shrink_to_fit();
  }

  void afterMessage(const Status& st) {
    releaseMessage();
    if (!st) {
      close(kCloseInvalidPayload, "failed to unmarshal JSON", nullptr);
      endReader(st.error().message());
      return;
    }
    readNext();
  }

  std::string readErrorText(beast::error_code ec) const {
    if (ec == websocket::error::closed) {
      auto r = ws_.reason();
      std::string out = "websocket: close " + std::to_string(r.code);
      if (!r.reason.empty()) out += " " + std::string(r.reason.data(), r.reason.size());
      return out;
    }
    return ec.message();
  }

  void endReader(const std::string& error) {
    auto events = std::move(events_);  // breaks the session ↔ connection cycle
    if (events) events->onReaderEnd(error);
  }

  void enqueue(Op op) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), op = std::move(op)]() mutable {
      self->admit(std::move(op));
    });
  }

  // Queues `op` unless it would take the unsent bytes over the limit; the
  // messages of senders that have given up make room first.
  void admit(Op op) {
    if (broken_) {
      if (op.done) op.done(endedError());
      return;
    }
    size_t limit = bridge_->writeQueueBytes();
    if (!op.isClose && queuedBytes_ + op.text.size() > limit) pruneDropped();
    if (!op.isClose && queuedBytes_ + op.text.size() > limit) {
      auto err = Error(fmt::format("the plugin is not reading: {} bytes are already waiting to be sent to it "
                                   "(limit {})",
                                   queuedBytes_, limit),
                       ErrorKind::Io);
      if (op.done) op.done(err);
      return;
    }
    queuedBytes_ += op.text.size();
    queue_.push_back(std::move(op));
    pump();
  }

  // Removes the messages nobody wants any more, except the one being written.
  void pruneDropped() {
    std::vector<Done> dropped;
    for (auto it = queue_.begin() + (busy_ ? 1 : 0); it != queue_.end();) {
      if (it->dropped()) {
        queuedBytes_ -= it->text.size();
        dropped.push_back(std::move(it->done));
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& d : dropped)
      if (d) d(canceledError());
  }

  void pump() {
    if (busy_) return;
    while (!queue_.empty() && queue_.front().dropped()) {
      Op op = std::move(queue_.front());
      queue_.pop_front();
      queuedBytes_ -= op.text.size();
      if (op.done) op.done(canceledError());
    }
    if (queue_.empty()) return;
    busy_ = true;
    Op& op = queue_.front();
    auto self = shared_from_this();
    if (op.deadline.count() > 0) {
      opDeadline_ = SteadyClock::now() + op.deadline;
      if (!deadlineArmed_ || opDeadline_ < armedFor_) armDeadline();
    }
    auto complete = [self](beast::error_code ec, size_t = 0) { self->onOpDone(ec); };
    if (op.isClose) {
      if (closeSent_) {
        asio::post(ws_.get_executor(), [complete] { complete({}); });
        return;
      }
      closeSent_ = true;
      ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(op.code), op.reason), complete);
    } else {
      ws_.async_write(asio::buffer(op.text), complete);
    }
  }

  // The write deadline is watched lazily: one wait stays armed across writes
  // and, when it fires, either ends the stream (the current operation missed
  // its deadline) or waits on for the current operation's deadline. Arming
  // and cancelling a timer for every write would cost a reactor update and a
  // cancelled handler per message. The wait holds the session weakly, so an
  // idle armed wait never keeps a closed connection alive.
  void armDeadline() {
    deadlineArmed_ = true;
    armedFor_ = opDeadline_;
    uint64_t gen = ++armGen_;
    deadline_.expires_at(armedFor_);
    deadline_.async_wait([weak = weak_from_this(), gen](beast::error_code ec) {
      auto self = weak.lock();
      if (!self || gen != self->armGen_) return;  // gone, or re-armed since
      self->deadlineArmed_ = false;
      if (ec || !self->busy_ || self->opDeadline_ == SteadyClock::time_point::max()) return;
      if (SteadyClock::now() < self->opDeadline_) {
        self->armDeadline();
        return;
      }
      // A missed write deadline leaves the stream unusable: end it.
      self->timedOut_ = true;
      beast::get_lowest_layer(self->ws_).close();
    });
  }

  void onOpDone(beast::error_code ec) {
    opDeadline_ = SteadyClock::time_point::max();
    Op op = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= op.text.size();
    busy_ = false;
    Status st;
    if (timedOut_) st = Error("i/o timeout", ErrorKind::Timeout);
    else if (ec) st = Error(ec.message(), ErrorKind::Network);
    timedOut_ = false;
    if (!st && !op.isClose) {
      // A failed write leaves the stream unusable: nothing queued behind it
      // will go out.
      broken_ = true;
      std::deque<Op> rest;
      rest.swap(queue_);
      queuedBytes_ = 0;
      if (op.done) op.done(st);
      for (auto& o : rest)
        if (o.done) o.done(endedError());
      return;
    }
    if (op.done) op.done(st);
    pump();
  }

  static Error endedError() { return Error("the connection to the plugin has ended", ErrorKind::Network); }

  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer deadline_;
  beast::flat_buffer buf_;
  std::string remote_;
  std::shared_ptr<TransportRegistry> bridge_;
  std::shared_ptr<ConnectionEvents> events_;
  std::deque<Op> queue_;
  bool busy_ = false;
  bool closeSent_ = false;
  bool timedOut_ = false;
  // The deadline of the operation being written (max() when none is), and
  // the instant the armed wait ends; armGen_ tells a superseded wait apart.
  SteadyClock::time_point opDeadline_ = SteadyClock::time_point::max();
  SteadyClock::time_point armedFor_{};
  bool deadlineArmed_ = false;
  uint64_t armGen_ = 0;
  size_t queuedBytes_ = 0;
  bool broken_ = false;  // a write failed: later ones fail at once  // text of the queued messages, the one being written included
};

// Answers a handshake that we refuse with 403 and closes the socket.
void refuse(tcp::socket socket, unsigned version) {
  struct Refusal {
    tcp::socket socket;
    http::response<http::string_body> res;
  };
  auto r = std::make_shared<Refusal>(Refusal{std::move(socket), {http::status::forbidden, version}});
  r->res.set(http::field::content_type, "text/plain; charset=utf-8");
  r->res.set(http::field::connection, "close");
  r->res.body() = "forbidden\n";
  r->res.prepare_payload();
  http::async_write(r->socket, r->res, [r](beast::error_code, size_t) {
    beast::error_code ignored;
    r->socket.shutdown(tcp::socket::shutdown_send, ignored);
    r->socket.close(ignored);
  });
}

}  // namespace

void handleUpgrade(Bridge& bridge, tcp::socket socket, http::request<http::string_body> request,
                   beast::flat_buffer buffer) {
  // A client must wait for our 101 before it sends frames, so `buffer` holds
  // nothing of the WebSocket stream.
  (void)buffer;
  auto origin = request.find(http::field::origin);
  bool present = origin != request.end();
  if (present && !isAllowedOrigin(std::string_view(origin->value().data(), origin->value().size()), true)) {
    log().logf("upgrade refused: origin {} not allowed",
               text::quote(std::string_view(origin->value().data(), origin->value().size())));
    refuse(std::move(socket), request.version());
    return;
  }
  auto session = std::make_shared<WsSession>(std::move(socket), bridge.transports());
  session->start(std::move(request));
}

}  // namespace vd::bridge
