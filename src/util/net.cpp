/*
 * Formats and parses host-and-port text for leader addresses: joinHostPort brackets an IPv6
 * literal so splitHostPort can read it back, and splitHostPort passes the port digits to
 * parsePort, whose 0 also means rejection.
 */
#include "util/net.hpp"

#include <fmt/format.h>

namespace vd {

const std::vector<int>& candidateLeaderPorts() {
  static const std::vector<int> ports = {21994, 21995, 21996, 21997, 21998};
  return ports;
}

std::string joinHostPort(std::string_view host, int port) {
  // Only an IPv6 literal contains a colon.
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

namespace {

// "1".."65535" in at most five digits; 0 when it is not.
int parsePort(std::string_view digits) {
  // Five digits at most keeps p at or below 99999 before the range check, so the int cannot
  // overflow; "00080" passes as 80, while "0" returns 0 and is rejected.
  if (digits.empty() || digits.size() > 5) return 0;
  int p = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    p = p * 10 + (c - '0');
  }
  return p <= 65535 ? p : 0;
}

}  // namespace

std::optional<HostPort> splitHostPort(std::string_view text) {
  HostPort hp;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hp.host = std::string(text.substr(1, close - 1));
    hp.bracketed = true;
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
  } else {
    auto colon = text.find(':');
    hp.host = std::string(text.substr(0, colon));
    // rest keeps its leading colon, so a second colon is searched from index 1: "a:1:2" fails and
    // "a:80" reaches the port.
    if (colon != std::string_view::npos) rest = text.substr(colon);
    if (rest.find(':', 1) != std::string_view::npos) return std::nullopt;  // an IPv6 literal needs brackets
  }
  if (hp.host.empty()) return std::nullopt;
  if (!rest.empty()) {
    hp.port = parsePort(rest.substr(1));
    if (hp.port == 0) return std::nullopt;
  }
  return hp;
}

}  // namespace vd
