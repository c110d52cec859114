/*
 * Tracks whether this process leads or follows and routes tool calls to the plugins through the
 * matching link: the leader's bridge or the follower client. The shared mutex guards role, port,
 * service, link, journals and selection. Role changes take it exclusively and rebuild the link
 * with roleLink, while sends take a snapshot with currentLink and call the link without the lock.
 * Each successful send can be recorded in a per-file change journal made by an optional factory.
 */
#include "coord/node.hpp"

#include <mutex>
#include <optional>

#include "bridge/bridge.hpp"
#include "coord/address.hpp"
#include "coord/follower.hpp"
#include "coord/leader.hpp"
#include "telemetry/recorder.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "validate/validate.hpp"

namespace vd::coord {

std::string roleName(Role r) {
  switch (r) {
    case Role::Leader: return "LEADER";
    case Role::Follower: return "FOLLOWER";
    default: return "UNKNOWN";
  }
}

// Matches only the exact message kErrLegacyLeader, not a prefix or substring.
bool isLegacyLeaderError(const Error& e) { return e.message() == kErrLegacyLeader; }

// Starts with no role and sends through a follower client for ip:port until a role is taken.
Node::Node(std::string ip, int port, std::string version)
    : ip_(std::move(ip)),
      port_(port),
      follower_(std::make_shared<Follower>(leaderBaseURL(ip_, port))),
      version_(std::move(version)),
      telemetry_(std::make_shared<telemetry::Recorder>(version_)),
      link_(follower_) {}

Node::~Node() { stop(); }

Role Node::role() const {
  std::shared_lock lk(mu_);
  return role_;
}

int Node::port() const {
  std::shared_lock lk(mu_);
  return port_;
}

// Callers must already hold mu_ exclusively; the follower client is rebuilt only when the port
// changes, so repeating the same port keeps the existing client.
void Node::usePort(int port) {
  if (port == port_) return;
  port_ = port;
  follower_ = std::make_shared<Follower>(leaderBaseURL(ip_, port));
}

std::shared_ptr<PluginLink> Node::roleLink() const {
  if (role_ == Role::Leader && leader_) {
    // The link shares the ownership of the whole service: the bridge's
    // connections live on the service's threads, so a call still waiting on
    // the bridge keeps them alive.
    return std::make_shared<BridgeLink>(std::shared_ptr<bridge::Bridge>(leader_, &leader_->bridge()));
  }
  // Follower and Unknown roles, and a leader without a service, all send through the follower
  // client.
  return follower_;
}

// Reads both under one lock so the role logged for a send matches the link actually used.
std::pair<std::shared_ptr<PluginLink>, Role> Node::currentLink() const {
  std::shared_lock lk(mu_);
  return {link_, role_};
}

// Already leading returns success even for another port. If start fails, role, port and link stay
// as they were; leader_ must be set before roleLink reads it.
Status Node::lead(int port) {
  std::unique_lock lk(mu_);
  if (role_ == Role::Leader) return {};
  auto leader = std::make_shared<Leader>(ip_, port, version_, telemetry_);
  if (auto st = leader->start(); !st) return st.error();
  leader_ = std::move(leader);
  role_ = Role::Leader;
  usePort(port);
  link_ = roleLink();
  logs::node().log("became LEADER");
  return {};
}

void Node::follow(int port) {
  std::shared_ptr<Leader> stepping;
  {
    std::unique_lock lk(mu_);
    stepping = std::move(leader_);
    leader_.reset();
    // Role and port change, and the change is logged, only when not already following this port;
    // the link is rebuilt either way.
    if (!(role_ == Role::Follower && port_ == port)) {
      role_ = Role::Follower;
      usePort(port);
      logs::node().logf("became FOLLOWER of port {}", port);
    }
    link_ = roleLink();
  }
  // Stopping waits (boundedly) for the service's requests in progress; tool
  // calls and the exit flush must not wait for the node's lock meanwhile.
  if (stepping) stepping->stop();
}

void Node::stop() {
  std::shared_ptr<Leader> stopping;
  {
    std::unique_lock lk(mu_);
    stopping = std::move(leader_);
    leader_.reset();
    // With the service gone, roleLink falls back to the follower client.
    role_ = Role::Unknown;
    link_ = roleLink();
  }
  if (stopping) stopping->stop();
}

// Copies the client under the lock and pings outside it, so a slow ping never holds up role
// changes.
bool Node::leaderAlive(const ContextPtr& ctx) {
  std::shared_ptr<Follower> f;
  {
    std::shared_lock lk(mu_);
    f = follower_;
  }
  return f->ping(ctx);
}

// Only string values of top-level nodeId and parentId are rewritten; other params, and params that
// are not an object, stay as given.
void normalizeTargets(std::vector<std::string>& nodeIds, Json& params) {
  for (auto& id : nodeIds) id = validate::normalizeNodeID(id);
  if (params.is_object()) {
    for (const char* key : {"nodeId", "parentId"}) {
      auto it = params.find(key);
      if (it != params.end() && it->is_string()) *it = validate::normalizeNodeID(it->get<std::string>());
    }
  }
}

void Node::logSend(const std::string& tool, Role role, const std::string& file,
                   const std::vector<std::string>& nodeIds) {
  logs::node().logf("tool={} role={} file={} nodeIDs={}", tool, roleName(role), file,
                    text::clip(text::list(nodeIds), kMaxLogArgument));
}

Result<Json> Node::send(const ContextPtr& ctx, const std::string& tool, std::vector<std::string> nodeIds,
                        Json params) {
  auto file = resolveFile(ctx);
  if (!file) return file.error();
  auto [link, role] = currentLink();
  normalizeTargets(nodeIds, params);
  logSend(tool, role, *file, nodeIds);

  // A failed send returns before any journal is touched, so only successful answers are recorded.
  auto answer = link->send(ctx, *file, tool, params, nodeIds);
  if (!answer) return answer;

  std::optional<Json> data(std::move(*answer));
  auto fileCtx = Context::withValue(ctx, kFileIDKey, *file);
  if (auto changes = journal(fileCtx)) changes->record(tool, nodeIds, data);
  return std::move(*data);
}

Result<std::string> Node::sendText(const ContextPtr& ctx, const std::string& tool, std::vector<std::string> nodeIds,
                                   Json params) {
  auto file = resolveFile(ctx);
  if (!file) return file.error();
  auto [link, role] = currentLink();
  normalizeTargets(nodeIds, params);
  logSend(tool, role, *file, nodeIds);

  auto answer = link->sendText(ctx, *file, tool, params, nodeIds);
  if (!answer) return answer;

  auto fileCtx = Context::withValue(ctx, kFileIDKey, *file);
  // Text is decoded only when the journal records this tool; text that fails to parse is recorded
  // as nullopt, and the raw text is returned either way.
  if (auto changes = journal(fileCtx); changes && changes->records(tool)) {
    auto data = json::parse(*answer);
    changes->record(tool, nodeIds, data ? std::optional<Json>(std::move(*data)) : std::nullopt);
  }
  return answer;
}

// False tells the caller to use the synchronous path instead. When true, done is called, either at
// once with the file error or later by the link.
bool Node::sendTextAsync(const ContextPtr& ctx, const std::string& tool, std::vector<std::string> nodeIds,
                         Json params, std::function<void(Result<std::string>)> done) {
  // The link is chosen first: resolving the file through any other link
  // could wait.
  auto [link, role] = currentLink();
  if (!link->sendsAsync()) return false;
  auto file = resolveFile(ctx, *link);
  if (!file) {
    done(file.error());
    return true;
  }
  // A journal that records this tool decodes the answer: that is a
  // worker's job.
  auto fileCtx = Context::withValue(ctx, kFileIDKey, *file);
  if (auto changes = journal(fileCtx); changes && changes->records(tool)) return false;
  normalizeTargets(nodeIds, params);
  logSend(tool, role, *file, nodeIds);
  link->sendTextAsync(ctx, *file, tool, params, nodeIds, std::move(done));
  return true;
}

// A null context or missing file id uses the empty-string key; with no factory there is no
// journal, otherwise each file gets one on first use.
std::shared_ptr<ChangeJournal> Node::journal(const ContextPtr& ctx) {
  std::string file = ctx ? ctx->value(kFileIDKey) : std::string();
  std::unique_lock lk(mu_);
  if (!journalFactory_) return nullptr;
  auto& journal = journals_[file];
  if (!journal) journal = journalFactory_();
  return journal;
}

// Journals already created are kept; only files journaled later use the new factory.
void Node::setJournalFactory(JournalFactory factory) {
  std::unique_lock lk(mu_);
  journalFactory_ = std::move(factory);
}

Result<std::vector<bridge::FileInfo>> Node::files(const ContextPtr& ctx) {
  return currentLink().first->files(ctx);
}

void Node::select(const std::string& fileId) {
  std::unique_lock lk(mu_);
  selected_ = fileId;
}

std::string Node::selected() const {
  std::shared_lock lk(mu_);
  return selected_;
}

// A null link restores the one derived from the current role.
void Node::setLinkForTesting(std::shared_ptr<PluginLink> link) {
  std::unique_lock lk(mu_);
  link_ = link ? std::move(link) : roleLink();
}

std::shared_ptr<Leader> Node::leaderService() const {
  std::shared_lock lk(mu_);
  return leader_;
}

std::shared_ptr<Follower> Node::followerClient() const {
  std::shared_lock lk(mu_);
  return follower_;
}

}  // namespace vd::coord
