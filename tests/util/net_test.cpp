/*
 * Tests the address helpers in util/net: joining a host and port, splitting host:port text, and
 * the fixed list of candidate leader ports. Each test runs a table of cases through one function
 * and compares the fields.
 */
#include "util/net.hpp"

#include <gtest/gtest.h>

namespace vd {
namespace {

// In these cases only hosts containing a colon are bracketed, including a zone suffix and an
// IPv4-mapped address.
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

// A missing port is reported as 0, and bracketed records whether the host had brackets. An
// explicit port must be decimal digits from 1 to 65535. "00080" is accepted but "021994" is
// refused.
TEST(SplitHostPort, HostsPortsAndWhatIsRefused) {
  struct Case {
    std::string_view text;
    std::optional<HostPort> want;  // nullopt: refused
  };
  const Case cases[] = {
      {"127.0.0.1:21994", HostPort{"127.0.0.1", false, 21994}},
      {"localhost", HostPort{"localhost", false, 0}},
      {"[::1]:21994", HostPort{"::1", true, 21994}},
      {"[::1]", HostPort{"::1", true, 0}},
      {"host:65535", HostPort{"host", false, 65535}},
      {"host:00080", HostPort{"host", false, 80}},
      {"", std::nullopt},
      {":21994", std::nullopt},
      {"[]:1", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]x", std::nullopt},
      {"[::1]:", std::nullopt},
      {"host:", std::nullopt},
      {"::1:21994", std::nullopt},  // an IPv6 literal needs brackets
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:021994", std::nullopt},
      {"host:+80", std::nullopt},
      {"host:80x", std::nullopt},
  };
  // The presence of a result is asserted before any fields are compared, so a refused case never
  // reads a missing value.
  for (const auto& c : cases) {
    auto got = splitHostPort(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->host, c.want->host) << c.text;
    EXPECT_EQ(got->bracketed, c.want->bracketed) << c.text;
    EXPECT_EQ(got->port, c.want->port) << c.text;
  }
}

// The list must be exactly these five values in rising order.
TEST(CandidateLeaderPorts, TheFiveElectionPortsInOrder) {
  EXPECT_EQ(candidateLeaderPorts(), (std::vector<int>{21994, 21995, 21996, 21997, 21998}));
}

}  // namespace
}  // namespace vd
