#pragma once
// The per-process coordinator: role and port, the leader service or follower
// client, the default file, per-file change journals and the usage
// statistics recorder. Tools reach the plugin only through Node::Send.
#include <chrono>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "bridge/messages.hpp"
#include "coord/journal.hpp"
#include "util/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::telemetry {
class Recorder;
}

namespace vd::coord {

enum class Role { Unknown = 0, Leader = 1, Follower = 2 };
std::string roleName(Role r);  // "UNKNOWN", "LEADER", "FOLLOWER"

// Where a node's requests go: the leader's bridge or the follower's proxy.
// Tests replace it with a fake through Node::setLinkForTesting.
class PluginLink {
 public:
  virtual ~PluginLink() = default;
  virtual Result<bridge::BridgeResponse> Send(const ContextPtr& ctx, const std::string& fileId,
                                              const std::string& type, const Json& params,
                                              const std::vector<std::string>& nodeIds) = 0;
  virtual Result<std::vector<bridge::FileInfo>> Files(const ContextPtr& ctx) = 0;
};

class Leader;
class Follower;

// The error text a follower gets from a leader without /files.
inline constexpr const char* kErrLegacyLeader = "leader predates multi-file routing";
bool isLegacyLeaderError(const Error& e);

class Node {
 public:
  Node(std::string ip, int port, std::string version);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  Role role() const;
  int Port() const;
  const std::string& ip() const { return ip_; }
  const std::string& version() const { return version_; }

  Status Lead(int port);
  void Follow(int port);
  void Stop();
  bool LeaderAlive(const ContextPtr& ctx);

  // The send path of every tool that reaches the plugin: resolves the file,
  // normalises node IDs (in place), sends through the bridge or the leader,
  // and journals successful writes.
  Result<bridge::BridgeResponse> Send(const ContextPtr& ctx, const std::string& tool,
                                      std::vector<std::string>& nodeIds, Json& params);

  // The change journal of the call's file (kFileIDKey in ctx), made on first
  // use by the factory given to setJournalFactory; nullptr without one.
  std::shared_ptr<ChangeJournal> Journal(const ContextPtr& ctx);
  void setJournalFactory(JournalFactory factory);

  // Connected files and the default file.
  Result<std::vector<bridge::FileInfo>> Files(const ContextPtr& ctx);
  void Select(const std::string& fileId);
  std::string Selected() const;
  Result<std::string> ResolveFile(const ContextPtr& ctx);

  // Usage statistics: hand the records onward now (leader: to a plugin;
  // follower: to the leader), or every `period` until ctx ends.
  void FlushTelemetry(const ContextPtr& ctx);
  void RunTelemetry(const ContextPtr& ctx, std::chrono::milliseconds period);

  telemetry::Recorder& telemetry() { return *telemetry_; }
  std::shared_ptr<telemetry::Recorder> telemetryPtr() { return telemetry_; }

  // Test seam: every Send/Files goes to `link` instead of the bridge or the
  // leader. Pass nullptr to restore.
  void setLinkForTesting(std::shared_ptr<PluginLink> link);

  // The running leader service (nullptr unless leading); for the HTTP layer.
  std::shared_ptr<Leader> leaderService() const;
  std::shared_ptr<Follower> followerClient() const;

 private:
  void usePort(int port);  // caller holds the write lock

  mutable std::shared_mutex mu_;
  Role role_ = Role::Unknown;
  const std::string ip_;
  int port_;
  std::shared_ptr<Leader> leader_;
  std::shared_ptr<Follower> follower_;
  const std::string version_;
  std::string selected_;
  JournalFactory journalFactory_;
  std::map<std::string, std::shared_ptr<ChangeJournal>> journals_;
  std::shared_ptr<telemetry::Recorder> telemetry_;
  std::shared_ptr<PluginLink> testLink_;
};

}  // namespace vd::coord
