#pragma once
// A plugin link that records every request and answers like a plugin: by
// default success with an empty object, or what a test scripts per request
// type (data, a plugin error, or a transport error).
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "coord/node.hpp"

namespace vd::workflow::testing {

struct SentRequest {
  std::string fileId;
  std::string type;
  Json params;
  std::vector<std::string> nodeIds;
};

class FakePlugin : public coord::PluginLink {
 public:
  using Answer = std::function<Result<bridge::BridgeResponse>(const SentRequest&)>;

  static Result<bridge::BridgeResponse> data(Json d) {
    bridge::BridgeResponse r;
    r.data = std::move(d);
    return r;
  }
  static Result<bridge::BridgeResponse> pluginError(std::string message) {
    bridge::BridgeResponse r;
    r.error = std::move(message);
    return r;
  }

  void answer(const std::string& type, Answer a) {
    std::lock_guard lk(mu_);
    answers_[type] = std::move(a);
  }
  void answerData(const std::string& type, Json d) {
    answer(type, [d](const SentRequest&) { return data(d); });
  }
  void answerPluginError(const std::string& type, std::string message) {
    answer(type, [message](const SentRequest&) { return pluginError(message); });
  }
  void answerTransportError(const std::string& type, std::string message) {
    answer(type, [message](const SentRequest&) -> Result<bridge::BridgeResponse> { return Error(message); });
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

  Result<bridge::BridgeResponse> Send(const ContextPtr&, const std::string& fileId, const std::string& type,
                                      const Json& params, const std::vector<std::string>& nodeIds) override {
    SentRequest req{fileId, type, params, nodeIds};
    Answer a;
    {
      std::lock_guard lk(mu_);
      sent_.push_back(req);
      auto it = answers_.find(type);
      if (it != answers_.end()) a = it->second;
    }
    if (a) return a(req);
    return data(Json::object());
  }

  Result<std::vector<bridge::FileInfo>> Files(const ContextPtr&) override {
    return std::vector<bridge::FileInfo>{{"file-1", "Design", "1.0.0", ""}};
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::vector<SentRequest> sent_;
};

}  // namespace vd::workflow::testing
