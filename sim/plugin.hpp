#pragma once
// A stand-in for the Vellumdock plugin inside Figma: finds the leader the way
// the plugin does (GET /ping on 21994–21998 or one given port), opens ws://
// host:port/ws, says hello, states its statistics preference, answers
// requests from its Document through an OpRegistry, and reconnects when the
// connection ends. Tests script it: delays, progress reports, error answers,
// raw (malformed or oversized) messages, dropped connections.
//
// All network work runs on the Plugin's own thread; the public functions are
// thread-safe. Logs go to standard error only.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/messages.hpp"
#include "sim/document.hpp"
#include "sim/ops.hpp"
#include "util/json.hpp"

namespace vd::sim {

struct PluginOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: the first of 21994–21998 that answers /ping as a leader
  std::string fileId = "sim-file";
  std::string fileName = "Simulated file";
  std::string version = "dev";
  bool hello = true;                // send the hello when connected
  // The hello's pairing secret: by default the user's (~/.vellumdock/
  // pairing-secret, made when missing); "" sends none.
  std::optional<std::string> secret;
  std::optional<bool> telemetry;    // telemetry_pref to send after the hello
  bool reconnect = true;
  std::chrono::milliseconds retryEvery{300};
  bool verbose = false;             // log every message to standard error
};

// How the plugin treats requests of one type.
struct Script {
  std::chrono::milliseconds delay{0};          // wait before answering
  std::chrono::milliseconds progressEvery{0};  // progress reports while waiting (0: none)
  std::string error;                           // answer with this error instead of running the op
  bool silent = false;                         // never answer

  static Script never() { Script s; s.silent = true; return s; }
  static Script after(std::chrono::milliseconds d, std::chrono::milliseconds progress = {}) {
    Script s;
    s.delay = d;
    s.progressEvery = progress;
    return s;
  }
  static Script failing(std::string error) { Script s; s.error = std::move(error); return s; }
};

// How a connection ended: the close frame received, or code 0 and the error.
struct CloseEvent {
  int code = 0;
  std::string reason;
};

class Plugin {
 public:
  explicit Plugin(PluginOptions options, OpRegistry ops = defaultOps(),
                  Document doc = Document::sample());
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  void start();
  void stop();

  // True once a connection is open and, when the plugin says hello, the
  // server_info answer to it has arrived.
  bool waitReady(std::chrono::milliseconds timeout);
  bool ready() const;
  bool connected() const;
  int connectionsOpened() const;

  // Scripting by request type; "*" applies to types without their own script.
  void setScript(const std::string& type, Script script);
  void clearScripts();
  // Sent before every later hello; changes the identity of the next hello.
  void setIdentity(std::string fileId, std::string fileName, std::string version);

  // Queued on the open connection; false when there is none.
  bool sendRaw(std::string text);
  bool sendHello();
  bool sendTelemetryPref(bool on);
  bool sendProgress(const std::string& requestId, int progress, const std::string& message);
  // Ends the TCP connection without a close frame.
  void dropConnection();

  // Messages other than requests (server_info, diagnostics_changed,
  // telemetry), in arrival order.
  std::vector<Json> notices() const;
  std::vector<Json> notices(const std::string& type) const;
  std::vector<bridge::BridgeRequest> requests() const;
  std::vector<CloseEvent> closes() const;

  // Waits until `pred` holds (checked whenever something arrives).
  bool waitUntil(const std::function<bool(const Plugin&)>& pred, std::chrono::milliseconds timeout);

  // Runs f on the document under the plugin's lock.
  template <class F>
  auto withDocument(F&& f) {
    std::lock_guard lk(docMu_);
    return f(doc_);
  }

  struct Impl;

 private:
  friend struct Impl;
  PluginOptions options_;
  OpRegistry ops_;
  std::mutex docMu_;
  Document doc_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Script> scripts_;
  bool ready_ = false;
  bool connected_ = false;
  int opened_ = 0;
  std::vector<Json> notices_;
  std::vector<bridge::BridgeRequest> requests_;
  std::vector<CloseEvent> closes_;

  std::unique_ptr<Impl> impl_;
};

}  // namespace vd::sim
