/*
 * Collects usage statistics for tool calls and passes them on in batches. Each recorded call is
 * folded into an aggregate keyed by tool, client and the cli slot, and each failure joins a queue
 * that keeps only the newest ones. Both sit under `mu` together with `since`, the first record's
 * time. drain hands everything over and resets, and merge puts a batch back or adds one from
 * elsewhere. Call timing uses a separate map under `startsMu`, filled by markStart and emptied by
 * takeDuration, while toJson and batchFromJson carry batches between processes.
 */
#include "telemetry/recorder.hpp"

#include <algorithm>
#include <ctime>
#include <deque>
#include <exception>
#include <unordered_map>

#include "telemetry/bounds.hpp"
#include "telemetry/source.hpp"
#include "util/json_fields.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vd::telemetry {

namespace {

using Key = std::tuple<std::string, std::string, std::string>;

int64_t nonNegative(int64_t v) { return v < 0 ? 0 : v; }

// Negative counts or durations become 0, so a bad merged batch cannot reduce totals, and names are
// cut to 64 bytes.
TelemetryCall bounded(TelemetryCall c) {
  c.tool = boundText(c.tool, kMaxNameBytes);
  c.client = boundText(c.client, kMaxNameBytes);
  c.cli = boundText(c.cli, kMaxNameBytes);
  c.calls = nonNegative(c.calls);
  c.errors = nonNegative(c.errors);
  c.totalMs = nonNegative(c.totalMs);
  c.maxMs = nonNegative(c.maxMs);
  return c;
}

TelemetryError bounded(TelemetryError e) {
  e.tool = boundText(e.tool, kMaxNameBytes);
  e.client = boundText(e.client, kMaxNameBytes);
  e.cli = boundText(e.cli, kMaxNameBytes);
  e.message = boundText(e.message, kMaxMessageBytes);
  // Parameter names beyond the first 30 are dropped before each remaining name is cut.
  if (e.paramKeys.size() > kMaxParamKeys) e.paramKeys.resize(kMaxParamKeys);
  for (auto& k : e.paramKeys) k = boundText(k, kMaxNameBytes);
  return e;
}

int64_t unixMillis(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// JSON-RPC ids are numbers or strings; their JSON text keeps 1 and "1" apart.
std::string idText(const Json& id) { return json::encode(id); }


}  // namespace

struct Recorder::Impl {
  std::string version;
  Clock now;

  // Lock order: `mu` and `startsMu` are leaves. Nothing else is taken while
  // either is held, and they are never held together; the bridge takes `mu`
  // (Drain, Merge) while holding its own lock, never the reverse.
  std::mutex mu;
  std::string client;
  std::map<Key, TelemetryCall> calls;
  std::deque<TelemetryError> errors;
  // Unix milliseconds of the earliest record since the last drain; 0 means nothing is held yet.
  int64_t since = 0;

  // Kept apart from `mu` so that starting and finishing calls do not contend
  // with recording and draining.
  std::mutex startsMu;
  std::unordered_map<std::string, std::chrono::system_clock::time_point> starts;

  void addLocked(TelemetryCall c) {
    c = bounded(std::move(c));
    // The key is built from the bounded names, so names that differ only past 64 bytes fold into
    // one aggregate.
    Key key{c.tool, c.client, c.cli};
    auto it = calls.find(key);
    if (it != calls.end()) {
      it->second.calls += c.calls;
      it->second.errors += c.errors;
      it->second.totalMs += c.totalMs;
      // Example: an existing entry with calls 3, totalMs 30 and maxMs 20, plus one 50 ms call,
      // gives calls 4, totalMs 80 and maxMs 50.
      it->second.maxMs = std::max(it->second.maxMs, c.maxMs);
      return;
    }
    // Once 500 keys exist, a new combination is dropped without notice, while existing ones keep
    // accumulating.
    if (calls.size() < kMaxKeys) calls.emplace(std::move(key), std::move(c));
  }

