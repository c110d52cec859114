#include "coord/address.hpp"

#include <fmt/format.h>


namespace vd::coord {

std::string leaderBaseURL(const std::string& ip, int port) {
  if (ip.find(':') != std::string::npos) return fmt::format("http://[{}]:{}", ip, port);
  return fmt::format("http://{}:{}", ip, port);
}

}  // namespace vd::coord
