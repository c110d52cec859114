// vd_sim_ops: the simulator's request handlers, one document per question.
// Reads JSON lines on standard input,
//   {"fixture": <document>, "setup": [<request>…], "request": <request>}
// with <request> = {"type", "nodeIds"?, "params"?}; builds a fresh document
// from the fixture (sim/fixture.hpp), runs the setup requests and then the
// request, and writes one JSON line per input line:
//   {"data": …} or {"error": "…"}          the request's answer
//   {"error": "…", "stage": "input"}       the line is not a valid question
//   {"error": "…", "stage": "fixture"}     the fixture describes no document
//   {"error": "…", "stage": "setup", "index": i}   setup request i failed
// A string "$<i>.<path>" in a later request's nodeIds or params stands for
// the string at <path> (keys and indices, dot-separated) of setup answer i,
// so a request can name what a setup request created.
// The plugin's contract suite asks the plugin the same questions and compares.
#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>

#include "bridge/messages.hpp"
#include "sim/fixture.hpp"
#include "sim/ops.hpp"
#include "util/json.hpp"

namespace {

using vd::Json;
using vd::sim::Document;

constexpr size_t kMaxLineBytes = 8u << 20;
constexpr size_t kMaxSetupRequests = 200;
constexpr size_t kMaxNodeIds = 10000;

Json failure(const std::string& stage, const std::string& message) {
  return Json{{"error", message}, {"stage", stage}};
}

// A request as the plugin receives it: type, nodeIds (strings), params (an object).
vd::Result<vd::bridge::BridgeRequest> readRequest(const Json& j, const std::string& what, int seq) {
  if (!j.is_object()) return vd::Error(what + " must be an object");
  vd::bridge::BridgeRequest r;
  auto type = j.find("type");
  if (type == j.end() || !type->is_string() || type->get_ref<const std::string&>().empty())
    return vd::Error(what + ".type must be a non-empty string");
  r.type = type->get<std::string>();
  r.requestId = "contract-" + std::to_string(seq);
  if (auto ids = j.find("nodeIds"); ids != j.end()) {
    if (!ids->is_array() || ids->size() > kMaxNodeIds)
      return vd::Error(what + ".nodeIds must be an array of at most " + std::to_string(kMaxNodeIds) + " IDs");
    for (const auto& id : *ids) {
      if (!id.is_string()) return vd::Error(what + ".nodeIds must hold strings");
      r.nodeIds.push_back(id.get<std::string>());
    }
  }
  if (auto params = j.find("params"); params != j.end()) {
    if (!params->is_object()) return vd::Error(what + ".params must be an object");
    r.params = *params;
  }
  return r;
}

// The value a "$<i>.<path>" reference names, or an error saying why there is none.
vd::Result<Json> lookUp(const std::vector<Json>& answers, const std::string& ref) {
  size_t dot = ref.find('.');
  std::string index = ref.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
  if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos || index.size() > 4)
    return vd::Error("bad reference " + ref);
  size_t i = std::stoul(index);
  if (i >= answers.size()) return vd::Error("reference " + ref + " names a setup answer not made yet");
  const Json* at = &answers[i];
  size_t pos = dot;
  while (pos != std::string::npos) {
    size_t next = ref.find('.', pos + 1);
    std::string key = ref.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    if (at->is_array() && !key.empty() && key.find_first_not_of("0123456789") == std::string::npos &&
        key.size() < 9 && std::stoul(key) < at->size()) {
      at = &(*at)[std::stoul(key)];
    } else if (at->is_object() && at->contains(key)) {
      at = &(*at)[key];
    } else {
      return vd::Error("reference " + ref + ": setup answer " + index + " has nothing at " + key);
    }
    pos = next;
  }
  return *at;
}

bool isReference(const Json& v) {
  return v.is_string() && v.get_ref<const std::string&>().size() >= 2 && v.get_ref<const std::string&>()[0] == '$' &&
         std::isdigit(static_cast<unsigned char>(v.get_ref<const std::string&>()[1]));
}

