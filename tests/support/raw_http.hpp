#pragma once
// A deliberately plain HTTP/1.1 client on POSIX sockets, so that tests can
// send exactly the headers and bodies they mean to (tests only).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace vd::testing {

struct RawReply {
  int status = 0;  // 0: no answer
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

inline int connectLocal(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{30, 0};  // a hang detector, not a timing
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

inline bool sendAllBytes(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

inline RawReply parseReply(const std::string& raw) {
  RawReply r;
  auto end = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return r;
  r.status = std::stoi(raw.substr(9, 3));
  size_t pos = raw.find("\r\n") + 2;
  while (pos < end) {
    size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t v = line.find_first_not_of(' ', colon + 1);
      r.headers[name] = v == std::string::npos ? "" : line.substr(v);
    }
    pos = eol + 2;
  }
  r.body = raw.substr(end + 4);
  if (auto it = r.headers.find("content-length"); it != r.headers.end())
    r.body.resize(std::min(r.body.size(), static_cast<size_t>(std::stoul(it->second))));
  return r;
}

// One request on its own connection ("Connection: close"); reads to the end.
// The Host header is 127.0.0.1 unless `headers` give one ("Host:" alone sends
// none).
inline RawReply rawRequest(int port, const std::string& method, const std::string& path,
                           const std::vector<std::string>& headers = {}, const std::string& body = {}) {
  int fd = connectLocal(port);
  if (fd < 0) return {};
  bool ownHost = false;
  for (const auto& h : headers) ownHost = ownHost || h.rfind("Host:", 0) == 0;
  std::string req = method + " " + path + " HTTP/1.1\r\n" + (ownHost ? "" : "Host: 127.0.0.1\r\n") +
                    "Connection: close\r\n";
  for (const auto& h : headers)
    if (h != "Host:") req += h + "\r\n";
  if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n";
  sendAllBytes(fd, req + body);
  std::string raw;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return parseReply(raw);
}

// Whether the peer has closed `fd`: waits (at most the socket's receive
// time-out, a hang detector) for the end of input, skipping any answer.
inline bool closedByPeer(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

// Whether `fd` is still open with nothing to read, without waiting.
inline bool stillOpen(int fd) {
  char b;
  ssize_t n = ::recv(fd, &b, 1, MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// A socket listening on 127.0.0.1:`port` (0: any free port); -1 when the
// port cannot be bound. `boundPort` receives the port it holds.
inline int listenLocal(int port, int backlog, int* boundPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (boundPort) *boundPort = ntohs(a.sin_port);
  return fd;
}

// A free local port (bound once, then released).
inline int freePort() {
  int port = 0;
  int fd = listenLocal(0, 1, &port);
  if (fd >= 0) ::close(fd);
  return port;
}

// Holds a local port with a listener that accepts and never answers.
class SilentListener {
 public:
  explicit SilentListener(int port = 0) : fd_(listenLocal(port, 16, &port_)), bound_(fd_ >= 0) {}
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }
  int port() const { return port_; }

 private:
  int port_ = 0;  // before fd_: listenLocal writes it while fd_ is initialised
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace vd::testing
