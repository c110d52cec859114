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

}  // namespace vd
