/*
 * Implements the four change-session tool handlers and the checkpoint title on top of a file's
 * SessionManager. Each handler first pins the call to a file context, so that sessionsOf and
 * node.send reach the same per-file manager. Begin checks the gate, optionally saves a version,
 * then opens the session. End runs finalize_design_plan first for product-ui sessions, then ends
 * the session by id. Rollback claims the session under the manager's lock, then deletes its
 * creations through the plugin with journalling suppressed.
 */
#include "workflow/session_tools.hpp"

#include <fmt/format.h>

#include <ctime>

#include "tools/framework.hpp"
#include "util/text.hpp"
#include "validate/validate.hpp"

namespace vd::workflow {
namespace {

// The context whose file the node's send path journals into. The routing
// wrapper has always put the file there; a direct call resolves it the same
// way the send path would, so suppression and journalling meet one manager.
ContextPtr fileContext(coord::Node& node, const ContextPtr& ctx) {
  // A context that already carries a file is used as is. Otherwise the node resolves one. When it
  // cannot, the original context goes on unchanged to both sessionsOf and send.
  if (!ctx->value(kFileIDKey).empty()) return ctx;
  auto file = node.resolveFile(ctx);
  return file ? Context::withValue(ctx, kFileIDKey, *file) : ctx;
}

// What one plugin request came to: "" on success, else the transport error
// or the plugin's own message.
std::string failureOf(const Result<Json>& outcome) { return outcome ? std::string() : outcome.error().message(); }

// Keeps journalling off while a rollback deletes, on every way out.
class SuppressJournal {
 public:
  // Suppression is a counter in the manager: construction raises it and the destructor lowers it.
  // Two overlapping rollbacks on one file therefore keep journalling off until both guards are
  // gone, on every way out of the scope.
  explicit SuppressJournal(SessionManager& m) : m_(m) { m_.setSuppress(true); }
  ~SuppressJournal() { m_.setSuppress(false); }
  // Copying is deleted so that each guard produces exactly one setSuppress(false).
  SuppressJournal(const SuppressJournal&) = delete;
  SuppressJournal& operator=(const SuppressJournal&) = delete;

