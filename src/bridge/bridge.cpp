// The bridge's registry of plugin connections, its request/answer cycle and
// the relay of the usage-statistics preference. The WebSocket side is in
// ws_session.cpp; this file only talks to connections through Transport.
#include "bridge/bridge.hpp"

#include <ctime>
#include <future>
#include <utility>

#include "bridge/bridge_impl.hpp"
#include "bridge/files.hpp"
#include "bridge/pairing.hpp"
#include "telemetry/recorder.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vd::bridge {

namespace {

// Deadline for the small notices this file writes (server_info, diagnostics_changed, telemetry); a
// request's own write uses settings.requestWrite instead.
constexpr std::chrono::milliseconds kNoticeDeadline{5000};
// WebSocket close codes: 1000 is a normal closure (bridge closed, connection replaced), 1008 a
// policy violation (refused hello).
constexpr uint16_t kCloseNormal = 1000;
constexpr uint16_t kClosePolicy = 1008;
constexpr const char* kPairingRefused =
    "pairing secret missing or wrong — reinstall the plugin with vellumdock upgrade";
constexpr const char* kNoHello = "no paired hello in time — reinstall the plugin with vellumdock upgrade";

const Logger& log() { return logs::bridge(); }

std::string compactLine(const OrderedJson& j) { return json::encode(j, json::Escape::HtmlSafe) + "\n"; }

// Clears the request's timer under its own lock; finish does the same again, so calling both is
// harmless.
void stopTimer(const PendingPtr& p) {
  std::lock_guard lk(p->mu);
  if (p->timer) TimerQueue::global().cancel(p->timer);
  p->timer = 0;
}

// Params as the request log line shows them; past this many bytes of string
// data only their size is logged, so a large call is never copied into a log
// line (nor floods the log).
constexpr size_t kLoggedParamsBytes = 64 << 10;

// Walks the JSON with an explicit stack, not recursion, adding up string values and object keys;
// numbers, booleans and nulls count nothing. It stops as soon as the total passes the limit.
// Example: {"text": a 70000-character string} adds 4 for the key, then 70000, reaching 70004 >
// 65536, so the placeholder is returned and the params are never rendered.
std::string paramsForLog(const Json& params) {
  size_t bytes = 0;
  std::vector<const Json*> todo{&params};
  while (!todo.empty() && bytes <= kLoggedParamsBytes) {
    const Json* j = todo.back();
    todo.pop_back();
    if (j->is_string()) bytes += j->get_ref<const std::string&>().size();
    else if (j->is_object()) {
      for (auto it = j->begin(); it != j->end(); ++it) {
        bytes += it.key().size();
        todo.push_back(&it.value());
      }
    } else if (j->is_array()) {
      for (const auto& e : *j) todo.push_back(&e);
    }
  }
  if (bytes > kLoggedParamsBytes) return "<more than " + std::to_string(kLoggedParamsBytes) + " bytes, not shown>";
  return text::mapValue(params);
}

int64_t elapsedMs(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

}  // namespace

Bridge::Impl::Impl(std::string v, std::string p, std::shared_ptr<telemetry::Recorder> recorder,
                   BridgeTimeouts s)
    : version(std::move(v)), path(std::move(p)), telemetry(std::move(recorder)), settings(s) {}

// Cached under secretMu after the first success. A failure is returned without being cached, so
// the next hello tries the file again.
Result<std::string> Bridge::Impl::pairingSecret() {
  std::lock_guard lk(secretMu);
  if (!secret.empty()) return secret;
  auto file = pairingSecretPath();
  if (!file) return file.error();
  auto loaded = loadOrCreatePairingSecret(*file);
  if (!loaded) return loaded.error();
  secret = *loaded;
  return secret;
}

// ---------------------------------------------------------------- connections

ConnPtr Bridge::Impl::accept(std::shared_ptr<Transport> transport) {
  // The first accepted connection is named conn-1, because fetch_add returns the previous value,
  // 0.
  auto c = std::make_shared<FileConn>();
  c->conn = std::move(transport);
  c->id = "conn-" + std::to_string(connSeq.fetch_add(1) + 1);
  c->connectedAt = std::chrono::system_clock::now();
  {
    std::unique_lock lk(mu);
    // Once close has run, nullptr tells the registry not to attach events to this transport.
    if (closed) return nullptr;
    unpaired[c->id] = c;
  }
  log().logf("plugin connected from {} as {}", c->conn->remote(), c->id);
  // Armed outside the lock; a hello that beats it cancels it, or finds it
  // harmless (helloExpired checks the connection's state).
  std::weak_ptr<Impl> weakSelf = weak_from_this();
  std::weak_ptr<FileConn> weakConn = c;
  // Weak pointers keep the timer from holding the bridge or the connection alive; if either is
  // gone when it fires, nothing happens.
  auto timer = TimerQueue::global().scheduleAfter(settings.hello, [weakSelf, weakConn] {
    auto self = weakSelf.lock();
    auto conn = weakConn.lock();
    if (self && conn) self->helloExpired(conn);
  });
  {
    // Stored under mu so that identify and disconnect, which take it with std::exchange under the
    // same lock, see a consistent value.
    std::unique_lock lk(mu);
    c->helloTimer = timer;
  }
  return c;
}

void Bridge::Impl::helloExpired(const ConnPtr& c) {
  {
    std::shared_lock lk(mu);
    // A shared lock is enough, since only the flags are read. A hello, an earlier refusal or an
    // ended reader makes the expiry a no-op.
    if (c->hello || c->refused || c->ended) return;
  }
  log().logf("no paired hello from {} ({}) within {} — closing the connection", c->conn->remote(), c->id,
             formatDuration(settings.hello));
  refuse(c, kNoHello);
}

bool Bridge::Impl::checkPairing(const ConnPtr& c, const BridgeResponse& hello) {
  auto expected = pairingSecret();
  if (!expected) log().logf("pairing secret unavailable: {}", expected.error().message());
  if (expected && pairingSecretMatches(*expected, hello.secret)) return true;
  // Example: a readable secret file and a hello with no secret give "missing"; a secret file that
  // cannot be read gives "unavailable here" whatever the hello sent.
  std::string why = !expected ? "unavailable here" : hello.secret.empty() ? "missing" : "wrong";
  log().logf("hello refused from {}: pairing secret {} (file {} named {})", c->conn->remote(), why,
             text::quote(hello.fileId), text::quote(hello.fileName));
  refuse(c, kPairingRefused);
  return false;
}

void Bridge::Impl::refuse(const ConnPtr& c, const std::string& reason) {
  {
    std::unique_lock lk(mu);
    // The refused flag makes this idempotent: a second refusal, such as a hello failing while the
    // hello timer fires, closes the connection only once.
    if (c->refused) return;
    c->refused = true;
    // No longer listed or routed; its reader's end fails what it was sent.
    if (auto it = files.find(c->id); it != files.end() && it->second == c) files.erase(it);
    if (auto it = unpaired.find(c->id); it != unpaired.end() && it->second == c) unpaired.erase(it);
  }
  // Closed outside mu, since the lock order forbids connection work while mu is held.
  c->conn->close(kClosePolicy, reason, [](Status st) {
    if (!st) log().logf("close refused connection error: {}", st.error().message());
  });
}

Status Bridge::Impl::onMessage(const ConnPtr& c, std::string_view text) {
  // An answer's data is set aside until its waiter says how it wants it.
  std::string_view data;
  // Decoding comes first, so a malformed message is reported to the caller even from a refused
  // connection.
  auto decoded = decodeResponseSetAside(text, data);
  if (!decoded) return decoded.error();
  BridgeResponse& r = *decoded;
  {
    std::shared_lock lk(mu);
    if (c->refused) return {};  // its close is on the way
  }
  if (r.type == "hello") {
    if (!checkPairing(c, r)) return {};
    identify(c, r.fileId, r.fileName, r.version);
    sendServerInfo(c);
  } else if (r.type == "telemetry_pref") {
    onPref(c, r.on);
  } else if (r.requestId.empty()) {
    log().log("received message with empty requestID — ignored");
  } else if (r.progress > 0) {
    onProgress(c, r);
  } else {
    onAnswer(c, std::move(r), data);
  }
  return {};
}

void Bridge::Impl::disconnect(const ConnPtr& c, const std::string& readError) {
  if (!readError.empty()) log().logf("read error: {}", readError);
  std::string id;
  std::vector<PendingPtr> orphans;
  TimerQueue::Id helloTimer = 0;
  {
    std::unique_lock lk(mu);
    id = c->id;
    c->ended = true;
    // The hello timer is taken here and cancelled after the lock is released, following the lock
    // order.
    helloTimer = std::exchange(c->helloTimer, 0);
    // A replaced connection leaves its successor registered.
    if (auto it = files.find(id); it != files.end() && it->second == c) files.erase(it);
    if (auto it = unpaired.find(id); it != unpaired.end() && it->second == c) unpaired.erase(it);
    // Only requests written to this connection are orphaned; those on other connections keep
    // waiting.
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->second->conn == c) {
        orphans.push_back(it->second);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (helloTimer) TimerQueue::global().cancel(helloTimer);
  log().logf("plugin disconnected ({})", id);
  // Nobody will answer these any more: their callers learn it now rather
  // than at their time-outs.
  for (auto& p : orphans) {
    // Finished outside mu because finish takes each entry's own lock and runs its completion,
    // which the lock order does not allow under mu.
    stopTimer(p);
    log().logf("→ {} {} ended: plugin disconnected", p->requestId, p->type);
    finish(p, Error(fmt::format("plugin disconnected while handling {}", p->type), ErrorKind::Network));
  }
}

void Bridge::Impl::identify(const ConnPtr& c, const std::string& fileId, const std::string& fileName,
                            const std::string& pluginVersion) {
  // A hello without a file identifier leaves the connection unpaired with its hello timer still
  // running, so helloExpired refuses it later.
  if (fileId.empty()) return;
  // A plugin version that isn't recognised is stored as empty.
  std::string checked = isCheckedPluginVersion(pluginVersion) ? pluginVersion : std::string();
  ConnPtr previous;
  std::pair<std::vector<ConnPtr>, std::optional<bool>> promoted;
  TimerQueue::Id helloTimer = 0;
  {
    std::unique_lock lk(mu);
    if (c->refused || c->ended) return;
    // The entries under the old id (conn-N) are removed before the connection is re-keyed by its
    // file identifier; a reconnect for the same file overwrites the earlier entry in files.
    if (auto it = files.find(c->id); it != files.end() && it->second == c) files.erase(it);
    if (auto it = unpaired.find(c->id); it != unpaired.end() && it->second == c) unpaired.erase(it);
    helloTimer = std::exchange(c->helloTimer, 0);
    if (auto it = files.find(fileId); it != files.end()) previous = it->second;
    c->id = fileId;
    c->name = fileName;
    c->pluginVersion = checked;
    c->hello = true;
    files[fileId] = c;
    // A preference this connection sent before its hello is applied now, unless a later one was
    // applied meanwhile.
    promoted = promoteLocked(c);
  }
  if (helloTimer) TimerQueue::global().cancel(helloTimer);
  if (promoted.second) {
    relayPref(promoted.first, *promoted.second);
    if (*promoted.second) flushTelemetry(nullptr);
  }
  // The replaced connection is closed normally. Its later disconnect leaves the new entry alone
  // because the map holds another pointer, and it fails the requests still waiting on the old
  // connection.
  if (previous && previous != c) {
    previous->conn->close(kCloseNormal, "replaced by new connection", [](Status st) {
      if (!st) log().logf("close previous connection error: {}", st.error().message());
    });
    log().logf("file {} ({}) connected (replaced previous connection)", fileId, fileName);
  } else {
    log().logf("file {} ({}) connected", fileId, fileName);
  }
}

void Bridge::Impl::sendServerInfo(const ConnPtr& c) {
  OrderedJson j = OrderedJson::object();
  j["path"] = path;
  j["type"] = "server_info";
  j["version"] = version;
  c->conn->write(compactLine(j), kNoticeDeadline, [](Status st) {
    if (!st) log().logf("server_info failed: {}", st.error().message());
  });
}

void Bridge::Impl::onPref(const ConnPtr& c, bool on) {
  std::vector<ConnPtr> others;
  bool applied = false;
  {
    std::unique_lock lk(mu);
    // Each preference gets the next sequence number, so a queued one can tell whether a later one
    // has already been applied. Example: unpaired A sends "on" (seq 1, queued); paired B sends
    // "off" (seq 2, applied, appliedSeq 2); when A's hello comes, 2 > 1 and A's "on" is dropped.
    ++prefSeq;
    c->telemetry = on;
    if (!c->hello) {
      // Applied at the paired hello, unless another preference is applied
      // first: a connection that has not proved itself changes nothing.
      c->pendingPref = prefSeq;
    } else {
      // Runs under the exclusive lock, so the preference and the list of connections to tell stay
      // consistent.
      others = applyPrefLocked(c, on);
      applied = true;
    }
  }
  if (!applied) return;
  relayPref(others, on);
  // Statistics kept while the preference was unknown go out at once.
  if (on) flushTelemetry(nullptr);
}

std::vector<ConnPtr> Bridge::Impl::applyPrefLocked(const ConnPtr& from, bool on) {
  // Records made before the first preference of this term wait for it; records
  // made under "off" never leave the process.
  if (telemetry && (!on || (deviceKnown && !deviceOn))) (void)telemetry->drain();
  deviceOn = on;
  deviceKnown = true;
  appliedSeq = prefSeq;
  std::vector<ConnPtr> others;
  // Every identified connection except the sender is told, since the sender already knows its own
  // choice.
  for (const auto& [id, c] : files)
    if (c != from) others.push_back(c);
  return others;
}

std::pair<std::vector<ConnPtr>, std::optional<bool>> Bridge::Impl::promoteLocked(const ConnPtr& c) {
  // The queued preference is cleared in any case, so it is applied at most once.
  int64_t seq = std::exchange(c->pendingPref, 0);
  if (seq != 0 && appliedSeq < seq && c->hello) return {applyPrefLocked(c, c->telemetry), c->telemetry};
  return {{}, std::nullopt};
}

void Bridge::Impl::relayPref(const std::vector<ConnPtr>& conns, bool on) {
  OrderedJson j = OrderedJson::object();
  j["on"] = on;
  j["type"] = "diagnostics_changed";
  // Encoded once and the same line queued on every connection.
  std::string line = compactLine(j);
  for (const auto& c : conns) {
    c->conn->write(line, kNoticeDeadline, [](Status st) {
      if (!st) log().logf("diagnostics_changed failed: {}", st.error().message());
    });
  }
}

std::vector<FileInfo> Bridge::Impl::filesLocked() const {
  std::vector<ConnectedFile> list;
  list.reserve(files.size());
  for (const auto& [id, c] : files)
    list.push_back({FileInfo{c->id, c->name, c->pluginVersion, rfc3339Local(c->connectedAt)},
                    c->connectedAt});
  return orderFiles(std::move(list));
}

void Bridge::Impl::close() {
  std::map<std::string, PendingPtr> ending;
  {
    std::unique_lock lk(mu);
    closed = true;
    // The pending map is swapped out, so requests that finish later find nothing in pending and
    // are not ended twice.
    ending.swap(pending);
    for (auto& [id, p] : ending) stopTimer(p);
    for (auto* group : {&files, &unpaired}) {
      for (auto& [id, c] : *group) {
        c->conn->close(kCloseNormal, "bridge closed", [](Status st) {
          if (!st) log().logf("close connection error: {}", st.error().message());
        });
      }
      // Cleared after every connection's close is queued; accept returns nullptr and sendAsync
      // fails once closed is set.
      group->clear();
    }
  }
  // The waiting senders learn that the leader is going away, not a time-out.
  for (auto& [id, p] : ending) finish(p, Error("bridge closed", ErrorKind::Network));
}

// ------------------------------------------------------------------- dispatch

Result<ConnPtr> Bridge::Impl::route(const std::string& fileId) const {
  std::shared_lock lk(mu);
  // With no file identified this is NotFound even when a fileId was given.
  if (files.empty()) return Error("plugin not connected", ErrorKind::NotFound);
  if (!fileId.empty()) {
    auto it = files.find(fileId);
    if (it != files.end()) return it->second;
    return Error(fmt::format("file {} not connected; connected: {}", text::quote(fileId),
                             describeFiles(filesLocked())),
                 ErrorKind::NotFound);
  }
  // An empty fileId is accepted only when exactly one file is connected; with several the caller
  // must pick, so it is InvalidArgument.
  if (files.size() == 1) return files.begin()->second;
  return Error(fmt::format("several files connected — pass fileId or call select_file: {} (this call came "
                           "from an older vellumdock process — restart that Claude session to update it)",
                           describeFiles(filesLocked())),
               ErrorKind::InvalidArgument);
}

std::string Bridge::Impl::nextID() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The wall-clock time is only for readability; the counter keeps ids unique. Example: 14:03:07
  // with counter at 41 gives "req-140307-42".
  return fmt::format("req-{:02d}{:02d}{:02d}-{}", tm.tm_hour, tm.tm_min, tm.tm_sec, counter.fetch_add(1) + 1);
}

std::chrono::milliseconds Bridge::Impl::timeoutFor(const std::string& type) const {
  // With the defaults, 120000 ms for these two types and 60000 ms for every other type.
  return type == "apply_ops" || type == "get_document" ? settings.longer : settings.normal;
}

bool Bridge::Impl::takePending(const PendingPtr& p) {
  std::unique_lock lk(mu);
  auto it = pending.find(p->requestId);
  // The pointer is compared as well as the id, so only this very entry is removed.
  if (it == pending.end() || it->second != p) return false;
  pending.erase(it);
  return true;
}

// Every way a request ends (answer, expiry, cancellation, write error, disconnect, close) comes
// through here. The ended flag lets the first caller win, and the completion runs once, after the
// entry's lock is released.
void Bridge::Impl::finish(const PendingPtr& p, Result<BridgeResponse> outcome) {
  Completion done;
  Context::CallbackId cb = 0;
  {
    std::lock_guard lk(p->mu);
    if (p->ended) return;
    p->ended = true;
    if (p->timer) TimerQueue::global().cancel(p->timer);
    p->timer = 0;
    cb = p->ctxCallback;
    p->ctxCallback = 0;
    done = std::move(p->done);
  }
  // The context callback is removed outside the entry's lock, and only when one had been
  // registered.
  if (cb && p->ctx) p->ctx->removeCallback(cb);
  if (done) done(std::move(outcome));
}

void Bridge::Impl::armTimer(const PendingPtr& p) {
  std::weak_ptr<Impl> weakSelf = weak_from_this();
  std::weak_ptr<PendingEntry> weakEntry = p;
  std::lock_guard lk(p->mu);
  // An ended request gets no new timer. An existing timer is cancelled first, so each call,
  // including a re-arm after progress, restarts the full time-out.
  if (p->ended) return;
  if (p->timer) TimerQueue::global().cancel(p->timer);
  p->timer = TimerQueue::global().scheduleAfter(p->timeout, [weakSelf, weakEntry] {
    auto self = weakSelf.lock();
    auto entry = weakEntry.lock();
    if (self && entry) self->expire(entry);
  });
}

void Bridge::Impl::expire(const PendingPtr& p) {
  // Taking the entry first means an answer that won the race makes the expiry a no-op.
  if (!takePending(p)) return;
  log().logf("→ {} {} timed out after {}", p->requestId, p->type, formatDuration(p->timeout));
  finish(p, Error("request timed out", ErrorKind::Timeout));
}

void Bridge::Impl::sendAsync(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                             const Json& params, const std::vector<std::string>& nodeIds, Completion done,
                             DataForm form) {
  auto target = route(fileId);
  if (!target) {
    // A routing failure calls done at once on the caller's thread, before any request id is made.
    done(target.error());
    return;
  }
  ConnPtr conn = *target;

  BridgeRequest req;
  req.type = type;
  req.requestId = nextID();
  req.nodeIds = nodeIds;
  // req.params stays empty: the caller's params are encoded where they are.
  static const Json kNoParams = Json::object();
  // A params value that is not an object is sent as an empty object.
  const Json& sent = params.is_object() ? params : kNoParams;

  auto p = std::make_shared<PendingEntry>();
  p->requestId = req.requestId;
  p->type = type;
  p->timeout = timeoutFor(type);
  p->ctx = ctx;
  p->form = form;
  p->conn = conn;
  p->done = std::move(done);
  {
    std::unique_lock lk(mu);
    if (closed) {
      lk.unlock();
      finish(p, Error("bridge closed", ErrorKind::Network));
      return;
    }
    // If the reader ended after routing, disconnect has already collected its orphans, and an
    // entry added now would only end at its time-out.
    if (conn->ended || conn->refused) {
      // It went away between routing and now: its disconnect has run already.
      lk.unlock();
      finish(p, Error(fmt::format("plugin disconnected while handling {}", type), ErrorKind::Network));
      return;
    }
    pending[p->requestId] = p;
  }
  // Armed only once the entry is findable, so an early expiry cannot miss it.
  armTimer(p);
  log().logf("→ {} {} nodeIDs={} params={}", req.requestId, type, text::clip(text::list(nodeIds), kMaxLogArgument),
             text::clip(paramsForLog(sent), kMaxLogArgument));
  p->start = SteadyClock::now();

  if (ctx) {
    std::weak_ptr<Impl> weakSelf = weak_from_this();
    std::weak_ptr<PendingEntry> weakEntry = p;
    // Cancellation takes the entry first, so an answer or expiry that got there earlier leaves the
    // callback with nothing to do.
    auto cb = ctx->onDone([weakSelf, weakEntry] {
      auto self = weakSelf.lock();
      auto entry = weakEntry.lock();
      if (!self || !entry || !self->takePending(entry)) return;
      stopTimer(entry);
      auto why = entry->ctx->err().value_or(canceledError());
      log().logf("→ {} {} context cancelled: {}", entry->requestId, entry->type, why.message());
      finish(entry, why);
    });
    bool alreadyEnded;
    {
      std::lock_guard lk(p->mu);
      alreadyEnded = p->ended;
      if (!alreadyEnded) p->ctxCallback = cb;
    }
    // If the request ended before the callback id was stored, finish could not remove the
    // callback, so it is removed here.
    if (alreadyEnded) ctx->removeCallback(cb);
  }

  std::weak_ptr<Impl> weakSelf = weak_from_this();
  std::weak_ptr<PendingEntry> weakEntry = p;
  // A request that has ended (cancelled, expired) before its turn is not
  // written at all.
  auto wanted = [weakEntry] {
    auto entry = weakEntry.lock();
    if (!entry) return false;
    std::lock_guard lk(entry->mu);
    return !entry->ended;
  };
  // The write completes asynchronously. Success does nothing, since the answer ends the request. A
  // failure ends it with the wrapped error, unless something else took the entry first.
  conn->conn->write(
      encodeRequest(req, sent), settings.requestWrite,
      [weakSelf, weakEntry](Status st) {
        if (st) return;
        auto self = weakSelf.lock();
        auto entry = weakEntry.lock();
        if (!self || !entry || !self->takePending(entry)) return;
        stopTimer(entry);
        log().logf("→ {} {} write error: {}", entry->requestId, entry->type, st.error().message());
        finish(entry, st.error().wrap("send"));
      },
      std::move(wanted));
}

// Answers and progress share this lookup, take being true only for answers.
PendingPtr Bridge::Impl::pendingFor(const ConnPtr& from, const BridgeResponse& r, bool take, bool& foreign) {
  foreign = false;
  std::string fromId;
  {
    std::unique_lock lk(mu);
    auto it = pending.find(r.requestId);
    if (it == pending.end()) return nullptr;
    // The entry is removed in the same locked step as the check, so two answers for one request
    // cannot both take it.
    if (it->second->conn == from) {
      PendingPtr p = it->second;
      if (take) pending.erase(it);
      return p;
    }
    fromId = from->id;
  }
  // Request identifiers are easy to guess: only the connection a request was
  // written to may speak about it.
  foreign = true;
  log().logf("{} {} from {} ({}) dropped: that request was not sent on this connection",
             take ? "answer" : "progress", text::quote(r.requestId), from->conn->remote(), fromId);
  return nullptr;
}

void Bridge::Impl::onProgress(const ConnPtr& from, const BridgeResponse& r) {
  bool foreign = false;
  PendingPtr p = pendingFor(from, r, false, foreign);
  if (foreign) return;
  if (!p) {
    log().logf("progress {}: {}% {} (no pending entry — already resolved or timed out)", r.requestId,
               r.progress, r.message);
    return;
  }
  armTimer(p);  // the full time-out again
  log().logf("progress {}: {}% {}", r.requestId, r.progress, r.message);
  // And on to whoever waits for the call, when it asked for progress.
  if (p->ctx) reportProgress(*p->ctx, static_cast<double>(r.progress), r.message);
}

void Bridge::Impl::onAnswer(const ConnPtr& from, BridgeResponse r, std::string_view data) {
  bool foreign = false;
  // Taking the entry here decides the race with expiry and cancellation: whoever removes it from
  // pending finishes it.
  PendingPtr p = pendingFor(from, r, true, foreign);
  if (foreign) return;
  if (!p) {
    log().logf("← {} received but no pending entry (timed out?)", r.requestId);
    return;
  }
  if (!r.error.empty()) log().logf("← {} error: {}", r.requestId, r.error);
  else log().logf("← {} ok", r.requestId);
  stopTimer(p);
  log().logf("→ {} {} completed in {}ms", p->requestId, p->type, elapsedMs(p->start));
  // Written while the message is still there: no copy of its bytes.
  if (auto st = setData(r, data, p->form); !st) return finish(p, st.error());
  finish(p, std::move(r));
}

// ----------------------------------------------------------------- statistics

void Bridge::Impl::flushTelemetry(std::function<void()> done) {
  // Captures done by reference, so it may only be called before done is moved into the write's
  // completion below.
  auto finished = [&done] {
    if (done) done();
  };
  ConnPtr target;
  telemetry::TelemetryBatch batch;
  {
    std::shared_lock lk(mu);
    // Nothing is drained while no preference is known, so records wait for the first one.
    if (!telemetry || !deviceKnown) return finished();  // kept until a preference is known
    if (!deviceOn) {
      (void)telemetry->drain();
      return finished();
    }
    for (const auto& [id, c] : files) {
      if (!c->telemetry || !c->hello) continue;
      // The telemetry goes to the paired connection with the earliest connection time among those
      // that allow telemetry.
      if (!target || c->connectedAt < target->connectedAt) target = c;
    }
    // Drained under the shared lock so the batch matches the state just checked; the recorder's
    // lock is allowed under mu.
    if (target) batch = telemetry->drain();
  }
  if (!target || batch.empty()) return finished();

  OrderedJson frame = OrderedJson::object();
  frame["type"] = "telemetry";
  OrderedJson body = telemetry::toJson(batch);
  // The batch's fields are merged into the frame after "type", which keeps its first place.
  for (auto& [key, value] : body.items()) frame[key] = std::move(value);
  std::weak_ptr<Impl> weakSelf = weak_from_this();
  target->conn->write(compactLine(frame), kNoticeDeadline,
                      [weakSelf, batch = std::move(batch), done = std::move(done)](Status st) {
                        if (!st) {
                          if (auto self = weakSelf.lock()) {
                            std::shared_lock lk(self->mu);
                            // A failed batch goes back into the recorder only while telemetry is
                            // still on; under "off" it is dropped.
                            if (self->deviceOn) self->telemetry->merge(batch);
                          }
                          log().logf("telemetry send failed: {}", st.error().message());
                        }
                        if (done) done();
                      });
}

// ------------------------------------------------------------------ Bridge API

namespace {

// One registered connection's events, passed to the bridge with the
// connection they concern.
class RegisteredConnection : public ConnectionEvents {
 public:
  // Holds the bridge's Impl strongly, keeping it alive while the transport still delivers events
  // for this connection.
  RegisteredConnection(std::shared_ptr<Bridge::Impl> bridge, ConnPtr conn)
      : bridge_(std::move(bridge)), conn_(std::move(conn)) {}
  Status onMessage(std::string_view text) override { return bridge_->onMessage(conn_, text); }
  void onReaderEnd(const std::string& readError) override { bridge_->disconnect(conn_, readError); }

