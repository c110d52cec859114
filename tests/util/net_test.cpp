#include "util/net.hpp"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(JoinHostPort, BracketsOnlyIpv6Literals) {
  struct Case {
    std::string_view host;
    int port;
    std::string_view want;
  };
  const Case cases[] = {
      {"127.0.0.1", 21994, "127.0.0.1:21994"},
      {"localhost", 80, "localhost:80"},
      {"::1", 21994, "[::1]:21994"},
      {"fe80::1%eth0", 21998, "[fe80::1%eth0]:21998"},
      {"::ffff:127.0.0.1", 1, "[::ffff:127.0.0.1]:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinHostPort(c.host, c.port), c.want) << c.host;
}

TEST(CandidateLeaderPorts, TheFiveElectionPortsInOrder) {
  EXPECT_EQ(candidateLeaderPorts(), (std::vector<int>{21994, 21995, 21996, 21997, 21998}));
}

}  // namespace
}  // namespace vd
