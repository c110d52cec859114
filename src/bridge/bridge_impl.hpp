#pragma once
// The bridge's state and logic: the registry, dispatch, preferences and
// statistics of bridge.cpp and messages.cpp. The WebSocket side reaches it
// only through the TransportRegistry that Bridge::transports() gives out.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/transport.hpp"
#include "util/timer.hpp"

namespace vd::bridge {

// encodeRequest with `params` in place of r.params (which is not read): a
// large argument is encoded where it is, never copied.
std::string encodeRequest(const BridgeRequest& r, const Json& params);

// One plugin connection (its fields below `conn` change only under Impl::mu).
struct FileConn {
  std::shared_ptr<Transport> conn;
  std::string id;  // conn-N until a paired hello with a file identifier
  std::string name;
  std::string pluginVersion;
  bool telemetry = false;
  bool hello = false;    // identified: paired hello with a file identifier
  bool refused = false;  // being closed for a bad or missing hello; its messages are ignored
  bool ended = false;    // its reader has ended
  // The prefSeq of a preference received before the hello (0: none); the
  // preference itself is `telemetry`.
  int64_t pendingPref = 0;
  TimerQueue::Id helloTimer = 0;
  std::chrono::system_clock::time_point connectedAt;
};
using ConnPtr = std::shared_ptr<FileConn>;

// One request waiting for its answer.
struct PendingEntry {
  std::string requestId;
  std::string type;
  ConnPtr conn;  // the connection the request was written to: only its answer counts
  std::chrono::milliseconds timeout{0};
  SteadyClock::time_point start;
  ContextPtr ctx;
  DataForm form = DataForm::Decoded;  // how the waiter wants the answer's data

  // Guards the three fields below. Lock order: taken without the bridge's
  // `mu`; while held, only the timer queue's own lock is taken (scheduling
  // or cancelling the timer). The completion runs after it is released.
  std::mutex mu;
  TimerQueue::Id timer = 0;
  Context::CallbackId ctxCallback = 0;
  bool ended = false;  // the one-time guard: answered, expired, cancelled or closed

  Bridge::Completion done;
};
using PendingPtr = std::shared_ptr<PendingEntry>;

struct Bridge::Impl : std::enable_shared_from_this<Bridge::Impl> {
  Impl(std::string version, std::string path, std::shared_ptr<telemetry::Recorder> recorder,
       BridgeTimeouts settings);

  const std::string version;
  const std::string path;
  const std::shared_ptr<telemetry::Recorder> telemetry;
  const BridgeTimeouts settings;

  // Lock order: while `mu` is held, only the statistics recorder's lock may
  // be taken (Drain, Merge); never a PendingEntry's `mu`, `secretMu` or the
  // timer queue's, and no connection is written to (writes only queue, on
  // the connection's strand). Nothing that holds the recorder's lock ever
  // takes this one.
  mutable std::shared_mutex mu;
  std::map<std::string, ConnPtr> files;     // identified connections, by file identifier
  std::map<std::string, ConnPtr> unpaired;  // connections before their hello, by conn-N
  std::map<std::string, PendingPtr> pending;
  bool closed = false;
  bool deviceOn = false;
  bool deviceKnown = false;
  int64_t prefSeq = 0;
  int64_t appliedSeq = 0;

  std::atomic<int64_t> counter{0};
  std::atomic<int64_t> connSeq{0};

  // The user's pairing secret, read (or made) at the first hello. A leaf:
  // taken without `mu`, and nothing else is taken while it is held.
  std::mutex secretMu;
  std::string secret;
  Result<std::string> pairingSecret();

  // ---- connections (the WebSocket side calls these) ----
  // Registers an accepted connection as conn-N; nullptr once the bridge is closed.
  ConnPtr accept(std::shared_ptr<Transport> conn);
  // One message read from `c`. An error means the message could not be
  // decoded: the caller closes the connection with 1007 and disconnects.
  Status onMessage(const ConnPtr& c, std::string_view text);
  // The connection's reader has ended; `readError` is empty for a cancellation.
  void disconnect(const ConnPtr& c, const std::string& readError);

  // ---- connections: internals ----
  // Checks the hello's secret; false when the connection has been refused.
  bool checkPairing(const ConnPtr& c, const BridgeResponse& hello);
  // Closes `c` with 1008 and stops listening to it.
  void refuse(const ConnPtr& c, const std::string& reason);
  void helloExpired(const ConnPtr& c);
  void identify(const ConnPtr& c, const std::string& fileId, const std::string& fileName,
                const std::string& version);
  void sendServerInfo(const ConnPtr& c);
  void onPref(const ConnPtr& c, bool on);
  std::vector<ConnPtr> applyPrefLocked(const ConnPtr& from, bool on);
  // The connections to tell and the preference applied, when one was.
  std::pair<std::vector<ConnPtr>, std::optional<bool>> promoteLocked(const ConnPtr& c);
  void relayPref(const std::vector<ConnPtr>& conns, bool on);
  std::vector<FileInfo> filesLocked() const;
  void close();

  // ---- dispatch ----
  Result<ConnPtr> route(const std::string& fileId) const;
  std::string nextID();
  std::chrono::milliseconds timeoutFor(const std::string& type) const;
  void sendAsync(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                 const Json& params, const std::vector<std::string>& nodeIds, Completion done,
                 DataForm form = DataForm::Decoded);
  void armTimer(const PendingPtr& p);
  void expire(const PendingPtr& p);
  // The pending request `r` is about (`take` also removes it). When that
  // request was written to another connection, logs, sets `foreign` and
  // returns nullptr: the message is dropped.
  PendingPtr pendingFor(const ConnPtr& from, const BridgeResponse& r, bool take, bool& foreign);
  void onProgress(const ConnPtr& from, const BridgeResponse& r);
  // `data`: the answer's data bytes in the message, written into `r` in the
  // form its waiter asked for.
  void onAnswer(const ConnPtr& from, BridgeResponse r, std::string_view data);
  // Removes `p` from `pending` when it is still there; true when it was.
  bool takePending(const PendingPtr& p);
  // Runs the one-time guard: ends the request with `outcome` unless it has
  // ended already.
  static void finish(const PendingPtr& p, Result<BridgeResponse> outcome);

  // ---- statistics ----
  // Writes the batch to the chosen plugin; `done` is called once the write
  // has ended (at once when there is nothing to send).
  void flushTelemetry(std::function<void()> done);
};

}  // namespace vd::bridge