 private:
  std::shared_ptr<Bridge::Impl> bridge_;
  ConnPtr conn_;
};

class Registry : public TransportRegistry {
 public:
  explicit Registry(std::shared_ptr<Bridge::Impl> bridge) : bridge_(std::move(bridge)) {}
  std::shared_ptr<ConnectionEvents> accept(std::shared_ptr<Transport> transport) override {
    auto conn = bridge_->accept(std::move(transport));
    if (!conn) return nullptr;
    return std::make_shared<RegisteredConnection>(bridge_, std::move(conn));
  }
  // The transport reads this size limit from the settings the bridge was built with.
  size_t writeQueueBytes() const override { return bridge_->settings.writeQueueBytes; }

 private:
  std::shared_ptr<Bridge::Impl> bridge_;
};

}  // namespace

// Each registry shares the same Impl, so connections accepted through any of them reach one
// bridge.
std::shared_ptr<TransportRegistry> Bridge::transports() { return std::make_shared<Registry>(impl_); }

Bridge::Bridge(std::string version, std::string path, std::shared_ptr<telemetry::Recorder> recorder,
               BridgeTimeouts settings)
    : impl_(std::make_shared<Impl>(std::move(version), std::move(path), std::move(recorder), settings)) {}

// Closing fails every pending request with "bridge closed", so no caller blocked in send is left
// waiting.
Bridge::~Bridge() { impl_->close(); }

Result<BridgeResponse> Bridge::send(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                                    const Json& params, const std::vector<std::string>& nodeIds, DataForm form) {
  // Blocks on a future that the completion fulfils. Since every way a request ends goes through
  // finish, the completion runs once and get returns.
  auto promise = std::make_shared<std::promise<Result<BridgeResponse>>>();
  auto future = promise->get_future();
  impl_->sendAsync(ctx, fileId, type, params, nodeIds,
                   [promise](Result<BridgeResponse> r) { promise->set_value(std::move(r)); }, form);
  return future.get();
}

void Bridge::sendAsync(const ContextPtr& ctx, const std::string& fileId, const std::string& type,
                       const Json& params, const std::vector<std::string>& nodeIds, Completion done,
                       DataForm form) {
  impl_->sendAsync(ctx, fileId, type, params, nodeIds, std::move(done), form);
}

std::vector<FileInfo> Bridge::files() const {
  std::shared_lock lk(impl_->mu);
  return impl_->filesLocked();
}

void Bridge::close() { impl_->close(); }

void Bridge::flushTelemetry() {
  // Waits for the write (bounded by its 5-second deadline, plus the time it
  // may queue behind a large request) so that a flush at exit is delivered.
  auto promise = std::make_shared<std::promise<void>>();
  auto future = promise->get_future();
  impl_->flushTelemetry([promise] { promise->set_value(); });
  // Seven seconds covers the five-second notice deadline with a margin. If it passes, the wait
  // returns and the write may still finish later.
  future.wait_for(std::chrono::seconds(7));
}

}  // namespace vd::bridge
