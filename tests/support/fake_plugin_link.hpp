#pragma once
// A plugin link that records every request and answers like a plugin: by
// default success with an empty object, or what a test scripts per request
// type or for every type (data, a plugin error, or a transport error).
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "coord/node.hpp"

namespace vd::testing {

struct SentRequest {
  std::string fileId;
  std::string type;
  Json params;
  std::vector<std::string> nodeIds;
};

class FakePluginLink : public coord::PluginLink {
 public:
  using Answer = std::function<Result<bridge::BridgeResponse>(const SentRequest&)>;

  static Result<bridge::BridgeResponse> data(std::optional<Json> d) {
    bridge::BridgeResponse r;
    r.data = std::move(d);
    return r;
  }
  static Result<bridge::BridgeResponse> pluginError(std::string message) {
    bridge::BridgeResponse r;
    r.error = std::move(message);
    return r;
  }
  static Answer withData(std::optional<Json> d) {
    return [d](const SentRequest&) { return data(d); };
  }
  static Answer withPluginError(std::string message) {
    return [message](const SentRequest&) { return pluginError(message); };
  }
  static Answer withTransportError(std::string message) {
    return [message](const SentRequest&) -> Result<bridge::BridgeResponse> { return Error(message); };
  }

  // How requests of `type` are answered.
  void answer(const std::string& type, Answer a) {
    std::lock_guard lk(mu_);
    answers_[type] = std::move(a);
  }
  void answerData(const std::string& type, Json d) { answer(type, withData(std::move(d))); }
  void answerPluginError(const std::string& type, std::string message) {
    answer(type, withPluginError(std::move(message)));
  }
  void answerTransportError(const std::string& type, std::string message) {
    answer(type, withTransportError(std::move(message)));
  }
  // How requests of every type without an answer of its own are answered.
  void answerOthers(Answer a) {
    std::lock_guard lk(mu_);
    others_ = std::move(a);
  }
  // What Files answers (by default one file, "file-1").
  void answerFiles(std::function<Result<std::vector<bridge::FileInfo>>()> files) {
    std::lock_guard lk(mu_);
    files_ = std::move(files);
  }

  std::vector<SentRequest> sent() const {
    std::lock_guard lk(mu_);
    return sent_;
  }
  std::vector<SentRequest> sentOf(const std::string& type) const {
    std::vector<SentRequest> out;
    for (auto& r : sent())
      if (r.type == type) out.push_back(r);
    return out;
  }
  void clear() {
    std::lock_guard lk(mu_);
    sent_.clear();
  }

  // The answer carries the request's type unless the script set one.
  Result<bridge::BridgeResponse> Send(const ContextPtr&, const std::string& fileId, const std::string& type,
                                      const Json& params, const std::vector<std::string>& nodeIds) override {
    SentRequest req{fileId, type, params, nodeIds};
    Answer a;
    {
      std::lock_guard lk(mu_);
      sent_.push_back(req);
      auto it = answers_.find(type);
      a = it != answers_.end() ? it->second : others_;
    }
    auto r = a ? a(req) : data(Json::object());
    if (r && r->type.empty()) r->type = type;
    return r;
  }

  Result<std::vector<bridge::FileInfo>> Files(const ContextPtr&) override {
    std::function<Result<std::vector<bridge::FileInfo>>()> files;
    {
      std::lock_guard lk(mu_);
      files = files_;
    }
    if (files) return files();
    return std::vector<bridge::FileInfo>{{"file-1", "Design", "1.0.0", "2026-01-01T00:00:00.000000+00:00"}};
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  Answer others_;
  std::function<Result<std::vector<bridge::FileInfo>>()> files_;
  std::vector<SentRequest> sent_;
};

}  // namespace vd::testing
