#pragma once
// apply_ops: many write operations in one plugin request under one batch
// root. Every operation is normalised and validated before anything is sent,
// and what the plugin reports as created is journalled afterwards.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/messages.hpp"
#include "tools/tool_def.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::tools {

inline constexpr size_t kMaxBatchOps = 100;

// "@name": the node created by an earlier operation that carried "as": "name".
// The plugin resolves references; the server passes them through.
bool isReference(std::string_view id);

// One normalised operation, also its form on the wire.
struct BatchOp {
  std::string op;
  std::string as;                    // left out when empty
  std::vector<std::string> nodeIds;  // left out when empty
  Json params = Json::object();      // always written

  Json toJson() const;
};

// One raw operation to a BatchOp; the error's message is the problem text.
Result<BatchOp> normalizeBatchOp(const Json& raw, const std::string& root);

// The copies that validation sees: references in the targets and in a
// reference parentId become the placeholder 0:0.
std::pair<std::vector<std::string>, Json> forValidation(const BatchOp& op);

// Everything the handler does before sending: the batch root, the list of
// operations and each operation's normalisation and validation. The error's
// message is the refusal shown to the agent.
struct ShapedBatch {
  PluginRequest request;
  std::vector<BatchOp> ops;
};
Result<ShapedBatch> shapeBatch(const Args& args);

// Records one journal entry: tool, targets and the answer (with the created
// node's `id`) when there is one.
using JournalRecord = std::function<void(const std::string& tool, const std::vector<std::string>& nodeIds,
                                         const std::optional<Json>& answer)>;

// Journals the operations covered by the answer's `created` list; nothing
// when the send failed, the plugin reported an error or the answer is not an
// object.
void journalBatch(const std::vector<BatchOp>& ops, const Result<Json>& outcome,
                  const JournalRecord& record);

}  // namespace vd::tools
