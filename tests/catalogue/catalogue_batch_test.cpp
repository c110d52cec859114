// apply_ops: the batch root, the operation limit, each operation's
// normalisation and validation before anything is sent, and the journal of
// what the plugin reports as created.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue_support.hpp"
#include "catalogue/batch.hpp"

namespace vd::tools::testing {
namespace {

// n copies of one operation in a JSON array, such as 101 rectangles for one over the limit.
Json opsOf(size_t n, const Json& op) { return Json(std::vector<Json>(n, op)); }

struct BatchRefusal {
  const char* name;
  Json arguments;
  std::string message;
};

class BatchRefusals : public CatalogueTest, public ::testing::WithParamInterface<BatchRefusal> {};

// Each case must give its exact message and leave the fake link with no sent request, so no part
// of a refused batch reaches the plugin.
TEST_P(BatchRefusals, RefuseTheWholeBatchBeforeSending) {
  const auto& c = GetParam();
  auto result = call("apply_ops", c.arguments);
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.firstText(), c.message);
  EXPECT_TRUE(link->sent().empty());
}

// A creator with no parameters of its own; normalisation adds the batch root as its parentId.
const Json kRect = {{"op", "create_rectangle"}};

// The root must be a colon-form id: an absent root reads as "", and "@root" is refused because a
// reference cannot be the root. ops must be a non-empty array, and 101 is one over the limit.
// NestedBatchBeforeImageData shows that the nested-batch check runs before the imageData check,
// and ImageDataEvenNull that the key is refused even with a null value.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRefusals,
    ::testing::Values(
        BatchRefusal{"RootAbsent", args(R"({"ops":[{"op":"create_frame"}]})"),
                     R"(parentId must be a node ID in colon format e.g. 4029:12345, got: "")"},
        BatchRefusal{"RootNotAnId", args(R"({"parentId":"a\"b","ops":[{"op":"create_frame"}]})"),
                     R"(parentId must be a node ID in colon format e.g. 4029:12345, got: "a\"b")"},
        BatchRefusal{"RootIsAReference", args(R"({"parentId":"@root","ops":[{"op":"create_frame"}]})"),
                     R"(parentId must be a node ID in colon format e.g. 4029:12345, got: "@root")"},
        BatchRefusal{"OpsAbsent", args(R"({"parentId":"1:2"})"), "ops is required and must not be empty"},
        BatchRefusal{"OpsEmpty", args(R"({"parentId":"1:2","ops":[]})"), "ops is required and must not be empty"},
        BatchRefusal{"OpsNotAList", args(R"({"parentId":"1:2","ops":{"op":"create_frame"}})"),
                     "ops is required and must not be empty"},
        BatchRefusal{"OverTheLimit", Json{{"parentId", "1:2"}, {"ops", opsOf(101, kRect)}},
                     "101 ops exceeds the 100-op limit — split the batch so each call stays reviewable and inside the "
                     "request timeout"},
        BatchRefusal{"NotAnObject", args(R"({"parentId":"1:2","ops":["create_frame"]})"),
                     "ops[0] rejected: must be an object. Nothing was applied."},
        BatchRefusal{"OpMissing", args(R"({"parentId":"1:2","ops":[{"op":"create_frame"},{"nodeId":"1:3"}]})"),
                     R"(ops[1] rejected: missing "op" (the name of a vellumdock write tool). Nothing was applied.)"},
        BatchRefusal{"OpEmpty", args(R"({"parentId":"1:2","ops":[{"op":""}]})"),
                     R"(ops[0] rejected: missing "op" (the name of a vellumdock write tool). Nothing was applied.)"},
        BatchRefusal{"NestedBatchBeforeImageData", args(R"({"parentId":"1:2","ops":[{"op":"apply_ops","imageData":null}]})"),
                     "ops[0] rejected: apply_ops cannot contain apply_ops. Nothing was applied."},
        BatchRefusal{"ImageDataEvenNull", args(R"({"parentId":"1:2","ops":[{"op":"create_frame","imageData":null}]})"),
                     "ops[0] rejected: imageData is not allowed in a batch — base64 payloads overflow the bridge "
                     "frame; call import_image on its own. Nothing was applied."},
        // The first bad operation is reported; the later ones are not examined.
        BatchRefusal{"FirstProblemWins", args(R"({"parentId":"1:2","ops":[{"op":"create_frame"},3,{"op":"apply_ops"}]})"),
                     "ops[1] rejected: must be an object. Nothing was applied."}),
    [](const auto& info) { return std::string(info.param.name); });

