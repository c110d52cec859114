#include "sim/test_leader.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/upgrade.hpp"

namespace vd::sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

struct TestLeader::Impl {
  explicit Impl(bridge::Bridge& b) : bridge(b), acceptor(io) {}
  bridge::Bridge& bridge;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::vector<std::thread> threads;
  int port = 0;

  awaitable<void> serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    try {
      co_await http::async_read(socket, buffer, req, use_awaitable);
    } catch (const std::exception&) {
      co_return;
    }
    if (req.target() == "/ws") {
      // The buffer moves with the request because it may already hold bytes sent after it.
      bridge::HandleUpgrade(bridge, std::move(socket), std::move(req), std::move(buffer));
      co_return;
    }
    http::response<http::string_body> res;
    res.version(req.version());
    // Each plain HTTP reply ends the connection; the send-side shutdown below signals its end.
    res.keep_alive(false);
    if (req.target() == "/ping") {
      res.result(http::status::ok);
      res.set(http::field::content_type, "application/json");
      res.body() = "{\"app\":\"loom-ink\",\"path\":\"\",\"status\":\"ok\",\"version\":\"test\"}\n";
    } else {
      res.result(http::status::not_found);
      res.body() = "404 page not found\n";
    }
    res.prepare_payload();
    try {
      co_await http::async_write(socket, res, use_awaitable);
    } catch (const std::exception&) {
    }
    beast::error_code ec;
    socket.shutdown(tcp::socket::shutdown_send, ec);
  }

  awaitable<void> acceptLoop() {
    for (;;) {
      // Each connection on a strand of its own, as the bridge requires.
      tcp::socket s = co_await acceptor.async_accept(asio::make_strand(io), use_awaitable);
      // The socket's executor is its strand, so serve runs on that strand.
      auto ex = s.get_executor();
      asio::co_spawn(ex, serve(std::move(s)), asio::detached);
    }
  }
};

TestLeader::TestLeader(bridge::Bridge& bridge, int threads, int port) : impl_(std::make_unique<Impl>(bridge)) {
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  // With port 0 the system picks a free port, read back here.
  impl_->port = impl_->acceptor.local_endpoint().port();
  // acceptLoop throws once stop closes the acceptor; the exception is swallowed.
  asio::co_spawn(impl_->io, [this]() -> awaitable<void> {
    try {
      co_await impl_->acceptLoop();
    } catch (const std::exception&) {
    }
  }, asio::detached);
  for (int i = 0; i < threads; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

TestLeader::~TestLeader() { stop(); }

int TestLeader::port() const { return impl_->port; }

void TestLeader::stop() {
  // threads is cleared at the end, so a second stop, including the destructor's, returns here.
  if (impl_->threads.empty()) return;
  // Like the real leader: close the bridge, then let the closing handshakes
  // finish before the connections' executor goes away (at most a few seconds).
  impl_->bridge.Close();
  asio::post(impl_->io, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  std::mutex mu;
  std::condition_variable cv;
  bool joined = false;
  std::thread watchdog([&] {
    std::unique_lock lk(mu);
    // If the threads have not joined within six seconds, stopping the io_context forces run to
    // return.
    if (!cv.wait_for(lk, std::chrono::seconds(6), [&] { return joined; })) impl_->io.stop();
  });
  for (auto& t : impl_->threads) t.join();
  {
    std::lock_guard lk(mu);
    joined = true;
  }
  cv.notify_all();
  watchdog.join();
  impl_->threads.clear();
}

}  // namespace vd::sim