  void appendErrorLocked(TelemetryError e) {
    errors.push_back(bounded(std::move(e)));
    while (errors.size() > kMaxErrors) errors.pop_front();
  }

  void markStart(const Json& id) {
    auto t = now();
    std::lock_guard lk(startsMu);
    // A repeated id overwrites the earlier start, and the clock is read before locking to keep the
    // lock short.
    starts[idText(id)] = t;
  }

  std::chrono::milliseconds takeDuration(const Json& id) {
    std::optional<std::chrono::system_clock::time_point> start;
    {
      std::lock_guard lk(startsMu);
      auto it = starts.find(idText(id));
      if (it != starts.end()) {
        start = it->second;
        // Erasing the entry makes a second takeDuration for the same id return 0.
        starts.erase(it);
      }
    }
    if (!start) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - *start);
  }
};

Recorder::Recorder(std::string version, Clock now) : impl_(std::make_shared<Impl>()) {
  impl_->version = std::move(version);
  // A null clock falls back to the system clock; a supplied one controls every timestamp and
  // duration.
  impl_->now = now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); });
}

void Recorder::setClient(const std::string& name) {
  std::lock_guard lk(impl_->mu);
  impl_->client = name;
}

void Recorder::record(const std::string& tool, std::chrono::milliseconds duration,
                      std::vector<std::string> paramKeys, bool failed, const std::string& message) {
  auto& d = *impl_;
  auto at = d.now();
  std::lock_guard lk(d.mu);
  // since is set only by the first record after construction or after a drain.
  if (d.since == 0) d.since = unixMillis(at);
  int64_t ms = duration.count();
  // The cli slot carries this recorder's version string, and each call counts once, with its
  // duration as both total and maximum.
  d.addLocked(TelemetryCall{tool, d.client, d.version, 1, failed ? 1 : 0, ms, ms});
  if (!failed) return;
  // Sorting makes the same set of parameter names read the same whatever order the arguments came
  // in.
  std::sort(paramKeys.begin(), paramKeys.end());
  d.appendErrorLocked(TelemetryError{std::string(kSourceTag), tool, d.client, d.version, message,
                                     std::move(paramKeys), rfc3339UtcSeconds(at)});
}

TelemetryBatch Recorder::drain() {
  auto& d = *impl_;
  TelemetryBatch b;
  std::lock_guard lk(d.mu);
  b.calls.reserve(d.calls.size());
  // Values are moved out here and the containers cleared below, so the recorder starts empty and
  // the next record sets since again.
  for (auto& [key, call] : d.calls) b.calls.push_back(std::move(call));  // map order: tool, client, cli
  b.errors.assign(std::make_move_iterator(d.errors.begin()), std::make_move_iterator(d.errors.end()));
  b.since = d.since;
  d.calls.clear();
  d.errors.clear();
  d.since = 0;
  return b;
}

void Recorder::merge(const TelemetryBatch& batch) {
  auto& d = *impl_;
  std::lock_guard lk(d.mu);
  // The earlier non-zero since wins: ours 0 with batch 1000 gives 1000, and ours 500 with batch
  // 1000 keeps 500.
  if (batch.since != 0 && (d.since == 0 || d.since > batch.since)) d.since = batch.since;
  // Going through addLocked re-applies the bounds and the key cap; the batch's errors are appended
  // after any errors already held, and the 200 cap then trims from the front.
  for (const auto& c : batch.calls) d.addLocked(c);
  for (const auto& e : batch.errors) d.appendErrorLocked(e);
}

void Recorder::markStart(const Json& id) { impl_->markStart(id); }

std::chrono::milliseconds Recorder::takeDuration(const Json& id) { return impl_->takeDuration(id); }

// ---- JSON ----

