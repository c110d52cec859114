#pragma once
// Change sessions: the per-file journal of writes, so that an agent can list
// what it did and roll back what a session created. One SessionManager per
// connected design file, kept in memory for the life of the process.
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coord/journal.hpp"
#include "util/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::coord {
class Node;
}

namespace vd::workflow {

using WallClock = std::chrono::system_clock;

// What a journalled write created.
enum class ChangeKind { Modify, Node, Page, Variable, Collection };

inline constexpr const char* kWorkflowGeneric = "generic";
inline constexpr const char* kWorkflowProductUI = "product-ui";

// Ended sessions kept per file; the oldest is dropped beyond this.
inline constexpr size_t kSessionHistoryLimit = 20;

struct ChangeEntry {
  std::string tool;
  std::vector<std::string> nodeIds;
  ChangeKind kind = ChangeKind::Modify;
  std::string createdId;  // empty when the write created nothing we can name
  WallClock::time_point time;
};

struct ChangeSession {
  std::string id;  // "s<seq>"
  std::string name;
  bool autoOpened = false;
  std::string workflow = kWorkflowGeneric;
  std::string planId;      // product-ui only
  std::string checkpoint;  // title of the version-history restore point
  WallClock::time_point startedAt;
  std::optional<WallClock::time_point> endedAt;
  bool rolledBack = false;
  std::vector<ChangeEntry> entries;

  bool active() const { return !endedAt.has_value(); }
  // What tool results show of a session (not the full record).
  Json summary() const;
};

// Every operation takes the manager's mutex for its whole duration and hands
// out copies, so callers never hold the lock while talking to the plugin.
class SessionManager : public coord::ChangeJournal {
 public:
  SessionManager() = default;
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  Result<ChangeSession> beginWithWorkflow(const std::string& name, const std::string& checkpoint,
                                          bool autoOpened, const std::string& workflow,
                                          const std::string& planId);
  // Ends the active session; nullopt when none is active.
  std::optional<ChangeSession> end();
  // Ends the active session only when it is `id` (a final audit must not end
  // a session that replaced the audited one meanwhile).
  std::optional<ChangeSession> endIfActive(const std::string& id);
  // Refused while a product-ui session is active.
  Status canBegin() const;

  // While suppressed, nothing is journalled. Nested suppression (two rollbacks
  // on the same file at once) keeps journalling off until the last one ends.
  void setSuppress(bool on);

  // Called by the node after every successful plugin call; filters itself.
  void record(const std::string& tool, const std::vector<std::string>& nodeIds,
              const std::optional<Json>& data) override;
  bool records(const std::string& tool) const override;

  std::optional<ChangeSession> active() const;
  std::optional<ChangeSession> get(const std::string& id) const;
  std::optional<ChangeSession> latest() const;
  // Summaries: the active session first, then the history newest first.
  std::vector<Json> list() const;

  // Picks the session to roll back (`id`, else the latest), refuses one that
  // was rolled back already, ends it when it is active and marks it rolled
  // back, all under one lock so two rollbacks cannot both delete its
  // creations. Returns the session as it was ended.
  Result<ChangeSession> claimRollback(const std::string& id);

  // A create_wireflow plan must be the active product-ui session's plan.
  Status validateWireflowPlan(const std::string& planId) const;

 private:
  std::optional<ChangeSession> endLocked();
  Status canBeginLocked() const;
  ChangeSession* findLocked(const std::string& id);
  const ChangeSession* findLocked(const std::string& id) const;
  const ChangeSession* latestLocked() const;
  ChangeSession& openLocked(std::string name, std::string checkpoint, bool autoOpened,
                            std::string workflow, std::string planId);

  mutable std::mutex mu_;
  std::optional<ChangeSession> active_;
  std::deque<ChangeSession> history_;  // oldest first
  int seq_ = 0;
  int suppress_ = 0;
};

// The node's journals as change sessions: one SessionManager per file. The
// program's start-up gives this to the node; sessionsOf needs it.
coord::JournalFactory sessionJournals();

// The change sessions of the call's file (kFileIDKey in ctx): the node's
// journal of that file, which sessionJournals made.
std::shared_ptr<SessionManager> sessionsOf(coord::Node& node, const ContextPtr& ctx);

}  // namespace vd::workflow
