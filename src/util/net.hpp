#pragma once
// Addresses and ports as the leader, its followers and the plugins name them.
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

}  // namespace vd
