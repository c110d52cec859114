#pragma once
// Addresses and ports as the leader, its followers and the plugins name them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// The ports a leader may listen on, in the order copies and plugins try them
// (21994–21998).
const std::vector<int>& candidateLeaderPorts();

// "host:port"; an IPv6 literal goes in brackets ("[::1]:21994") so that the
// port stays separate.
std::string joinHostPort(std::string_view host, int port);

// A host with an optional port, split: "host", "host:port", "[v6]" or
// "[v6]:port". The host is kept without brackets; port 0 means none given.
struct HostPort {
  std::string host;
  bool bracketed = false;
  int port = 0;
};
// nullopt when malformed: an empty host, an unclosed bracket, a colon in an
// unbracketed host, anything after "]" but a port, or a port that is not
// 1–65535 in at most five digits.
std::optional<HostPort> splitHostPort(std::string_view text);

}  // namespace vd
