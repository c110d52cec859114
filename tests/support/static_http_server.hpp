#pragma once
// A small HTTP/1.1 file server on 127.0.0.1 for tests: fixed routes, request
// counting, and scripted faults (a body cut off half-way).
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
      serve(c);
      ::close(c);
    }
  }

  void serve(int c) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, static_cast<size_t>(n));
    }
    auto sp1 = req.find(' ');
    auto sp2 = req.find(' ', sp1 + 1);
    std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
    Route r{404, "404 page not found\n", false};
    {
      std::lock_guard lk(mu_);
      requests_.push_back(path);
      if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    }
    std::string reason = r.status == 200 ? "OK" : r.status == 404 ? "Not Found" : "Error";
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason +
                       "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
    sendAll(c, head);
    sendAll(c, r.cutHalfway ? r.body.substr(0, r.body.size() / 2) : r.body);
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
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
};

}  // namespace vd::testing
