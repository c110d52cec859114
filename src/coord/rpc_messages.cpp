/*
 * Encodes and decodes the JSON bodies of follower-to-leader /rpc calls, and the progress lines
 * that may come before the answer. The toJson functions build ordered trees, while the encode
 * functions write the same fields straight into a string so params or data are not copied. Both
 * leave out empty fields. Decoding parses into a Json object and reads the known keys, treating
 * null as absent and reporting a wrong kind as ErrorKind::Parse. Progress lines are recognised by
 * a fixed prefix and a length cap before they are parsed.
 */
#include "coord/rpc_messages.hpp"

#include "util/json_decode.hpp"
#include "util/json_fields.hpp"
#include "util/text.hpp"

#include <cmath>

namespace vd::coord {

namespace {
// Names the kind found, the key and the wanted type: a number in nodeIds, for example, reports
// field nodeIds of type []string.
Error kindError(std::string_view key, const char* want, const Json& got) {
  return Error("json: cannot unmarshal " + std::string(json::kindName(got)) + " into field " +
                   std::string(key) + " of type " + want,
               ErrorKind::Parse);
}

// A syntax failure keeps its message but is given ErrorKind::Parse. Valid JSON that is not an
// object, such as an array, is reported against "(root)".
Result<Json> parseObject(std::string_view text, const json::DecodeOptions& opts = {}) {
  auto j = json::parse(text, opts);
  if (!j) return Error(j.error().message(), ErrorKind::Parse);
  if (!j->is_object()) return kindError("(root)", "object", *j);
  return std::move(*j);
}

// Reads optional fields; null and absence leave the field as it was.
json::FieldReader fieldsOf(const Json& obj) { return json::FieldReader(obj, kindError); }
}  // namespace

OrderedJson toJson(const RPCRequest& r) {
  OrderedJson j = OrderedJson::object();
  j["tool"] = r.tool;
  if (!r.nodeIds.empty()) j["nodeIds"] = r.nodeIds;
  // A params value that is not an object, or is an empty object, is left out entirely.
  if (r.params.is_object() && !r.params.empty()) j["params"] = json::toOrdered(r.params);
  if (!r.fileId.empty()) j["fileId"] = r.fileId;
  return j;
}

OrderedJson toJson(const RPCResponse& r) {
  OrderedJson j = OrderedJson::object();
  if (r.data) j["data"] = json::toOrdered(*r.data);
  if (!r.error.empty()) j["error"] = r.error;
  return j;
}

Result<std::string> encodeRPCRequest(const std::string& tool, const std::vector<std::string>& nodeIds,
                                     const Json& params, const std::string& fileId) {
  // Fields are written in the same order toJson uses: tool, nodeIds, params, fileId.
  std::string out = "{\"tool\":";
  json::appendString(out, tool);
  if (!nodeIds.empty()) {
    out += ",\"nodeIds\":[";
    for (size_t i = 0; i < nodeIds.size(); ++i) {
      if (i) out += ',';
      json::appendString(out, nodeIds[i]);
    }
    out += ']';
  }
  if (params.is_object() && !params.empty()) {
    out += ",\"params\":";
    // appendEncoded returns false on NaN or infinity, which JSON cannot express; the partly built
    // string is dropped with the error.
    if (!json::appendEncoded(out, params))
      return Error("json: unsupported value: NaN or infinity", ErrorKind::InvalidArgument);
  }
  if (!fileId.empty()) {
    out += ",\"fileId\":";
    json::appendString(out, fileId);
  }
  out += '}';
  return out;
}

std::string encodeRPCResponse(const RPCResponse& r) {
  std::string out = "{";
  if (r.data) {
    out += "\"data\":";
    json::appendEncoded(out, *r.data, json::Escape::HtmlSafe);
  }
  if (!r.error.empty()) {
    // The comma is written only after data, so an answer with neither field encodes as "{}\n".
    if (r.data) out += ',';
    out += "\"error\":";
    json::appendString(out, r.error, json::Escape::HtmlSafe);
  }
  out += "}\n";
  return out;
}

std::string encodeRPCDataText(std::string encodedData) {
  // Empty means no data and gives the same "{}\n" as encodeRPCResponse. Otherwise the text is
  // wrapped in place, so "[1]" becomes {"data":[1]} plus a newline; the reserve lets the insert
  // and append share one allocation.
  if (encodedData.empty()) return "{}\n";
  static constexpr std::string_view kHead = "{\"data\":";
  static constexpr std::string_view kTail = "}\n";
  encodedData.reserve(encodedData.size() + kHead.size() + kTail.size());
  encodedData.insert(0, kHead);
  encodedData += kTail;
  return encodedData;
}

Result<RPCRequest> decodeRPCRequest(std::string_view text) {
  // Numbers are read as doubles at once: only params holds any.
  auto obj = parseObject(text, json::DecodeOptions{.numbersAsDoubles = true});
  if (!obj) return obj.error();
  RPCRequest r;
  // For tool and fileId, a missing key or null leaves the field empty; any value that is not a
  // string fails the decode.
  if (auto st = fieldsOf(*obj).str("tool", r.tool); !st) return st.error();
  if (auto st = fieldsOf(*obj).str("fileId", r.fileId); !st) return st.error();
  if (auto it = obj->find("nodeIds"); it != obj->end() && !it->is_null()) {
    if (!it->is_array()) return kindError("nodeIds", "[]string", *it);
    // Every element must be a string. The first one that is not fails the whole request, and no
    // partial list is returned.
    for (const auto& id : *it) {
      if (!id.is_string()) return kindError("nodeIds", "string", id);
      r.nodeIds.push_back(id.get<std::string>());
    }
  }
  if (auto it = obj->find("params"); it != obj->end() && !it->is_null()) {
    if (!it->is_object()) return kindError("params", "map[string]interface {}", *it);
    r.params = std::move(*it);
  }
  return r;
}

Result<RPCResponse> decodeRPCResponse(std::string_view text) {
  auto obj = parseObject(text);
  if (!obj) return obj.error();
  RPCResponse r;
  if (auto st = fieldsOf(*obj).str("error", r.error); !st) return st.error();
  // A JSON null in data reads as absent, as it does in the plugin's answers.
  if (auto it = obj->find("data"); it != obj->end() && !it->is_null()) r.data = std::move(*it);
  return r;
}

}  // namespace vd::coord

