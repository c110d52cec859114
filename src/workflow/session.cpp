/*
 * Tracks change sessions for the journal. At most one ChangeSession is active, and ended sessions
 * are kept in a history bounded by kSessionHistoryLimit. Every public method takes mu_, and the
 * *Locked helpers assume the caller already holds it. record() appends one entry per journalled
 * write, and opens a generic "auto" session when none is active. beginWithWorkflow() ends any
 * generic session but refuses while a product-ui session is active. claimRollback() ends the
 * session if it is active and marks it rolled back exactly once. validateWireflowPlan() ties
 * wireflow calls to the active product-ui plan.
 */
#include "workflow/session.hpp"

#include <fmt/format.h>

#include "coord/node.hpp"
#include "util/time.hpp"
#include "validate/validate.hpp"
#include "workflow/journal.hpp"

namespace vd::workflow {

Json ChangeSession::summary() const {
  // An entry counts as created when it has a createdId, and every other entry counts as modified.
  // A wireflow with a backdrop adds two created entries.
  int created = 0;
  for (const auto& e : entries)
    if (!e.createdId.empty()) ++created;
  Json s = Json::object();
  s["sessionId"] = id;
  s["name"] = name;
  s["auto"] = autoOpened;
  s["startedAt"] = rfc3339Local(startedAt);
  s["active"] = active();
  s["rolledBack"] = rolledBack;
  s["operations"] = static_cast<double>(entries.size());
  s["created"] = static_cast<double>(created);
  s["modified"] = static_cast<double>(entries.size() - created);
  s["workflow"] = workflow;
  if (!planId.empty()) s["planId"] = planId;
  if (!checkpoint.empty()) s["checkpoint"] = checkpoint;
  if (endedAt) s["endedAt"] = rfc3339Local(*endedAt);
  return s;
}

namespace {

Error planIdFormatError(const std::string& planId) {
  return Error(fmt::format("planId must use colon format e.g. 4029:12345, got: {}", planId),
               ErrorKind::InvalidArgument);
}

// The plan ID a create_design_plan result names: `planId`, else `id`.
std::string planIdFromResult(const std::optional<Json>& data) {
  if (!data || !data->is_object()) return {};
  auto planId = data->find("planId");
  if (planId != data->end() && planId->is_string() && !planId->get<std::string>().empty())
    return validate::normalizeNodeID(planId->get<std::string>());
  auto id = data->find("id");
  if (id != data->end() && id->is_string()) return validate::normalizeNodeID(id->get<std::string>());
  return {};
}

// Despite its name, this returns an empty string both for a missing key and for an empty value.
// Callers test empty() to treat both as absent.
std::string nonEmptyString(const std::optional<Json>& data, const char* key) {
  if (!data || !data->is_object()) return {};
  auto it = data->find(key);
  if (it == data->end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

// This uses seq_ as it stands, and callers increment seq_ first, so with seq_ at 3 the id is "s3".
// It overwrites active_ without archiving it, so callers must have ended it or found none.
ChangeSession& SessionManager::openLocked(std::string name, std::string checkpoint,
                                          bool autoOpened, std::string workflow,
                                          std::string planId) {
  ChangeSession s;
  s.id = fmt::format("s{}", seq_);
  s.name = std::move(name);
  s.autoOpened = autoOpened;
  s.workflow = std::move(workflow);
  s.planId = std::move(planId);
  s.checkpoint = std::move(checkpoint);
  s.startedAt = WallClock::now();
  active_ = std::move(s);
  return *active_;
}

Result<ChangeSession> SessionManager::beginWithWorkflow(const std::string& name,
                                                        const std::string& checkpoint,
                                                        bool autoOpened,
                                                        const std::string& workflow,
                                                        const std::string& planId) {
  // An empty workflow defaults to generic. Anything other than the two known workflows is refused
  // before the lock is taken.
  std::string wf = workflow.empty() ? kWorkflowGeneric : workflow;
  if (wf != kWorkflowGeneric && wf != kWorkflowProductUI)
    return Error(fmt::format("workflow must be generic or product-ui, got: {}", wf),
                 ErrorKind::InvalidArgument);
  // The plan ID is normalised before its format check. An empty plan is allowed and leaves the
  // session without a planId, which record() may fill later.
  std::string plan = validate::normalizeNodeID(planId);
  if (!plan.empty() && !validate::isNodeID(plan)) return planIdFormatError(plan);

  std::lock_guard lock(mu_);
  // Only an active product-ui session blocks the new one. An active generic session is archived by
  // the following endLocked() call.
  if (auto st = canBeginLocked(); !st) return st.error();
  endLocked();
  ++seq_;
  // seq_ is incremented even when a name is supplied. An unnamed fourth session is named "session
  // 4" and gets the id "s4".
  std::string sessionName = name.empty() ? fmt::format("session {}", seq_) : name;
  return openLocked(std::move(sessionName), checkpoint, autoOpened, std::move(wf),
                    std::move(plan));
}

std::optional<ChangeSession> SessionManager::endLocked() {
  if (!active_) return std::nullopt;
  ChangeSession ended = std::move(*active_);
  active_.reset();
  ended.endedAt = WallClock::now();
  // The ended copy is pushed into history and also returned. Trimming from the front drops the
  // oldest sessions, whose IDs then give "session not found" in get and claimRollback.
  history_.push_back(ended);
  while (history_.size() > kSessionHistoryLimit) history_.pop_front();
  return ended;
}

std::optional<ChangeSession> SessionManager::end() {
  std::lock_guard lock(mu_);
  return endLocked();
}

std::optional<ChangeSession> SessionManager::endIfActive(const std::string& id) {
  std::lock_guard lock(mu_);
  // The id must match, so a caller holding an older session ID cannot end a session that was
  // opened later.
  if (!active_ || active_->id != id) return std::nullopt;
  return endLocked();
}

Status SessionManager::canBeginLocked() const {
  if (active_ && active_->workflow == kWorkflowProductUI)
    return Error(fmt::format("product-ui session {} is still active; finalize it with "
                             "end_change_session or explicitly roll it back",
                             active_->id),
                 ErrorKind::InvalidArgument);
  return okStatus();
}

Status SessionManager::canBegin() const {
  std::lock_guard lock(mu_);
  return canBeginLocked();
}

// Suppression is a nesting counter: each "on" needs a matching "off", and extra "off" calls at
// zero are ignored.
void SessionManager::setSuppress(bool on) {
  std::lock_guard lock(mu_);
  if (on) {
    ++suppress_;
  } else if (suppress_ > 0) {
    --suppress_;
  }
}

bool SessionManager::records(const std::string& tool) const { return isJournaledWriteTool(tool); }

void SessionManager::record(const std::string& tool, const std::vector<std::string>& nodeIds,
                            const std::optional<Json>& data) {
  // The tool filter runs before the lock. Suppressed calls are dropped before the auto-open, so
  // they neither open a session nor add entries.
  if (!isJournaledWriteTool(tool)) return;
  std::lock_guard lock(mu_);
  if (suppress_ > 0) return;
  if (!active_) {
    ++seq_;
    openLocked(fmt::format("auto session {}", seq_), {}, true, kWorkflowGeneric, {});
  }
  ChangeSession& session = *active_;

  ChangeEntry entry;
  entry.tool = tool;
  entry.nodeIds = nodeIds;
  entry.time = WallClock::now();

  // The plan is adopted only by a product-ui session that began without one, and only from the
  // first create_design_plan whose result yields an ID.
  if (tool == "create_design_plan" && session.workflow == kWorkflowProductUI &&
      session.planId.empty())
    session.planId = planIdFromResult(data);

  // A creating tool whose result has no id string still records its call, but with no createdId,
  // so it counts as a modification.
  if (auto kind = createdKindByTool(tool)) {
    std::string id = nonEmptyString(data, "id");
    if (!id.empty()) {
      entry.kind = *kind;
      entry.createdId = std::move(id);
    }
  }
  // The entry is pushed by copy so that it can be reused below as a second entry that shares the
  // tool, nodeIds, time and kind.
  session.entries.push_back(entry);

  // A wireflow also creates its backdrop rectangle; rolling back must remove
  // both.
  if (tool == "create_wireflow" && !entry.createdId.empty()) {
    std::string backdrop = nonEmptyString(data, "backdropId");
    if (!backdrop.empty()) {
      // The second entry differs only in createdId, which lets a rollback delete the backdrop and
      // the flow frame as two separate node entries.
      entry.createdId = std::move(backdrop);
      session.entries.push_back(std::move(entry));
    }
  }
}

std::optional<ChangeSession> SessionManager::active() const {
  std::lock_guard lock(mu_);
  return active_;
}

// The active session is checked first, then history from newest to oldest.
const ChangeSession* SessionManager::findLocked(const std::string& id) const {
  if (active_ && active_->id == id) return &*active_;
  for (auto it = history_.rbegin(); it != history_.rend(); ++it)
    if (it->id == id) return &*it;
  return nullptr;
}

ChangeSession* SessionManager::findLocked(const std::string& id) {
  // The non-const overload reuses the const search and casts away const on the result. This is
  // valid because `this` is non-const here.
  return const_cast<ChangeSession*>(std::as_const(*this).findLocked(id));
}

const ChangeSession* SessionManager::latestLocked() const {
  // The active session is always the latest. The history search skips sessions already rolled
  // back, so repeated rollbacks with no id step back through older sessions.
  if (active_) return &*active_;
  for (auto it = history_.rbegin(); it != history_.rend(); ++it)
    if (!it->rolledBack) return &*it;
  return nullptr;
}

std::optional<ChangeSession> SessionManager::get(const std::string& id) const {
  std::lock_guard lock(mu_);
  if (const auto* s = findLocked(id)) return *s;
  return std::nullopt;
}

std::optional<ChangeSession> SessionManager::latest() const {
  std::lock_guard lock(mu_);
  if (const auto* s = latestLocked()) return *s;
  return std::nullopt;
}

std::vector<Json> SessionManager::list() const {
  std::lock_guard lock(mu_);
  std::vector<Json> out;
  if (active_) out.push_back(active_->summary());
  // The list runs newest first: the active session, then history in reverse order.
  for (auto it = history_.rbegin(); it != history_.rend(); ++it) out.push_back(it->summary());
  return out;
}

Result<ChangeSession> SessionManager::claimRollback(const std::string& id) {
  std::lock_guard lock(mu_);
  const ChangeSession* found = nullptr;
  if (!id.empty()) {
    found = findLocked(id);
    if (!found)
      return Error(fmt::format("session not found: {}", id), ErrorKind::NotFound);
  } else {
    found = latestLocked();
    if (!found) return Error("no change session to roll back", ErrorKind::NotFound);
  }
  if (found->rolledBack)
    return Error(fmt::format("session {} was already rolled back", found->id),
                 ErrorKind::InvalidArgument);

  // The id is copied before endLocked(), because that call moves the active session into history
  // and resets active_, which would leave `found` dangling.
  std::string sessionId = found->id;
  // An active session (product-ui included) ends here, without any audit.
  if (active_ && active_->id == sessionId) endLocked();
  // The session is looked up again so the mark lands on the archived copy, where later get and
  // list calls will see it.
  ChangeSession* session = findLocked(sessionId);
  // The mark is set under the lock, so a second claim of the same session returns "already rolled
  // back".
  session->rolledBack = true;
  return *session;
}

Status SessionManager::validateWireflowPlan(const std::string& planId) const {
  std::string plan = validate::normalizeNodeID(planId);
  if (!plan.empty() && !validate::isNodeID(plan)) return planIdFormatError(plan);
  std::lock_guard lock(mu_);
  // The check applies only while a product-ui session with a known plan is active. An empty planId
  // argument then also mismatches, and every other case passes.
  if (active_ && active_->workflow == kWorkflowProductUI && !active_->planId.empty() &&
      active_->planId != plan)
    return Error(fmt::format("create_wireflow planId {} does not match active product-ui "
                             "session planId {}",
                             plan, active_->planId),
                 ErrorKind::InvalidArgument);
  return okStatus();
}

coord::JournalFactory sessionJournals() {
  // Each call of the factory makes a fresh, independent SessionManager.
  return [] { return std::make_shared<SessionManager>(); };
}

std::shared_ptr<SessionManager> sessionsOf(coord::Node& node, const ContextPtr& ctx) {
  // The result is null when the node's journal is not a SessionManager.
  return std::dynamic_pointer_cast<SessionManager>(node.journal(ctx));
}

}  // namespace vd::workflow
