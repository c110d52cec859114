#pragma once
// A small HTTP/1.1 file server on 127.0.0.1 for tests: fixed routes, request
// and connection counting, and scripted faults (a body cut off half-way, a
// kept connection closed). It serves one connection at a time; by default
// every answer closes its connection, with keepAlive(true) it does not.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_http.hpp"

namespace vd::testing {

class StaticHttpServer {
 public:
  struct Route {
    int status = 200;
    std::string body;
    bool cutHalfway = false;  // announce the full length, send half, close
  };

  StaticHttpServer() {
    fd_ = listenLocal(0, 64, &port_);
    thread_ = std::thread([this] { acceptLoop(); });
  }

  ~StaticHttpServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void set(const std::string& path, Route r) {
    std::lock_guard lk(mu_);
    routes_[path] = std::move(r);
  }
  void set(const std::string& path, std::string body) { set(path, Route{200, std::move(body), false}); }
  void remove(const std::string& path) {
    std::lock_guard lk(mu_);
    routes_.erase(path);
  }
  void keepAlive(bool on) { keepAlive_ = on; }
  // The next request read is not answered: its connection is closed.
  void dropNextRequest() { dropNext_ = true; }
  // The next answer (which still announces a kept connection) is followed
  // by closing the connection.
  void closeAfterNextAnswer() { closeNext_ = true; }
  int accepted() const { return accepted_; }
  int closed() const { return closed_; }

  std::vector<std::string> requests() const {
    std::lock_guard lk(mu_);
    return requests_;
  }
  void clearRequests() {
    std::lock_guard lk(mu_);
    requests_.clear();
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      ++accepted_;
      serve(c);
      ::close(c);
      ++closed_;
    }
  }

  void serve(int c) {
    std::string in;
    char buf[4096];
    auto more = [&] {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n > 0) in.append(buf, static_cast<size_t>(n));
      return n > 0;
    };
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos)
        if (!more()) return;
      std::string head = in.substr(0, end + 4);
      size_t length = contentLength(head);
      while (in.size() < end + 4 + length)
        if (!more()) return;
      in.erase(0, end + 4 + length);

      auto sp1 = head.find(' ');
      auto sp2 = head.find(' ', sp1 + 1);
      std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
      Route r{404, "404 page not found\n", false};
      {
        std::lock_guard lk(mu_);
        requests_.push_back(path);
        if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
      }
      if (dropNext_.exchange(false)) return;
      bool keep = keepAlive_;
      std::string reason = r.status == 200 ? "OK" : r.status == 404 ? "Not Found" : "Error";
      std::string answer = "HTTP/1.1 " + std::to_string(r.status) + " " + reason +
                           "\r\nContent-Length: " + std::to_string(r.body.size()) +
                           (keep ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
      // One send: a second small one would wait for the client's delayed
      // acknowledgement on a kept connection.
      answer += r.cutHalfway ? r.body.substr(0, r.body.size() / 2) : r.body;
      sendAll(c, answer);
      if (!keep || r.cutHalfway || closeNext_.exchange(false)) return;
    }
  }

  static size_t contentLength(const std::string& head) {
    std::string lower;
    for (char ch : head) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
  }

  static void sendAll(int c, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> keepAlive_{false};
  std::atomic<bool> dropNext_{false};
  std::atomic<bool> closeNext_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
};

}  // namespace vd::testing
