#pragma once
// The per-process coordinator: role and port, the leader service or follower
// client, the link to the plugins that goes with the role, the default file,
// per-file change journals and the usage statistics recorder. Tools reach the
// plugin only through Node::send.
#include <chrono>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/messages.hpp"
#include "coord/journal.hpp"
#include "coord/plugin_link.hpp"
#include "util/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::telemetry {
class Recorder;
}

namespace vd::coord {

enum class Role { Unknown = 0, Leader = 1, Follower = 2 };
std::string roleName(Role r);  // "UNKNOWN", "LEADER", "FOLLOWER"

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
  int port() const;
  const std::string& ip() const { return ip_; }
  const std::string& version() const { return version_; }

  Status lead(int port);
  void follow(int port);
  void stop();
  bool leaderAlive(const ContextPtr& ctx);

  // The send path of every tool that reaches the plugin: resolves the file,
  // normalises node IDs (normalizeTargets), sends through the role's link and
  // journals successful writes. The answer is the plugin's data (null when
  // it sent none) or an error; the plugin's own failure has ErrorKind::Plugin.
  Result<Json> send(const ContextPtr& ctx, const std::string& tool, std::vector<std::string> nodeIds,
                    Json params);
  // As send, with the data as the JSON encoder writes it (unescaped; "null"
  // when the plugin sent none): for tools that return the plugin's answer as
  // it is, which then never decode it.
  Result<std::string> sendText(const ContextPtr& ctx, const std::string& tool, std::vector<std::string> nodeIds,
                               Json params);
  // As sendText without waiting, when the role's link can (the leader's
  // bridge) and the journal keeps nothing of the answer: then `done` gets
  // the answer exactly once, from the thread that ends the wait, and the
  // result is true. False, having sent nothing, when the call must go
  // through sendText instead.
  bool sendTextAsync(const ContextPtr& ctx, const std::string& tool, std::vector<std::string> nodeIds, Json params,
                     std::function<void(Result<std::string>)> done);

  // The change journal of the call's file (kFileIDKey in ctx), made on first
  // use by the factory given to setJournalFactory; nullptr without one.
  std::shared_ptr<ChangeJournal> journal(const ContextPtr& ctx);
  void setJournalFactory(JournalFactory factory);

  // Connected files and the default file.
  Result<std::vector<bridge::FileInfo>> files(const ContextPtr& ctx);
  void select(const std::string& fileId);
  std::string selected() const;
  Result<std::string> resolveFile(const ContextPtr& ctx);
  // As resolveFile when that cannot wait (the leader's bridge answers from
  // memory); nothing otherwise.
  std::optional<Result<std::string>> resolveFileNow(const ContextPtr& ctx);

  // Usage statistics: hand the records onward now (leader: to a plugin;
  // follower: to the leader), or every `period` until ctx ends.
  void flushTelemetry(const ContextPtr& ctx);
  void runTelemetry(const ContextPtr& ctx, std::chrono::milliseconds period);

  telemetry::Recorder& telemetry() { return *telemetry_; }
  std::shared_ptr<telemetry::Recorder> telemetryPtr() { return telemetry_; }

  // Every Send, Files and telemetry flush goes to `link` until the next
  // Lead, Follow or Stop; nullptr goes back to the role's own link. Tests
  // put a fake plugin here.
  void setLinkForTesting(std::shared_ptr<PluginLink> link);

  // The running leader service (nullptr unless leading); for the HTTP layer.
  std::shared_ptr<Leader> leaderService() const;
  std::shared_ptr<Follower> followerClient() const;

 private:
  void usePort(int port);  // caller holds the write lock
  // The role's own link: the leader's bridge, else the follower client.
  std::shared_ptr<PluginLink> roleLink() const;  // caller holds the lock
  // The current link and the role it was chosen for, read together.
  std::pair<std::shared_ptr<PluginLink>, Role> currentLink() const;
  Result<std::string> resolveFile(const ContextPtr& ctx, PluginLink& link);
  // The "tool=… role=… file=…" line every send writes, after the targets
  // are normalised.
  static void logSend(const std::string& tool, Role role, const std::string& file,
                      const std::vector<std::string>& nodeIds);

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
  // Swapped under the write lock; a call copies it and sends without the lock.
  std::shared_ptr<PluginLink> link_;
};

// Node IDs as the plugin expects them (12-34 -> 12:34): the targets, and the
// "nodeId" and "parentId" parameters when they are strings. Node::send does
// this on its own copies; a caller that compares the answer with its request
// applies it to the request first.
void normalizeTargets(std::vector<std::string>& nodeIds, Json& params);

}  // namespace vd::coord
