#include "coord/address.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <cstring>

#include "util/net.hpp"
#include "util/text.hpp"

namespace vd::coord {

std::string leaderBaseURL(const std::string& ip, int port) {
  return "http://" + joinHostPort(ip, port);
}

namespace {

// An address in network order: 4 bytes for IPv4, 16 for IPv6; empty when the
// text is not an address literal.
std::string addressBytes(const std::string& text, bool v6) {
  unsigned char buf[16];
  if (inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), buf) != 1) return {};
  return std::string(reinterpret_cast<const char*>(buf), v6 ? 16 : 4);
}

bool isLoopback(const std::string& bytes) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() == 4) return b(0) == 127;
  if (bytes.size() != 16) return false;
  static const unsigned char loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes.data(), loop6, 16) == 0) return true;
  return std::memcmp(bytes.data(), mapped, 12) == 0 && b(12) == 127;
}

}  // namespace

bool isServiceHost(std::string_view host, const std::string& ip, int port) {
  auto split = splitHostPort(host);
  if (!split || (split->port != 0 && split->port != port)) return false;
  const std::string& name = split->host;
  bool bracketed = split->bracketed;

  if (!bracketed && text::toLower(name) == "localhost") return true;
  // Only literal addresses from here on: an IPv6 one must be bracketed, an
  // IPv4 one must not.
  std::string bytes = addressBytes(name, bracketed);
  if (bytes.empty()) return false;
  if (isLoopback(bytes)) return true;
  bool ipIsV6 = ip.find(':') != std::string::npos;
  return ipIsV6 == bracketed && bytes == addressBytes(ip, ipIsV6);
}

}  // namespace vd::coord
