#include <gtest/gtest.h>

#include <string>

#include "validate/validate.hpp"

namespace vd::validate {
namespace {

TEST(NodeID, MatchesTheColonFormOnly) {
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {"12:34", true},
      {"4029:12345", true},
      {"0:0", true},
      {"I5:6;7:8", true},           // an instance sub-layer path
      {"I5:6", true},
      {"1:2;3:4;5:6", true},
      {"12-34", false},             // the URL form
      {"12:34;", false},            // a trailing semicolon
      {" 12:34", false},            // nothing is trimmed
      {"12:34 ", false},
      {"", false},
      {"I", false},
      {"i5:6", false},              // only a capital I
      {"II5:6", false},
      {"5:6;I7:8", false},          // I only at the start
      {":34", false},
      {"12:", false},
      {"12", false},
      {"12:34:56", false},
      {"1:2;;3:4", false},
      {";1:2", false},
      {"a:b", false},
      {"١٢:٣٤", false},             // only ASCII digits count
      {std::string("1:2\0", 4), false},
      {"@card", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNodeID(c.id), c.valid) << "id: " << c.id;
  }
}

TEST(NodeID, NormalizeTurnsTheHyphenatedFormIntoColons) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"12-34", "12:34"},
      {"I1-2", "I1:2"},
      {"I5-6;7-8", "I5:6;7:8"},
      {"12:34", "12:34"},        // already valid
      {"1-2-3", "1-2-3"},        // 1:2:3 would not match
      {"12-34:5", "12-34:5"},    // has a colon: left alone
      {"I1-2;3:4", "I1-2;3:4"},  // has a colon: left alone even though the rewrite would match
      {"abc-def", "abc-def"},
      {"-", "-"},
      {"12-", "12-"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeNodeID(c.in), c.want) << "in: " << c.in;
  }
}

}  // namespace
}  // namespace vd::validate
