#pragma once
// Leader base addresses: how the followers and the election reach a port.
#include <string>

namespace vd::coord {

// "http://127.0.0.1:21994"; an IPv6 address goes in brackets
// ("http://[::1]:21994") so that the port stays separate.
std::string leaderBaseURL(const std::string& ip, int port);

}  // namespace vd::coord