// Traced: the root "12-34" becomes "12:34". The first op's name moves into params and gets the
// root as parentId. The second op's empty "as" is dropped and its own "@card" parent kept. The
// third op's nodeId becomes its target list and its color a parameter. continueOnError is sent
// because it was given, even as false, and the answer's data comes back as encoded text with its
// null and "" entries.
TEST_F(CatalogueTest, ApplyOpsSendsOneNormalisedRequest) {
  link->answerOthers(FakePluginLink::withData(args(R"({"created":["5:1",null,""]})")));
  auto result = call("apply_ops", args(R"({
      "parentId": "12-34",
      "continueOnError": false,
      "ops": [
        {"op": "create_frame", "as": "card", "name": "Card"},
        {"op": "create_frame", "as": "", "parentId": "@card"},
        {"op": "set_fills", "nodeId": "@card", "color": "#FFFFFF"}
      ]})"));
  EXPECT_FALSE(result.isError) << result.firstText();
  EXPECT_EQ(result.firstText(), R"({"created":["5:1",null,""]})");
  auto sent = link->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, "apply_ops");
  // The batch request itself has no targets; each op carries its own.
  EXPECT_TRUE(sent[0].nodeIds.empty());
  EXPECT_EQ(sent[0].params, args(R"({
      "parentId": "12:34",
      "continueOnError": false,
      "ops": [
        {"op": "create_frame", "as": "card", "params": {"name": "Card", "parentId": "12:34"}},
        {"op": "create_frame", "params": {"parentId": "@card"}},
        {"op": "set_fills", "nodeIds": ["@card"], "params": {"color": "#FFFFFF"}}
      ]})"));
}

// kMaxBatchOps operations pass, 100 as the index-99 check shows; each gets the root, and
// continueOnError is left out when not given.
TEST_F(CatalogueTest, ApplyOpsAcceptsExactlyTheLimit) {
  auto result = call("apply_ops", Json{{"parentId", "1:2"}, {"ops", opsOf(kMaxBatchOps, kRect)}});
  EXPECT_FALSE(result.isError) << result.firstText();
  auto sent = link->sent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].params["ops"].size(), kMaxBatchOps);
  EXPECT_EQ(sent[0].params["ops"][99], args(R"({"op":"create_rectangle","params":{"parentId":"1:2"}})"));
  EXPECT_FALSE(sent[0].params.contains("continueOnError"));
}

TEST_F(CatalogueTest, ApplyOpsDescribesItsLimit) {
  auto tool = server.findTool("apply_ops");
  ASSERT_TRUE(tool);
  // The description is matched word for word, so any change to the schema text must be made here
  // too.
  EXPECT_EQ(tool->inputSchema["properties"]["ops"]["description"],
            R"(Operations in order, 1-100. Each is {"op": "<write tool name>", ...that tool's params}, plus optional "as" to name the created node for later "@" references. Aim for 30-60 per call.)");
}

struct NormaliseCase {
  const char* name;
  const char* raw;
  const char* wire;  // the operation as sent
};

class NormaliseOps : public ::testing::TestWithParam<NormaliseCase> {};

// Every case is normalised against the root "12:34".
TEST_P(NormaliseOps, GiveTheWireForm) {
  auto op = normalizeBatchOp(args(GetParam().raw), "12:34");
  ASSERT_TRUE(op.ok()) << op.error().message();
  EXPECT_EQ(op->toJson(), args(GetParam().wire)) << json::encode(op->toJson());
}