 private:
  SessionManager& m_;
};

// deleted counts creations whose delete request succeeded. skipped counts entries with no
// createdId, which are modifications. errors holds one message per failed request.
struct RollbackOutcome {
  int deleted = 0;
  int skipped = 0;
  std::vector<std::string> errors;
};

// Deletes what the session created, newest first: all nodes in one request,
// then pages, variables and collections one by one.
RollbackOutcome deleteCreations(coord::Node& node, const ContextPtr& ctx, const ChangeSession& session) {
  RollbackOutcome out;
  std::vector<std::string> nodes;
  std::vector<const ChangeEntry*> others;
  // Walking from the back gives newest first. For example, entries [Node a, Modify with no id,
  // Page p, Node b] yield nodes [b, a], others [Page p] and skipped 1.
  for (auto it = session.entries.rbegin(); it != session.entries.rend(); ++it) {
    if (it->createdId.empty()) {
      ++out.skipped;
    } else if (it->kind == ChangeKind::Node) {
      nodes.push_back(it->createdId);
    } else {
      others.push_back(&*it);
    }
  }

  // All node creations go in one delete_nodes request. A failure therefore counts none of them as
  // deleted and adds a single error rather than one per node.
  if (!nodes.empty()) {
    std::string failure = failureOf(node.send(ctx, "delete_nodes", nodes, Json::object()));
    if (failure.empty()) {
      out.deleted += static_cast<int>(nodes.size());
    } else {
      out.errors.push_back("delete_nodes: " + failure);
    }
  }

  for (const ChangeEntry* e : others) {
    std::string tool, key;
    switch (e->kind) {
      case ChangeKind::Page: tool = "delete_page", key = "pageId"; break;
      case ChangeKind::Variable: tool = "delete_variable", key = "variableId"; break;
      case ChangeKind::Collection: tool = "delete_variable", key = "collectionId"; break;
      // An entry of any other kind that still carries an id, such as Modify, is passed over
      // without being counted as deleted or skipped.
      default: continue;
    }
    // Each page, variable or collection is its own request, with its id under the key chosen
    // above, so one failure does not stop the rest.
    std::string failure = failureOf(node.send(ctx, tool, {}, Json{{key, e->createdId}}));
    if (failure.empty()) {
      ++out.deleted;
    } else {
      out.errors.push_back(fmt::format("{} {}: {}", tool, e->createdId, failure));
    }
  }
  return out;
}

std::string rollbackNote(const ChangeSession& session) {
  // The note is attached only when entries were skipped. It names the checkpoint title when begin
  // managed to save one.
  std::string note = "modifications to pre-existing nodes were not reverted";
  if (!session.checkpoint.empty())
    return note + " — restore the version checkpoint " + text::quote(session.checkpoint) +
           " from Figma's version history for a full rollback";
  return note + " — this session has no version checkpoint; use Figma's version history or Cmd/Ctrl+Z";
}

}  // namespace

std::string checkpointTitle(const std::string& sessionName, WallClock::time_point now) {
  std::time_t tt = WallClock::to_time_t(now);
  std::tm local{};
  // localtime_r fills a caller-owned struct. The 32-byte buffer comfortably holds the 16-character
  // minute-resolution stamp. An empty session name falls back to "change session".
  localtime_r(&tt, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  return fmt::format("mcp checkpoint: {} ({})", sessionName.empty() ? "change session" : sessionName, when);
}

mcp::ToolResult beginChangeSession(coord::Node& node, const ContextPtr& callCtx, const Json& arguments) {
  tools::Args args(arguments);
  std::string name = args.strOr("name");
  std::string workflow = args.strOr("workflow");
  if (workflow.empty()) workflow = kWorkflowGeneric;
  if (workflow != kWorkflowGeneric && workflow != kWorkflowProductUI)
    return mcp::ToolResult::error("workflow must be generic or product-ui");
  // planId is normalized before its format is checked. A generic workflow with any planId is
  // refused before anything is sent to the plugin.
  std::string planId = validate::normalizeNodeID(args.strOr("planId"));
  if (!planId.empty() && !validate::isNodeID(planId))
    return mcp::ToolResult::error("planId must use colon format e.g. 4029:12345, got: " + planId);
  if (workflow == kWorkflowGeneric && !planId.empty())
    return mcp::ToolResult::error("planId is only valid with workflow=product-ui");

  ContextPtr ctx = fileContext(node, callCtx);
  auto sessions = sessionsOf(node, ctx);
  // The gate runs before the checkpoint, so a refused begin leaves no restore point behind.
  if (auto gate = sessions->canBegin(); !gate) return mcp::ToolResult::error(gate.error().message());

  std::string checkpoint, warning;
  // Checkpointing defaults to on. A failed save still opens the session, with an empty checkpoint
  // and a warning in the result.
  if (args.boolean("checkpoint").value_or(true)) {
    std::string title = checkpointTitle(name, WallClock::now());
    std::string failure = failureOf(node.send(ctx, "save_version", {}, Json{{"title", title}}));
    if (failure.empty()) {
      checkpoint = title;
    } else {
      warning = "could not save version checkpoint: " + failure;
    }
  }

  auto session = sessions->beginWithWorkflow(name, checkpoint, false, workflow, planId);
  if (!session) return mcp::ToolResult::error(session.error().message());

  Json out = {{"sessionId", session->id},
              {"name", session->name},
              {"checkpoint", session->checkpoint},
              {"workflow", session->workflow}};
  if (!session->planId.empty()) out["planId"] = session->planId;
  if (!warning.empty()) out["warning"] = warning;
  return tools::jsonResult(out);
}

mcp::ToolResult endChangeSession(coord::Node& node, const ContextPtr& callCtx) {
  ContextPtr ctx = fileContext(node, callCtx);
  auto sessions = sessionsOf(node, ctx);
  auto active = sessions->active();
  if (!active) return mcp::ToolResult::error("no active change session");

  if (active->workflow == kWorkflowProductUI) {
    // The plugin's final audit decides; its success is journalled into the
    // session by the send path before the session ends.
    Json params = Json::object();
    if (!active->planId.empty()) params["planId"] = active->planId;
    std::string failure = failureOf(node.send(ctx, "finalize_design_plan", {}, std::move(params)));
    if (!failure.empty())
      return mcp::ToolResult::error("product-ui final validation failed; session remains active: " + failure);
  }

  // Ending by id means that a session which replaced the audited one during finalize_design_plan
  // stays open. In that case this call reports no active session.
  auto ended = sessions->endIfActive(active->id);
  if (!ended) return mcp::ToolResult::error("no active change session");
  return tools::jsonResult(ended->summary());
}

mcp::ToolResult listChangeSessions(coord::Node& node, const ContextPtr& callCtx) {
  auto sessions = sessionsOf(node, fileContext(node, callCtx));
  Json list = Json::array();
  for (auto& s : sessions->list()) list.push_back(std::move(s));
  return tools::jsonResult(Json{{"sessions", std::move(list)}});
}

mcp::ToolResult rollbackChanges(coord::Node& node, const ContextPtr& callCtx, const Json& arguments) {
  tools::Args args(arguments);
  ContextPtr ctx = fileContext(node, callCtx);
  auto sessions = sessionsOf(node, ctx);
  // An empty sessionId lets the manager pick the latest session. The session is ended and marked
  // rolled back before any deletion, so a second rollback is refused even if some deletes fail.
  auto claimed = sessions->claimRollback(args.strOr("sessionId"));
  if (!claimed) return mcp::ToolResult::error(claimed.error().message());
  const ChangeSession& session = *claimed;

  RollbackOutcome outcome;
  {
    // The guard's scope closes before the result is built, so journalling resumes as soon as the
    // deletes return.
    SuppressJournal quiet(*sessions);
    outcome = deleteCreations(node, ctx, session);
  }

  Json out = {{"sessionId", session.id},
              {"name", session.name},
              {"deletedCreations", outcome.deleted},
              {"modificationsSkipped", outcome.skipped}};
  if (outcome.skipped > 0) out["note"] = rollbackNote(session);
  if (!outcome.errors.empty()) out["errors"] = outcome.errors;
  return tools::jsonResult(out);
}

}  // namespace vd::workflow
