// ValidateRPC over one apply_ops batch of 100 realistic operations: the local
// checks that run before a batch is sent.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "util/json.hpp"
#include "validate/validate.hpp"

namespace {

using vd::Json;

// One apply_ops entry in the form validateRPC receives: the tool name, the node IDs it targets and
// its parameters.
struct Op {
  std::string tool;
  std::vector<std::string> ids;
  Json params;
};

// Parses one of the parameter literals below and converts its numbers to doubles with
// numbersToDoubles before validation sees them.
Json parse(const char* text) { return vd::json::numbersToDoubles(*vd::json::parse(text)); }

// A card grid: frames with auto layout, texts, instances, fills, reactions.
// References (@name) are already replaced by 0:0, as for validation.
std::vector<Op> batch() {
  // Ten distinct operations covering creation, fills, corners, effects, reactions, sizing,
  // renaming and moving. Every ID is in colon form.
  const Op pattern[] = {
      {"create_frame", {},
       parse(R"({"name":"Card","parentId":"0:0","width":320,"height":200,"layoutMode":"VERTICAL",
                 "primaryAxisAlignItems":"MIN","counterAxisAlignItems":"CENTER","primaryAxisSizingMode":"AUTO",
                 "itemSpacing":12,"paddingLeft":16,"paddingRight":16,"layoutSizingHorizontal":"FILL"})")},
      {"create_text", {},
       parse(R"({"text":"Order #1042 shipped","parentId":"0:0","fontFamily":"Inter","fontStyle":"Semi Bold",
                 "fontSize":16,"lineHeightUnit":"PIXELS","lineHeightValue":24,"textAutoResize":"HEIGHT",
                 "width":288,"maxLines":2,"textTruncation":"ENDING","textAlignHorizontal":"LEFT"})")},
      {"create_instance", {},
       parse(R"({"componentId":"4029:12345","parentId":"0:0","x":16,"y":152,
                 "variantProperties":{"Size":"Small","State":"Default"},
                 "componentProperties":{"Label#12:0":"Track","Show icon#13:0":true}})")},
      {"set_fills", {"0:0"}, parse(R"({"color":"#FFFFFF","mode":"replace"})")},
      {"set_corner_radius", {"0:0"}, parse(R"({"cornerRadius":12})")},
      {"set_effects", {"0:0"},
       parse(R"({"effects":[{"type":"DROP_SHADOW","radius":8,"offset":{"x":0,"y":2},"color":"#00000022"}]})")},
      {"set_reactions", {"0:0"},
       parse(R"({"mode":"append","reactions":[{"trigger":{"type":"ON_CLICK"},
                 "actions":[{"type":"NODE","navigation":"NAVIGATE","destinationId":"4029:22222"}]}]})")},
      {"set_layout_sizing", {"0:0", "4029:1"}, parse(R"({"horizontal":"FILL","vertical":"HUG"})")},
      {"rename_node", {"4029:3"}, parse(R"({"name":"Card / Shipped"})")},
      {"move_nodes", {"4029:4", "4029:5", "4029:6"}, parse(R"({"x":0,"y":240,"space":"parent"})")},
  };
  std::vector<Op> ops;
  // The ten-entry pattern is appended whole until there are at least 100 entries: ten passes give
  // exactly 100, and resize trims any overshoot if the pattern's length changes.
  while (ops.size() < 100) {
    for (const auto& op : pattern) ops.push_back(op);
  }
  ops.resize(100);
  return ops;
}

// Each iteration validates the whole 100-op batch. Items processed count single operations, so the
// reported rate is operations per second.
void BM_ValidateApplyOpsBatch(benchmark::State& state) {
  const auto ops = batch();
  for (auto _ : state) {
    size_t refused = 0;
    for (const auto& op : ops) {
      // A non-empty string from validateRPC means the operation was refused; the negated result
      // adds 1 per refusal.
      refused += !vd::validate::validateRPC(op.tool, op.ids, op.params).empty();
    }
    // Every operation in the batch is meant to pass, so any refusal fails the run instead of
    // timing a refusal path.
    if (refused != 0) state.SkipWithError("a realistic operation was refused");
    // Keeps the count observed so the compiler cannot drop the validation loop.
    benchmark::DoNotOptimize(refused);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ops.size()));
}
BENCHMARK(BM_ValidateApplyOpsBatch);

void BM_IsNodeID(benchmark::State& state) {
  // Four IDs of different shapes, including one that is not an ID, so both the accepting and the
  // refusing paths are timed.
  const std::string ids[] = {"4029:12345", "I5:6;7:8;9:10", "12-34", "not-an-id"};
  for (auto _ : state) {
    for (const auto& id : ids) benchmark::DoNotOptimize(vd::validate::isNodeID(id));
  }
  // The 4 must match the length of ids.
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_IsNodeID);

}  // namespace

BENCHMARK_MAIN();
