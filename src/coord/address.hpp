#pragma once
// Leader base addresses: how the followers and the election reach a port.
#include <string>
#include <string_view>

namespace vd::coord {

// "http://127.0.0.1:21994"; an IPv6 address goes in brackets
// ("http://[::1]:21994") so that the port stays separate.
std::string leaderBaseURL(const std::string& ip, int port);

// Whether a request's Host header names this service: "localhost", a
// 127.0.0.0/8 address, [::1] or the listen address `ip`, either without a
// port or with `port`. Anything else — in particular a name that a web page
// rebound to 127.0.0.1 — is refused, so that pages cannot read the service.
bool isServiceHost(std::string_view host, const std::string& ip, int port);

}  // namespace vd::coord
