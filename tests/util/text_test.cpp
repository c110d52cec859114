#include "util/text.hpp"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(Text, LowerFirstMakesOutsideMessagesFragments) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Permission denied", "permission denied"},
      {"Couldn't connect to server", "couldn't connect to server"},
      {"TLS handshake failed", "TLS handshake failed"},  // an acronym keeps its case
      {"EOF", "EOF"},
      {"A", "a"},
      {"already lower", "already lower"},
      {"", ""},
      {"\xC3\x89" "chec", "\xC3\x89" "chec"},  // only ASCII letters change
  };
  for (const auto& c : cases) EXPECT_EQ(text::lowerFirst(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vd
