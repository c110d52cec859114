#include "coord/node.hpp"

#include <mutex>

#include "bridge/bridge.hpp"
#include "coord/address.hpp"
#include "coord/follower.hpp"
#include "coord/leader.hpp"
#include "telemetry/recorder.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "validate/validate.hpp"
#include "workflow/session.hpp"

namespace vd::coord {

std::string roleName(Role r) {
  switch (r) {
    case Role::Leader: return "LEADER";
    case Role::Follower: return "FOLLOWER";
    default: return "UNKNOWN";
  }
}

bool isLegacyLeaderError(const Error& e) { return e.message() == kErrLegacyLeader; }

Node::Node(std::string ip, int port, std::string version)
    : ip_(std::move(ip)),
      port_(port),
      follower_(std::make_shared<Follower>(leaderBaseURL(ip_, port))),
      version_(std::move(version)),
      telemetry_(std::make_shared<telemetry::Recorder>(version_)) {}

Node::~Node() { Stop(); }

Role Node::role() const {
  std::shared_lock lk(mu_);
  return role_;
}

int Node::Port() const {
  std::shared_lock lk(mu_);
  return port_;
}

void Node::usePort(int port) {
  if (port == port_) return;
  port_ = port;
  follower_ = std::make_shared<Follower>(leaderBaseURL(ip_, port));
}

Status Node::Lead(int port) {
  std::unique_lock lk(mu_);
  if (role_ == Role::Leader) return {};
  auto leader = std::make_shared<Leader>(ip_, port, version_, telemetry_);
  if (auto st = leader->Start(); !st) return st.error();
  leader_ = std::move(leader);
  role_ = Role::Leader;
  usePort(port);
  logs::node().log("became LEADER");
  return {};
}

void Node::Follow(int port) {
  std::shared_ptr<Leader> stepping;
  {
    std::unique_lock lk(mu_);
    stepping = std::move(leader_);
    leader_.reset();
    if (!(role_ == Role::Follower && port_ == port)) {
      role_ = Role::Follower;
      usePort(port);
      logs::node().logf("became FOLLOWER of port {}", port);
    }
  }
  // Stopping waits (boundedly) for the service's requests in progress; tool
  // calls and the exit flush must not wait for the node's lock meanwhile.
  if (stepping) stepping->Stop();
}

void Node::Stop() {
  std::shared_ptr<Leader> stopping;
  {
    std::unique_lock lk(mu_);
    stopping = std::move(leader_);
    leader_.reset();
    role_ = Role::Unknown;
  }
  if (stopping) stopping->Stop();
}

bool Node::LeaderAlive(const ContextPtr& ctx) {
  std::shared_ptr<Follower> f;
  {
    std::shared_lock lk(mu_);
    f = follower_;
  }
  return f->Ping(ctx);
}

Result<bridge::BridgeResponse> Node::Send(const ContextPtr& ctx, const std::string& tool,
                                          std::vector<std::string>& nodeIds, Json& params) {
  auto file = ResolveFile(ctx);
  if (!file) return file.error();

  Role role;
  std::shared_ptr<Leader> leader;
  std::shared_ptr<Follower> follower;
  std::shared_ptr<PluginLink> link;
  {
    std::shared_lock lk(mu_);
    role = role_;
    leader = leader_;
    follower = follower_;
    link = testLink_;
  }

  for (auto& id : nodeIds) id = validate::NormalizeNodeID(id);
  if (params.is_object()) {
    for (const char* key : {"nodeId", "parentId"}) {
      auto it = params.find(key);
      if (it != params.end() && it->is_string()) *it = validate::NormalizeNodeID(it->get<std::string>());
    }
  }

  logs::node().logf("tool={} role={} file={} nodeIDs={}", tool, roleName(role), *file,
                    text::clip(text::list(nodeIds), kMaxLogArgument));

  Result<bridge::BridgeResponse> answer = Error("plugin not connected");
  if (link) {
    answer = link->Send(ctx, *file, tool, params, nodeIds);
  } else if (role == Role::Leader && leader) {
    answer = leader->bridge().Send(ctx, *file, tool, params, nodeIds);
  } else {
    answer = follower->Send(ctx, *file, tool, params, nodeIds);
  }

  if (answer && answer->error.empty()) {
    auto fileCtx = Context::withValue(ctx, kFileIDKey, *file);
    Sessions(fileCtx)->Record(tool, nodeIds, answer->data);
  }
  return answer;
}

std::shared_ptr<workflow::SessionManager> Node::Sessions(const ContextPtr& ctx) {
  std::string file = ctx ? ctx->value(kFileIDKey) : std::string();
  std::unique_lock lk(mu_);
  auto& m = sessions_[file];
  if (!m) m = std::make_shared<workflow::SessionManager>();
  return m;
}

Result<std::vector<bridge::FileInfo>> Node::Files(const ContextPtr& ctx) {
  Role role;
  std::shared_ptr<Leader> leader;
  std::shared_ptr<Follower> follower;
  std::shared_ptr<PluginLink> link;
  {
    std::shared_lock lk(mu_);
    role = role_;
    leader = leader_;
    follower = follower_;
    link = testLink_;
  }
  if (link) return link->Files(ctx);
  if (role == Role::Leader && leader) return leader->bridge().Files();
  return follower->Files(ctx);
}

void Node::Select(const std::string& fileId) {
  std::unique_lock lk(mu_);
  selected_ = fileId;
}

std::string Node::Selected() const {
  std::shared_lock lk(mu_);
  return selected_;
}

void Node::setLinkForTesting(std::shared_ptr<PluginLink> link) {
  std::unique_lock lk(mu_);
  testLink_ = std::move(link);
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
