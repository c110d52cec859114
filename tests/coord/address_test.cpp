// Which Host headers name the leader's service.
#include <gtest/gtest.h>

#include "coord/address.hpp"

namespace vd::coord {
namespace {

TEST(ServiceHost, OnlyLocalNamesWithTheServicePort) {
  struct Case {
    std::string host;
    std::string ip;  // the listen address
    bool want;
  };
  const std::vector<Case> cases = {
      // What the plugin's frame and the followers send.
      {"localhost:21994", "127.0.0.1", true},
      {"127.0.0.1:21994", "127.0.0.1", true},
      {"LocalHost:21994", "127.0.0.1", true},
      {"localhost", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.4.5.6:21994", "127.0.0.1", true},
      {"[::1]:21994", "127.0.0.1", true},
      {"[::1]", "127.0.0.1", true},
      {"[::ffff:127.0.0.1]:21994", "127.0.0.1", true},
      // The listen address itself, however it is spelt.
      {"0.0.0.0:21994", "0.0.0.0", true},
      {"192.168.1.20:21994", "192.168.1.20", true},
      {"[fe80::1]:21994", "fe80::1", true},
      {"[fe80:0::1]:21994", "fe80::1", true},
      {"[::1]:21994", "::1", true},
      // A rebound name, or an address the service was not told to use.
      {"evil.example:21994", "127.0.0.1", false},
      {"evil.example", "127.0.0.1", false},
      {"localhost.evil.example:21994", "127.0.0.1", false},
      {"127.0.0.1.evil.example:21994", "127.0.0.1", false},
      {"localhost.:21994", "127.0.0.1", false},
      {"192.168.1.20:21994", "127.0.0.1", false},
      {"192.168.1.20:21994", "0.0.0.0", false},
      {"[fe80::1]:21994", "127.0.0.1", false},
      // Another port, or a malformed one.
      {"localhost:21995", "127.0.0.1", false},
      {"127.0.0.1:80", "127.0.0.1", false},
      {"localhost:", "127.0.0.1", false},
      {"localhost:021994", "127.0.0.1", false},
      {"localhost:21994x", "127.0.0.1", false},
      {"localhost:-1", "127.0.0.1", false},
      {"[::1]:", "127.0.0.1", false},
      {"[::1]x", "127.0.0.1", false},
      // Addresses in forms a browser would treat as names, or not at all.
      {"127.1:21994", "127.0.0.1", false},
      {"0x7f000001:21994", "127.0.0.1", false},
      {"::1", "127.0.0.1", false},
      {"[127.0.0.1]:21994", "127.0.0.1", false},
      {"[localhost]:21994", "127.0.0.1", false},
      {"[::1", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {":21994", "127.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isServiceHost(c.host, c.ip, 21994), c.want) << c.host << " on " << c.ip;
}

}  // namespace
}  // namespace vd::coord