// Creators such as create_text, create_instance, import_svg and create_frame get the root when
// parentId is absent or not a string; clone_node keeps a non-string parentId as it is. A
// hyphenated parent becomes colon form, and an empty or "@" parent is kept. nodeIds keeps its
// strings, normalised, dropping non-strings and "" but keeping a bare "@". A non-list nodeIds and
// an empty nodeId give no targets, a non-string "as" is dropped, and references outside targets
// and parent stay untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseOps,
    ::testing::Values(
        NormaliseCase{"CreatorGetsTheRoot", R"({"op":"create_text","text":"a"})",
                      R"({"op":"create_text","params":{"text":"a","parentId":"12:34"}})"},
        NormaliseCase{"InstanceGetsTheRoot", R"({"op":"create_instance","componentId":"1:1"})",
                      R"({"op":"create_instance","params":{"componentId":"1:1","parentId":"12:34"}})"},
        NormaliseCase{"NonStringParentReplacedForCreators", R"({"op":"import_svg","parentId":5})",
                      R"({"op":"import_svg","params":{"parentId":"12:34"}})"},
        NormaliseCase{"NonStringParentKeptForOthers", R"({"op":"clone_node","parentId":5})",
                      R"({"op":"clone_node","params":{"parentId":5}})"},
        NormaliseCase{"OthersGetNoRoot", R"({"op":"set_opacity","opacity":0.5})",
                      R"({"op":"set_opacity","params":{"opacity":0.5}})"},
        NormaliseCase{"ParentNormalised", R"({"op":"clone_node","parentId":"3-4"})",
                      R"({"op":"clone_node","params":{"parentId":"3:4"}})"},
        NormaliseCase{"EmptyParentStaysEmpty", R"({"op":"create_frame","parentId":""})",
                      R"({"op":"create_frame","params":{"parentId":""}})"},
        NormaliseCase{"ReferenceParentKept", R"({"op":"create_frame","parentId":"@card"})",
                      R"({"op":"create_frame","params":{"parentId":"@card"}})"},
        NormaliseCase{"TargetsFromNodeIds", R"({"op":"delete_nodes","nodeIds":["1-2","@a",3,"","@"]})",
                      R"({"op":"delete_nodes","nodeIds":["1:2","@a","@"],"params":{}})"},
        NormaliseCase{"NodeIdsNeverAParameter", R"({"op":"delete_nodes","nodeIds":"1:2","nodeId":""})",
                      R"({"op":"delete_nodes","params":{}})"},
        NormaliseCase{"AsNotAStringDropped", R"({"op":"create_frame","as":7})",
                      R"({"op":"create_frame","params":{"parentId":"12:34"}})"},
        NormaliseCase{"OtherReferencesUntouched", R"({"op":"swap_component","nodeId":"@i","componentId":"@c"})",
                      R"({"op":"swap_component","nodeIds":["@i"],"params":{"componentId":"@c"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// nodeId and nodeIds merge into one target list; is_permutation checks the members and their count
// but leaves their order open.
TEST(BatchOps, NodeIdAndNodeIdsAreAllTargets) {
  auto op = normalizeBatchOp(args(R"({"op":"move_nodes","nodeId":"5-6","nodeIds":["1:2","@a"],"x":1})"), "1:1");
  ASSERT_TRUE(op.ok());
  std::vector<std::string> expected = {"5:6", "1:2", "@a"};
  EXPECT_TRUE(std::is_permutation(op->nodeIds.begin(), op->nodeIds.end(), expected.begin(), expected.end()));
  // Neither id field stays in params.
  EXPECT_EQ(op->params, args(R"({"x":1})"));
}

// forValidation swaps "@" references in targets and parentId for "0:0" so colon-format checks
// pass, while componentId keeps "@c". It returns new values and leaves the op's own references as
// they were.
TEST(BatchOps, ValidationSeesPlaceholdersOnlyForTargetsAndParent) {
  BatchOp op;
  op.op = "create_instance";
  op.nodeIds = {"@a", "1:2"};
  op.params = args(R"({"parentId":"@card","componentId":"@c"})");
  auto [ids, params] = forValidation(op);
  EXPECT_EQ(ids, (std::vector<std::string>{"0:0", "1:2"}));
  EXPECT_EQ(params, args(R"({"parentId":"0:0","componentId":"@c"})"));
  // The operation itself keeps its references.
  EXPECT_EQ(op.nodeIds[0], "@a");
  EXPECT_EQ(op.params["parentId"], "@card");

  // Without references the params come back equal.
  op.params = args(R"({"parentId":"3:4"})");
  EXPECT_EQ(forValidation(op).second, op.params);
}

// Each op is checked against its own tool's rules: combine_as_variants given componentIds fails,
// and the message names the index and the op. A componentId reference is refused because only
// targets and parent are substituted. The last batch passes although "get_node_typo_tool" names no
// listed tool, and "@set" passes as a parent reference.
TEST_F(CatalogueTest, BatchValidationRunsOnEveryOperation) {
  auto refused = call("apply_ops", args(R"({"parentId":"1:2","ops":[
      {"op":"create_frame"},
      {"op":"combine_as_variants","componentIds":["1:3","1:4"]}]})"));
  EXPECT_TRUE(refused.isError);
  EXPECT_TRUE(text::startsWith(refused.firstText(), "ops[1] (combine_as_variants) rejected: ")) << refused.firstText();
  EXPECT_TRUE(text::endsWith(refused.firstText(), ". Nothing was applied."));

  auto reference = call("apply_ops", args(R"({"parentId":"1:2","ops":[{"op":"create_instance","componentId":"@c"}]})"));
  EXPECT_EQ(reference.firstText(),
            "ops[0] (create_instance) rejected: componentId must use colon format e.g. 4029:12345, got: @c. Nothing "
            "was applied.");
  // Neither refused batch sent anything.
  EXPECT_TRUE(link->sent().empty());

  auto passes = call("apply_ops", args(R"({"parentId":"1:2","ops":[
      {"op":"combine_as_variants","nodeIds":["1:3","1:4"]},
      {"op":"create_frame","parentId":"@set"},
      {"op":"get_node_typo_tool"}]})"));
  EXPECT_FALSE(passes.isError) << passes.firstText();
}

