// get_design_context refuses answers of a plugin that ignored nodeIds or
// diffAgainst, and passes the others through.
#include <gtest/gtest.h>

#include "catalogue_support.hpp"

namespace vd::tools::testing {
namespace {

// These exact texts are compared with the result, so a change in wording must be mirrored here.
constexpr const char* kIgnoredNodeIds =
    "the Vellumdock plugin ignored nodeIds — it is older than this server; update the plugin, or select the nodes "
    "and call without nodeIds";
constexpr const char* kIgnoredDiff =
    "the Vellumdock plugin ignored diffAgainst — it is older than this server; update the plugin, or read each "
    "state without diffAgainst";

struct AnswerCase {
  const char* name;
  const char* args;
  const char* answer;   // the plugin's data; nullptr for none
  const char* refusal;  // nullptr: the answer is passed through
};

class DesignContextAnswers : public CatalogueTest, public ::testing::WithParamInterface<AnswerCase> {};

// The request is always sent, so the check is on the answer; an answer that passes is returned as
// its encoded data, or "null" when none came.
TEST_P(DesignContextAnswers, AcceptOnlyWhatThePluginHonoured) {
  const auto& c = GetParam();
  // Without answer text the fake plugin answers with null data.
  link->answerOthers(FakePluginLink::withData(c.answer ? args(c.answer) : Json(nullptr)));
  auto result = call("get_design_context", args(c.args));
  ASSERT_EQ(link->sent().size(), 1u);
  if (c.refusal) {
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.firstText(), c.refusal);
  } else {
    EXPECT_FALSE(result.isError) << result.firstText();
    EXPECT_EQ(result.firstText(), c.answer ? json::encode(args(c.answer)) : "null");
  }
}

// Request ids are normalised and de-duplicated before the comparison, so "12-34" matches root
// "12:34", and "1:2" with "1-2" needs only one root. The roots must equal that set exactly, so a
// missing or an extra root is refused, and a missing context, absent data or a non-string id
// counts as ignored. Without nodeIds, or with an empty list, nothing is checked. With diffAgainst,
// the context must be non-empty and every root must carry a non-empty diffBase; an empty
// diffAgainst is not sent and not checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesignContextAnswers,
    ::testing::Values(
        AnswerCase{"HyphenatedIdMatchesItsColonRoot", R"({"nodeIds":["12-34"]})", R"({"context":[{"id":"12:34"}]})", nullptr},
        AnswerCase{"RepeatedRequestIdCountsOnce", R"({"nodeIds":["1:2","1-2"]})", R"({"context":[{"id":"1:2"}]})", nullptr},
        AnswerCase{"OneOfTwoMissing", R"({"nodeIds":["1:2","3:4"]})", R"({"context":[{"id":"1:2"}]})", kIgnoredNodeIds},
        AnswerCase{"ExtraRoot", R"({"nodeIds":["1:2","3:4"]})",
                   R"({"context":[{"id":"1:2"},{"id":"3:4"},{"id":"5:6"}]})", kIgnoredNodeIds},
        AnswerCase{"NoContext", R"({"nodeIds":["1:2"]})", R"({"nodes":[{"id":"1:2"}]})", kIgnoredNodeIds},
        AnswerCase{"NoData", R"({"nodeIds":["1:2"]})", nullptr, kIgnoredNodeIds},
        AnswerCase{"RootIdNotAString", R"({"nodeIds":["1:2"]})", R"({"context":[{"id":12}]})", kIgnoredNodeIds},
        AnswerCase{"WithoutNodeIdsNoCheck", R"({})", R"({"context":[{"id":"9:9"}]})", nullptr},
        AnswerCase{"WithoutNodeIdsEmptyAnswer", R"({"nodeIds":[]})", nullptr, nullptr},
        AnswerCase{"DiffHonoured", R"({"nodeIds":["1:2"],"diffAgainst":"5-6"})",
                   R"({"context":[{"id":"1:2","diffBase":"5:6","changes":[]}]})", nullptr},
        AnswerCase{"DiffWithEmptyContext", R"({"diffAgainst":"5:6"})", R"({"context":[]})", kIgnoredDiff},
        AnswerCase{"DiffBaseMissing", R"({"diffAgainst":"5:6"})",
                   R"({"context":[{"id":"1:2","diffBase":"5:6"},{"id":"3:4"}]})", kIgnoredDiff},
        AnswerCase{"DiffBaseEmpty", R"({"diffAgainst":"5:6"})", R"({"context":[{"id":"1:2","diffBase":""}]})", kIgnoredDiff},
        AnswerCase{"EmptyDiffAgainstIsNotSent", R"({"diffAgainst":""})", R"({"context":[]})", nullptr},
        // The nodeIds check comes first.
        AnswerCase{"BothIgnored", R"({"nodeIds":["1:2"],"diffAgainst":"5:6"})", R"({"context":[{"id":"3:4"}]})",
                   kIgnoredNodeIds}),
    [](const auto& info) { return std::string(info.param.name); });

// The non-string 7 is dropped from the targets, and diffAgainst goes out normalised in params
// while nodeIds travel separately.
TEST_F(CatalogueTest, DesignContextSendsNormalisedIdsAndDiffBase) {
  link->answerOthers(FakePluginLink::withData(args(R"({"context":[{"id":"12:34","diffBase":"5:6"}]})")));
  auto result = call("get_design_context", args(R"({"nodeIds":["12-34",7],"diffAgainst":"5-6"})"));
  EXPECT_FALSE(result.isError) << result.firstText();
  auto sent = link->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].nodeIds, std::vector<std::string>{"12:34"});
  EXPECT_EQ(sent[0].params, args(R"({"diffAgainst":"5:6"})"));
}

// A plugin error comes back as its own text and is not replaced by the ignored-nodeIds message.
TEST_F(CatalogueTest, DesignContextRendersPluginErrorsWithoutChecking) {
  link->answerOthers(FakePluginLink::withPluginError("node 1:2 not found"));
  auto result = call("get_design_context", args(R"({"nodeIds":["1:2"]})"));
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.firstText(), "node 1:2 not found");
}

}  // namespace
}  // namespace vd::tools::testing
