#pragma once
// A plugin link for a node under test: records every request and answers
// like a plugin, by default success with an empty object, or what a test
// scripts per request type or for every type (data, the plugin's own
// failure, or a failure on the way to it). Hand it to
// Node::setLinkForTesting.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "coord/plugin_link.hpp"

namespace vd::testing {

struct SentRequest {
  std::string fileId;
  std::string type;
  Json params;
  std::vector<std::string> nodeIds;
};

class FakePluginLink : public coord::PluginLink {
 public:
  using Answer = std::function<Result<Json>(const SentRequest&)>;
  using FilesAnswer = std::function<Result<std::vector<bridge::FileInfo>>()>;

  static Result<Json> data(Json d) { return d; }
  static Result<Json> pluginError(std::string message) { return coord::pluginError(std::move(message)); }
  static Answer withData(Json d) {
    return [d](const SentRequest&) { return data(d); };
  }
  static Answer withPluginError(std::string message) {
    return [message](const SentRequest&) { return pluginError(message); };
  }
  static Answer withTransportError(std::string message) {
    return [message](const SentRequest&) -> Result<Json> { return Error(message); };
  }

  // How requests of `type` are answered.
  void answer(const std::string& type, Answer a) {
    std::lock_guard lk(mu_);
    answers_[type] = std::move(a);
  }
  // The answer to every type without one of its own (by default an empty
  // object).
  void answerOthers(Answer a) {
    std::lock_guard lk(mu_);
    others_ = std::move(a);
  }
  void answerData(const std::string& type, Json d) { answer(type, withData(std::move(d))); }
  void answerPluginError(const std::string& type, std::string message) {
    answer(type, withPluginError(std::move(message)));
  }
  void answerTransportError(const std::string& type, std::string message) {
    answer(type, withTransportError(std::move(message)));
  }
  // What Files answers: these files, or this error when set (by default one
  // file, "file-1").
  void setFiles(Result<std::vector<bridge::FileInfo>> files) {
    std::lock_guard lk(mu_);
    files_ = std::move(files);
    filesAnswer_ = nullptr;
  }
  // What Files answers, asked at each call (for files that change while a
  // test runs).
  void answerFiles(FilesAnswer files) {
    std::lock_guard lk(mu_);
    filesAnswer_ = std::move(files);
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
  // Whether the link says it answers without waiting, as the leader's
  // bridge does (then the node starts calls asynchronously through it).
  void setAsync(bool async) {
    std::lock_guard lk(mu_);
    async_ = async;
  }
  bool sendsAsync() const override {
    std::lock_guard lk(mu_);
    return async_;
  }

  int telemetryFlushes() const {
    std::lock_guard lk(mu_);
    return flushes_;
  }

  Result<Json> send(const ContextPtr&, const std::string& fileId, const std::string& type, const Json& params,
                    const std::vector<std::string>& nodeIds) override {
    SentRequest req{fileId, type, params, nodeIds};
    Answer a;
    {
      std::lock_guard lk(mu_);
      sent_.push_back(req);
      auto it = answers_.find(type);
      a = it != answers_.end() ? it->second : others_;
    }
    if (a) return a(req);
    return data(Json::object());
  }

  Result<std::vector<bridge::FileInfo>> files(const ContextPtr&) override {
    FilesAnswer answer;
    {
      std::lock_guard lk(mu_);
      if (!filesAnswer_) return files_;
      answer = filesAnswer_;
    }
    // Called without the lock: the answer may read state the test guards
    // itself.
    return answer();
  }

  void flushTelemetry(const ContextPtr&, telemetry::Recorder&) override {
    std::lock_guard lk(mu_);
    ++flushes_;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  Answer others_;
  std::vector<SentRequest> sent_;
  Result<std::vector<bridge::FileInfo>> files_ =
      std::vector<bridge::FileInfo>{{"file-1", "Design", "1.0.0", "2026-01-01T00:00:00.000000+00:00"}};
  FilesAnswer filesAnswer_;
  int flushes_ = 0;
  bool async_ = false;
};

}  // namespace vd::testing