vd::Status substitute(Json& v, const std::vector<Json>& answers, int depth = 0) {
  if (depth > 64) return vd::Error("request nested too deeply");
  if (isReference(v)) {
    auto found = lookUp(answers, v.get<std::string>());
    if (!found) return found.error();
    v = std::move(*found);
  } else if (v.is_array() || v.is_object()) {
    for (auto& e : v)
      if (auto st = substitute(e, answers, depth + 1); !st) return st;
  }
  return {};
}

vd::Status substitute(vd::bridge::BridgeRequest& r, const std::vector<Json>& answers) {
  for (auto& id : r.nodeIds) {
    Json v = id;
    if (auto st = substitute(v, answers); !st) return st;
    if (!v.is_string()) return vd::Error("reference " + id + " does not name a string");
    id = v.get<std::string>();
  }
  return substitute(r.params, answers);
}

Json answer(const vd::sim::OpRegistry& ops, const std::string& line) {
  auto parsed = vd::json::parse(line);
  if (!parsed) return failure("input", "not JSON: " + parsed.error().message());
  const Json& q = *parsed;
  if (!q.is_object()) return failure("input", "each line must be a JSON object");
  auto fixture = q.find("fixture");
  if (fixture == q.end()) return failure("input", "fixture is required");
  auto request = q.find("request");
  if (request == q.end()) return failure("input", "request is required");
  std::vector<vd::bridge::BridgeRequest> setup;
  if (auto s = q.find("setup"); s != q.end()) {
    if (!s->is_array() || s->size() > kMaxSetupRequests)
      return failure("input", "setup must be an array of at most " + std::to_string(kMaxSetupRequests) + " requests");
    for (size_t i = 0; i < s->size(); ++i) {
      auto r = readRequest((*s)[i], "setup[" + std::to_string(i) + "]", static_cast<int>(i) + 1);
      if (!r) return failure("input", r.error().message());
      setup.push_back(std::move(*r));
    }
  }
  auto req = readRequest(*request, "request", static_cast<int>(setup.size()) + 1);
  if (!req) return failure("input", req.error().message());

  auto doc = vd::sim::loadFixture(*fixture);
  if (!doc) return failure("fixture", doc.error().message());
  std::vector<Json> answers;
  for (size_t i = 0; i < setup.size(); ++i) {
    auto st = substitute(setup[i], answers);
    auto r = st ? ops.run(*doc, setup[i]) : vd::Result<Json>(st.error());
    if (!r) {
      Json out = failure("setup", r.error().message());
      out["index"] = i;
      return out;
    }
    answers.push_back(std::move(*r));
  }
  if (auto st = substitute(*req, answers); !st) return failure("input", st.error().message());
  auto r = ops.run(*doc, *req);
  // The answer as the plugin would send it, an empty error text included:
  // the suite holds both sides to non-empty errors.
  if (!r) return Json{{"error", r.error().message()}};
  return Json{{"data", std::move(*r)}};
}

// One line of standard input, at most kMaxLineBytes long; false at the end.
// A longer line is read to its end and reported as `tooLong`.
bool readLine(std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  int c;
  bool any = false;
  while ((c = std::getchar()) != EOF) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < kMaxLineBytes) line.push_back(static_cast<char>(c));
    else tooLong = true;
  }
  return any;
}

}  // namespace

int main() {
  const vd::sim::OpRegistry ops = vd::sim::defaultOps();
  std::string line;
  bool tooLong = false;
  while (readLine(line, tooLong)) {
    if (!tooLong && line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json out;
    try {
      out = tooLong ? failure("input", "line longer than " + std::to_string(kMaxLineBytes) + " bytes")
                    : answer(ops, line);
    } catch (const std::exception& e) {
      out = failure("input", std::string("internal error: ") + e.what());
    }
    std::string text = vd::json::encode(out);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