// Defaulted equality lets whole lists of recorded calls be compared at once.
struct Recorded {
  std::string tool;
  std::vector<std::string> nodeIds;
  std::optional<Json> answer;
  bool operator==(const Recorded&) const = default;
};

// Collects each callback made by journalBatch, in order.
std::vector<Recorded> journal(const std::vector<BatchOp>& ops, const Result<Json>& outcome) {
  std::vector<Recorded> out;
  journalBatch(ops, outcome, [&](const std::string& tool, const std::vector<std::string>& ids,
                                 const std::optional<Json>& answer) { out.push_back({tool, ids, answer}); });
  return out;
}

// The answer as the node's send path returns it.
Result<Json> answer(std::optional<Json> data, std::string error = {}) {
  bridge::BridgeResponse r;
  r.type = "apply_ops";
  r.data = std::move(data);
  r.error = std::move(error);
  return coord::pluginAnswer(r);
}

// Five ops, and only set_fills has a target.
TEST(BatchJournal, RecordsOnlyTheOperationsCoveredByCreated) {
  std::vector<BatchOp> ops;
  for (const char* name : {"create_frame", "set_fills", "create_text", "delete_nodes", "create_rectangle"}) {
    BatchOp op;
    op.op = name;
    if (std::string(name) == "set_fills") op.nodeIds = {"@card"};
    ops.push_back(op);
  }

  // Two created entries cover the first two ops: create_frame is recorded with {"id":"5:1"}, and
  // set_fills with its targets but no answer, because its entry is null. The three uncovered ops
  // are not recorded.
  EXPECT_EQ(journal(ops, answer(args(R"({"created":["5:1",null]})"))),
            (std::vector<Recorded>{{"create_frame", {}, Json{{"id", "5:1"}}}, {"set_fills", {"@card"}, std::nullopt}}));
  // Three entries cover three ops: "" and 7 give no answer, and "5:3" gives create_text its id.
  // delete_nodes at index 3 and the op after it are not recorded.
  EXPECT_EQ(journal(ops, answer(args(R"({"created":["",7,"5:3"],"failedIndex":3})"))),
            (std::vector<Recorded>{{"create_frame", {}, std::nullopt},
                                   {"set_fills", {"@card"}, std::nullopt},
                                   {"create_text", {}, Json{{"id", "5:3"}}}}));
  // More entries than operations: only the operations count.
  EXPECT_EQ(journal({ops[0]}, answer(args(R"({"created":["5:1","5:2"]})"))).size(), 1u);

  // Nothing is recorded when the send failed, when the plugin reported an error even alongside
  // created ids, when there is no data, when the data is not an object, or when created is not a
  // list.
  struct Nothing {
    const char* why;
    Result<Json> outcome;
  } nothing[] = {
      {"send failed", Error("request timed out")},
      {"plugin error", answer(args(R"({"created":["5:1"]})"), "op 0 failed")},
      {"no data", answer(std::nullopt)},
      {"not an object", answer(args(R"(["5:1"])"))},
      {"created not a list", answer(args(R"({"created":"5:1"})"))},
  };
  for (const auto& n : nothing) EXPECT_TRUE(journal(ops, n.outcome).empty()) << n.why;
}

}  // namespace
}  // namespace vd::tools::testing
