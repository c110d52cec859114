/*
 * Turns one apply_ops call into a single plugin request. shapeBatch checks the batch root and the
 * op count, then runs each raw op through normalizeBatchOp, forValidation and
 * validate::validateRPC, returning at the first refusal so nothing is sent. Only a batch whose ops
 * all pass is sent as one list. journalBatch then pairs the answer's created list with the ops by
 * index and passes each pair to a recorder that looks up the file's change journal only when it is
 * first needed. registerBatchTools exposes the handler as a destructive, non-idempotent write
 * tool.
 */
#include <set>

#include "catalogue/batch.hpp"
#include "catalogue/register.hpp"
#include "util/text.hpp"
#include "validate/validate.hpp"

namespace vd::tools {

namespace {

using mcp::Prop;

// Creating operations without a parentId of their own go under the root.
bool defaultsToBatchRoot(const std::string& op) {
  // The set is built once, on the first call. Only these creating ops get the batch root as their
  // parentId when they carry no string parentId; every other op is left without one.
  static const std::set<std::string> kBatchParentDefault = {
      "create_frame", "create_rectangle", "create_ellipse", "create_text",
      "create_section", "import_svg", "create_instance"};
  return kBatchParentDefault.count(op) > 0;
}

// References pass through unchanged because the plugin resolves them later; every other ID goes
// through normalizeNodeID, so targets and parentIds reach validation and the wire in one format.
std::string targetId(const std::string& id) { return isReference(id) ? id : validate::normalizeNodeID(id); }

// For example, index 3 with the problem "must be an object" gives "ops[3] rejected: must be an
// object. Nothing was applied." The last sentence holds because shapeBatch returns this error
// before any request exists.
std::string reject(size_t index, const std::string& problem) {
  return "ops[" + std::to_string(index) + "] rejected: " + problem + ". Nothing was applied.";
}

// This also names the op, because the message comes from that tool's own validation rules rather
// than from the batch shape.
std::string rejectByValidation(size_t index, const std::string& op, const std::string& message) {
  return "ops[" + std::to_string(index) + "] (" + op + ") rejected: " + message + ". Nothing was applied.";
}

}  // namespace

// A bare "@" is not a reference because the length must be at least 2: "@h" qualifies, "@" does
// not.
bool isReference(std::string_view id) { return id.size() >= 2 && id[0] == '@'; }

// Empty as and nodeIds are omitted, so the plugin sees them only when set; params is written even
// when it is an empty object.
Json BatchOp::toJson() const {
  Json j = Json::object();
  j["op"] = op;
  if (!as.empty()) j["as"] = as;
  if (!nodeIds.empty()) j["nodeIds"] = nodeIds;
  j["params"] = params;
  return j;
}

// Refusals are checked in this order: not an object, missing or empty op, nested apply_ops, any
// imageData key. After that, every key other than op, as, nodeId and nodeIds becomes a parameter
// as given.
Result<BatchOp> normalizeBatchOp(const Json& raw, const std::string& root) {
  if (!raw.is_object()) return Error("must be an object");
  auto opIt = raw.find("op");
  if (opIt == raw.end() || !opIt->is_string() || opIt->get<std::string>().empty())
    return Error("missing \"op\" (the name of a vellumdock write tool)");
  BatchOp out;
  out.op = opIt->get<std::string>();
  if (out.op == "apply_ops") return Error("apply_ops cannot contain apply_ops");
  // This is checked on the raw object, so imageData is refused before anything is copied into
  // params.
  if (raw.contains("imageData"))
    return Error(
        "imageData is not allowed in a batch — base64 payloads overflow the bridge frame; call import_image on "
        "its own");

  for (const auto& [key, value] : raw.items()) {
    if (key == "op") continue;
    // A non-string as is ignored silently, which leaves it empty and omitted from the wire form.
    if (key == "as") {
      if (value.is_string()) out.as = value.get<std::string>();
    } else if (key == "nodeId") {
      // nodeId and nodeIds both append to the same target list, so
      // {"nodeId":"1:2","nodeIds":["3:4"]} yields two targets. Non-string or empty entries are
      // dropped without an error.
      if (value.is_string() && !value.get<std::string>().empty()) out.nodeIds.push_back(targetId(value.get<std::string>()));
    } else if (key == "nodeIds") {
      if (value.is_array())
        for (const auto& id : value)
          if (id.is_string() && !id.get<std::string>().empty()) out.nodeIds.push_back(targetId(id.get<std::string>()));
    } else {
      // parentId also lands here, so it is the params copy that the lookup below rewrites.
      out.params[key] = value;
    }
  }

  // A string parentId is normalised, or kept if it is a reference. A missing or non-string one is
  // replaced by the root only for defaulting ops: create_rectangle with parentId 5 gets the root,
  // while a non-creating op keeps what it had.
  auto parent = out.params.find("parentId");
  if (parent != out.params.end() && parent->is_string()) {
    *parent = targetId(parent->get<std::string>());
  } else if (defaultsToBatchRoot(out.op)) {
    out.params["parentId"] = root;
  }
  return out;
}

// Only the targets and a string parentId are rewritten. A reference in any other parameter reaches
// validation unchanged. The op itself keeps its references for the wire.
std::pair<std::vector<std::string>, Json> forValidation(const BatchOp& op) {
  // The placeholder is shaped like a real node ID, so references get past the ID format checks.
  static const std::string kPlaceholder = "0:0";
  std::vector<std::string> ids = op.nodeIds;
  for (auto& id : ids)
    if (isReference(id)) id = kPlaceholder;
  auto parent = op.params.find("parentId");
  if (parent != op.params.end() && parent->is_string() && isReference(parent->get<std::string>())) {
    // params is copied only in this branch; otherwise the op's own params are returned as they
    // are.
    Json params = op.params;
    params["parentId"] = kPlaceholder;
    return {std::move(ids), std::move(params)};
  }
  return {std::move(ids), op.params};
}

Result<ShapedBatch> shapeBatch(const Args& args) {
  // An absent or malformed root is refused with the received value quoted, before any op is looked
  // at.
  std::string root = validate::normalizeNodeID(args.strOr("parentId"));
  if (!validate::isNodeID(root))
    return Error("parentId must be a node ID in colon format e.g. 4029:12345, got: " + text::quote(root));

  const Json* raw = args.array("ops");
  if (!raw || raw->empty()) return Error("ops is required and must not be empty");
  // An empty list is refused; with 101 ops the message reads "101 ops exceeds the 100-op limit".
  if (raw->size() > kMaxBatchOps)
    return Error(std::to_string(raw->size()) + " ops exceeds the " + std::to_string(kMaxBatchOps) +
                 "-op limit — split the batch so each call stays reviewable and inside the request timeout");

  ShapedBatch out;
  out.ops.reserve(raw->size());
  Json wire = Json::array();
  // Ops are normalised, validated and serialised in index order. The first failure returns, so the
  // request never holds a partial list.
  for (size_t i = 0; i < raw->size(); ++i) {
    auto op = normalizeBatchOp((*raw)[i], root);
    if (!op) return Error(reject(i, op.error().message()));
    // Validation runs on the placeholder copies, while the original op, with its references, is
    // what gets serialised and kept.
    auto [ids, params] = forValidation(*op);
    std::string message = validate::validateRPC(op->op, ids, params);
    if (!message.empty()) return Error(rejectByValidation(i, op->op, message));
    wire.push_back(op->toJson());
    // ops keeps the same order as wire so that journalBatch can match the answer's created entries
    // by index.
    out.ops.push_back(std::move(*op));
  }

  // The request's nodeIds stay empty; the root travels in params alongside the ops.
  out.request.params["parentId"] = root;
  out.request.params["ops"] = std::move(wire);
  // continueOnError is forwarded only when the caller supplied it as a boolean.
  if (auto keepGoing = args.boolean("continueOnError")) out.request.params["continueOnError"] = *keepGoing;
  return out;
}

void journalBatch(const std::vector<BatchOp>& ops, const Result<Json>& outcome, const JournalRecord& record) {
  if (!outcome.ok() || !outcome->is_object()) return;
  const Json& answer = *outcome;
  auto created = answer.find("created");
  if (created == answer.end() || !created->is_array()) return;
  // Pairing stops at the shorter list: with 5 ops and 3 created entries, only ops 0 to 2 are
  // recorded.
  for (size_t i = 0; i < ops.size() && i < created->size(); ++i) {
    const Json& id = (*created)[i];
    std::optional<Json> entry;
    // A non-string or empty entry is still recorded, but with no answer.
    if (id.is_string() && !id.get<std::string>().empty()) entry = Json{{"id", id}};
    record(ops[i].op, ops[i].nodeIds, entry);
  }
}

namespace {

// The change journal of the file the batch went to, resolved the way the
// send path resolves it.
std::shared_ptr<coord::ChangeJournal> journalOf(const ContextPtr& ctx, coord::Node& node) {
  // If the file cannot be resolved, there is no journal and no entries are recorded.
  auto file = node.resolveFile(ctx);
  if (!file) return nullptr;
  // The file ID is put into a derived context so that node.journal picks the journal of that file.
  return node.journal(Context::withValue(ctx, kFileIDKey, *file));
}

mcp::ToolHandler applyOpsHandler(coord::Node& node) {
  return [&node](const ContextPtr& ctx, const mcp::ToolRequest& call) {
    auto shaped = shapeBatch(Args(call.arguments));
    // A refused batch is returned as a tool error and nothing is sent.
    if (!shaped) return mcp::ToolResult::error(shaped.error().message());
    auto& req = shaped->request;
    auto outcome = node.send(ctx, "apply_ops", std::move(req.nodeIds), std::move(req.params));
    // The journal is looked up on the first recorded entry only, so a batch that created nothing
    // never resolves the file. If the lookup yields null, each later entry tries again and is
    // dropped.
    std::shared_ptr<coord::ChangeJournal> journal;
    journalBatch(shaped->ops, outcome,
                 [&](const std::string& tool, const std::vector<std::string>& ids, const std::optional<Json>& answer) {
                   if (!journal) journal = journalOf(ctx, node);
                   if (journal) journal->record(tool, ids, answer);
                 });
    // The response is rendered from the send outcome whether or not any entries were journalled.
    return renderResponse(outcome);
  };
}

std::string opsDescription() {
  // The op limit is built into the text, which gives "Operations in order, 1-100." for the current
  // constant.
  return R"(Operations in order, 1-)" + std::to_string(kMaxBatchOps) +
         R"(. Each is {"op": "<write tool name>", ...that tool's params}, plus optional "as" to name the created node for later "@" references. Aim for 30-60 per call.)";
}

}  // namespace

// Registers apply_ops, whose shaping and journalling all live in applyOpsHandler rather than in a
// declarative shape.
void registerBatchTools(mcp::Server& server, coord::Node& node) {
  addTools(server, node, {
    {
      .name = "apply_ops",
      .description = R"(Apply many write operations in one call. Each op names an existing vellumdock write tool and carries that tool's own parameters, so semantics are identical to calling the tools one at a time.

Use this for auto-layout subtrees, where Figma computes every child position and there are no coordinates to get wrong. For absolutely-positioned composition, prefer individual calls so you can read each result and correct as you go.

Ops run in order and stop at the first failure. The result reports the failing index and every node created before it, so recovery is either re-sending from that index or delete_nodes on the batch root. Reference a node created earlier in the same batch by giving that op "as": "hero" and writing "@hero" wherever an ID is expected.)",
      .params = {
          {"parentId", Prop::string("Batch root, colon format. Creates default to it, and it is what to delete to undo the whole batch.").required()},
          {"ops", Prop::array(opsDescription(), mcp::itemObject()).required()},
          {"continueOnError", Prop::boolean("Keep going past a failing op instead of stopping (default false).")},
      },
      // A batch may hold any write, deletions included.
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .handler = applyOpsHandler,
    },
  });
}

}  // namespace vd::tools