namespace vd::coord {

namespace {
constexpr std::string_view kProgressPrefix = R"({"progress":)";
// Cut so that even a message of escapes (six bytes a character) fits a line.
constexpr size_t kMaxProgressMessage = 300;
}  // namespace

std::string encodeRPCProgress(const RPCProgress& p) {
  std::string out(kProgressPrefix);
  // NaN and infinity cannot be written as JSON numbers, so such a progress value is sent as 0.
  json::appendNumber(out, std::isfinite(p.progress) ? p.progress : 0);
  out += R"(,"message":)";
  json::appendString(out, text::clip(p.message, kMaxProgressMessage));
  out += "}\n";
  return out;
}

std::optional<RPCProgress> decodeRPCProgress(std::string_view line) {
  // Cheap checks come before parsing: a line over kMaxProgressLine, or one not starting with the
  // exact prefix, is refused. So the closing answer line, which starts with {"data" or {"error",
  // is never taken for progress.
  if (line.size() > kMaxProgressLine || line.substr(0, kProgressPrefix.size()) != kProgressPrefix)
    return std::nullopt;
  auto j = json::parse(line);
  if (!j || !j->is_object()) return std::nullopt;
  auto p = j->find("progress");
  // progress must be a number. A missing message, or one that is not a string, leaves message
  // empty instead of failing.
  if (p == j->end() || !p->is_number()) return std::nullopt;
  RPCProgress out;
  out.progress = p->get<double>();
  if (auto m = j->find("message"); m != j->end() && m->is_string()) out.message = m->get<std::string>();
  return out;
}

}  // namespace vd::coord
