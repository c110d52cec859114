#pragma once
// Runs Server::serve on a thread with pipes for its input and output, the
// way an MCP client drives it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/server.hpp"
#include "util/json.hpp"

namespace vd::mcp::testing {

// Hang detector only: nothing here should take more than a moment.
inline constexpr auto kPatience = std::chrono::seconds(20);

class ServeHarness {
 public:
  explicit ServeHarness(Server& server, int workers = 4, ContextPtr parent = Context::background()) {
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    toServer_ = in[1];
    fromServer_ = out[0];
    serverIn_ = in[0];
    serverOut_ = out[1];
    std::tie(ctx_, cancel_) = Context::withCancel(parent);
    result_ = std::async(std::launch::async, [this, &server, workers] {
      return server.serve(ctx_, serverIn_, serverOut_, workers);
    });
  }

  ~ServeHarness() {
    closeInput();
    cancel_();
    if (result_.valid() && result_.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "serve did not return";
      std::abort();  // a hung serve thread cannot be joined
    }
    for (int fd : {fromServer_, serverIn_, serverOut_})
      if (fd >= 0) ::close(fd);
  }

  const ContextPtr& ctx() const { return ctx_; }
  void cancel() { cancel_(); }

  // Writes raw bytes (no newline added).
  void write(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::write(toServer_, bytes.data() + off, bytes.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        ADD_FAILURE() << "write to server failed";
        return;
      }
      off += static_cast<size_t>(n);
    }
  }
  void send(const std::string& line) { write(line + "\n"); }
  void send(const char* line) { send(std::string(line)); }
  void send(const Json& msg) { send(json::encode(msg)); }

  void closeInput() {
    if (toServer_ >= 0) ::close(toServer_);
    toServer_ = -1;
  }
  void closeOutputReader() {
    if (fromServer_ >= 0) ::close(fromServer_);
    fromServer_ = -1;
  }

  // The next line the server wrote, or nullopt at end of output or when
  // nothing came within the patience.
  std::optional<std::string> readLine(std::chrono::milliseconds patience = kPatience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || eof_) return std::nullopt;
      pollfd p{fromServer_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char tmp[65536];
      ssize_t n = ::read(fromServer_, tmp, sizeof tmp);
      if (n <= 0) {
        eof_ = true;
        continue;
      }
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

  // The next message, decoded; a line that is not JSON fails the test.
  Json read() {
    auto line = readLine();
    if (!line) {
      ADD_FAILURE() << "no answer from the server";
      return Json();
    }
    auto v = json::parse(*line);
    if (!v) {
      ADD_FAILURE() << "not JSON: " << line->substr(0, 200);
      return Json();
    }
    return *v;
  }

  // Sends a ping with id "sync" and returns everything written before its
  // answer: since the reader answers in order, these are the answers to
  // what was sent before (tool calls aside).
  std::vector<Json> readUntilSync() {
    send(R"({"jsonrpc":"2.0","id":"sync","method":"ping"})");
    std::vector<Json> before;
    for (;;) {
      Json m = read();
      if (m.is_null()) return before;
      if (m.value("id", Json()) == "sync" && m.contains("result")) return before;
      before.push_back(std::move(m));
    }
  }

  // Ends the input and waits for serve to return.
  Status finish() {
    closeInput();
    return wait();
  }
  Status wait() {
    if (result_.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "serve did not return";
      std::abort();
    }
    return result_.get();
  }
  bool returned(std::chrono::milliseconds within) { return result_.wait_for(within) == std::future_status::ready; }

  // Everything left on the output after serve returned.
  std::vector<std::string> drain() {
    ::close(serverOut_);
    serverOut_ = -1;
    std::vector<std::string> lines;
    while (auto l = readLine()) lines.push_back(*l);
    return lines;
  }

 private:
  int toServer_ = -1, fromServer_ = -1, serverIn_ = -1, serverOut_ = -1;
  ContextPtr ctx_;
  CancelFn cancel_;
  std::future<Status> result_;
  std::string buf_;
  bool eof_ = false;
};

inline Json request(const Json& id, const std::string& method, Json params = nullptr) {
  Json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) m["params"] = std::move(params);
  return m;
}

inline Json toolCall(const Json& id, const std::string& tool, Json args = Json::object()) {
  return request(id, "tools/call", {{"name", tool}, {"arguments", std::move(args)}});
}

}  // namespace vd::mcp::testing
