// The size cap comes from the environment, read once at first use; this
// executable sets it before anything reads it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/framework.hpp"

namespace {
const bool kEnvSet = [] {
  setenv("VELLUMDOCK_MAX_RESPONSE_CHARS", "300000", 1);
  setenv("LOOM_INK_MAX_RESPONSE_CHARS", "10", 1);
  return true;
}();
}  // namespace

namespace vd::tools {

TEST(SizeCapFromEnvironment, RaisedCapLetsLargeAnswerThrough) {
  ASSERT_TRUE(kEnvSet);
  EXPECT_EQ(maxResponseChars(), 300000u);
  auto out = renderResponse(Result<Json>(Json(std::string(200000, 'x'))));
  EXPECT_FALSE(out.isError);
  EXPECT_EQ(out.firstText().size(), 200002u);
}

}  // namespace vd::tools