OrderedJson toJson(const TelemetryBatch& b) {
  OrderedJson calls = OrderedJson::array();
  for (const auto& c : b.calls) {
    OrderedJson j = OrderedJson::object();
    j["tool"] = c.tool;
    j["client"] = c.client;
    j["cli"] = c.cli;
    j["calls"] = c.calls;
    j["errors"] = c.errors;
    j["totalMs"] = c.totalMs;
    j["maxMs"] = c.maxMs;
    calls.push_back(std::move(j));
  }
  OrderedJson errors = OrderedJson::array();
  for (const auto& e : b.errors) {
    OrderedJson j = OrderedJson::object();
    j["source"] = e.source;
    j["tool"] = e.tool;
    j["client"] = e.client;
    j["cli"] = e.cli;
    j["message"] = e.message;
    j["paramKeys"] = e.paramKeys;
    j["at"] = e.at;
    errors.push_back(std::move(j));
  }
  OrderedJson out = OrderedJson::object();
  out["calls"] = std::move(calls);
  out["errors"] = std::move(errors);
  out["since"] = b.since;
  return out;
}

namespace {

Error fieldError(const std::string& field, const std::string& want) {
  return Error("telemetry batch: " + field + " is not " + want, ErrorKind::Parse);
}

// The batch's fields; `where` prefixes the member named in errors.
json::FieldReader fieldsOf(const Json& j, std::string where) {
  return json::FieldReader(j, [where = std::move(where)](const char* key, const char* want, const Json&) {
    std::string_view w = want;
    // Chooses the article for the message, as in "calls[].calls is not an integer".
    return fieldError(where + key, (w == "integer" || w == "array" ? "an " : "a ") + std::string(w));
  });
}

}  // namespace

Result<TelemetryBatch> batchFromJson(const Json& j) {
  if (!j.is_object()) return Error("telemetry batch: not an object", ErrorKind::Parse);
  TelemetryBatch b;
  auto top = fieldsOf(j, "");
  auto calls = top.array("calls");
  if (!calls) return calls.error();
  // The inner value is tested before looping, so when the reader yields no array the list stays
  // empty.
  if (*calls) {
    for (const auto& c : **calls) {
      if (!c.is_object()) return fieldError("calls[]", "an object");
      TelemetryCall call;
      auto fields = fieldsOf(c, "calls[].");
      for (auto [key, out] : {std::pair{"tool", &call.tool}, {"client", &call.client}, {"cli", &call.cli}})
        if (auto s = fields.str(key, *out); !s) return s.error();
      for (auto [key, out] : {std::pair{"calls", &call.calls}, {"errors", &call.errors},
                              {"totalMs", &call.totalMs}, {"maxMs", &call.maxMs}})
        if (auto s = fields.integer(key, *out); !s) return s.error();
      b.calls.push_back(std::move(call));
    }
  }
  auto errors = top.array("errors");
  if (!errors) return errors.error();
  if (*errors) {
    for (const auto& e : **errors) {
      if (!e.is_object()) return fieldError("errors[]", "an object");
      TelemetryError err;
      auto fields = fieldsOf(e, "errors[].");
      for (auto [key, out] : {std::pair{"source", &err.source}, {"tool", &err.tool}, {"client", &err.client},
                              {"cli", &err.cli}, {"message", &err.message}, {"at", &err.at}})
        if (auto s = fields.str(key, *out); !s) return s.error();
      // paramKeys may be absent or null; otherwise every element must be a string, and the first
      // bad one rejects the whole batch.
      if (auto it = e.find("paramKeys"); it != e.end() && !it->is_null()) {
        if (!it->is_array()) return fieldError("errors[].paramKeys", "an array");
        for (const auto& k : *it) {
          if (!k.is_string()) return fieldError("errors[].paramKeys[]", "a string");
          err.paramKeys.push_back(k.get<std::string>());
        }
      }
      b.errors.push_back(std::move(err));
    }
  }
  if (auto s = top.integer("since", b.since); !s) return s.error();
  // No bounding happens in this function; merge applies the caps when the batch is added.
  return b;
}

}  // namespace vd::telemetry
