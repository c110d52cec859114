/*
 * Encodes requests to the plugin and decodes its messages, and converts FileInfo records to and
 * from JSON and checks plugin versions. encodeRequest writes the fixed head of a request by hand
 * and hands params to the JSON encoder; apply_ops params first pass through batchParams so that
 * each operation keeps its record member order. decodeResponse parses a whole message at once for
 * the Decoded form. For the text forms, decodeResponseSetAside first splits the data member off as
 * raw bytes, and setData then parses or transcodes it. A known key holding a value of the wrong
 * kind fails with ErrorKind::Parse.
 */
#include "bridge/messages.hpp"

#include "bridge/bridge_impl.hpp"
#include "util/json_decode.hpp"
#include "util/json_fields.hpp"
#include "util/json_transcode.hpp"

namespace vd::bridge {

namespace {

constexpr std::string_view kBatchType = "apply_ops";

// The members of one batch operation, in the order the plugin contract
// gives them. An operation is a record, not a map, even though it travels
// inside the params map.
constexpr std::string_view kBatchOpMembers[] = {"op", "as", "nodeIds", "params"};

// Non-objects pass through unchanged. Known members are copied first in contract order, then every
// other member in the source's iteration order, skipping those already placed; for example
// {params, op, x} comes out as {op, params, x}.
OrderedJson batchOpRecord(const Json& op) {
  if (!op.is_object()) return json::toOrdered(op);
  OrderedJson out = OrderedJson::object();
  for (auto key : kBatchOpMembers)
    if (auto it = op.find(key); it != op.end()) out[std::string(key)] = json::toOrdered(*it);
  for (const auto& [key, value] : op.items())
    if (!out.contains(key)) out[key] = json::toOrdered(value);
  return out;
}

// apply_ops params: a map like any other, except that each element of `ops`
// keeps the record order of its members.
OrderedJson batchParams(const Json& params) {
  OrderedJson ordered = OrderedJson::object();
  for (const auto& [key, value] : params.items()) {
    // Only an `ops` array gets record treatment; any other key, and an `ops` that is not an array,
    // is copied as an ordinary value.
    if (key != "ops" || !value.is_array()) {
      ordered[key] = json::toOrdered(value);
      continue;
    }
    OrderedJson ops = OrderedJson::array();
    for (const auto& op : value) ops.push_back(batchOpRecord(op));
    ordered[key] = std::move(ops);
  }
  return ordered;
}

}  // namespace

OrderedJson toJson(const BridgeRequest& r) {
  OrderedJson j = OrderedJson::object();
  j["type"] = r.type;
  j["requestId"] = r.requestId;
  // Follows the same rules as encodeRequest: empty nodeIds and empty or non-object params are left
  // out.
  if (!r.nodeIds.empty()) j["nodeIds"] = r.nodeIds;
  if (r.params.is_object() && !r.params.empty())
    j["params"] = r.type == kBatchType ? batchParams(r.params) : json::toOrdered(r.params);
  return j;
}

std::string encodeRequest(const BridgeRequest& r) { return encodeRequest(r, r.params); }

std::string encodeRequest(const BridgeRequest& r, const Json& params) {
  // Params are a map: their keys go out in byte order, like every map we
  // write; only batch operations inside them are records.
  std::string out = "{\"type\":";
  // type, requestId and nodeIds are written by hand in this fixed order, so every request starts
  // the same way whatever order the encoder gives map keys.
  json::appendString(out, r.type, json::Escape::HtmlSafe);
  out += ",\"requestId\":";
  json::appendString(out, r.requestId, json::Escape::HtmlSafe);
  if (!r.nodeIds.empty()) {
    out += ",\"nodeIds\":[";
    for (size_t i = 0; i < r.nodeIds.size(); ++i) {
      if (i) out += ',';
      json::appendString(out, r.nodeIds[i], json::Escape::HtmlSafe);
    }
    out += ']';
  }
  if (params.is_object() && !params.empty()) {
    out += ",\"params\":";
    if (r.type == kBatchType) out += json::encode(batchParams(params), json::Escape::HtmlSafe);
    else json::appendEncoded(out, params, json::Escape::HtmlSafe);
  }
  // Every encoded request ends with a newline after the closing brace.
  out += "}\n";
  return out;
}

namespace {

// The message names the key and the kind it should have held.
Error kindError(const char* key, const char* want) {
  return Error(std::string("json: cannot unmarshal ") + key + " into a " + want, ErrorKind::Parse);
}

json::FieldReader fieldsOf(const Json& j) {
  return json::FieldReader(j, [](const char* key, const char* want, const Json&) { return kindError(key, want); });
}

}  // namespace

namespace {

Result<BridgeResponse> decodeFields(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error();
  Json& j = *parsed;
  if (!j.is_object()) return Error("json: message is not an object", ErrorKind::Parse);
  BridgeResponse r;
  auto fields = fieldsOf(j);
  // Each listed key is read into its string field; the first failure from the reader stops
  // decoding and is returned unchanged.
  for (auto [key, out] : {std::pair{"type", &r.type}, {"requestId", &r.requestId}, {"error", &r.error},
                          {"message", &r.message}, {"fileId", &r.fileId}, {"fileName", &r.fileName},
                          {"version", &r.version}, {"secret", &r.secret}}) {
    if (auto s = fields.str(key, *out); !s) return s.error();
  }
  // data is moved out of the parsed tree rather than copied; an explicit null counts as absent and
  // leaves r.data empty.
  if (auto it = j.find("data"); it != j.end() && !it->is_null()) r.data = std::move(*it);
  if (auto s = fields.integer("progress", r.progress); !s) return s.error();
  if (auto s = fields.boolean("on", r.on); !s) return s.error();
  return r;
}

}  // namespace

Result<BridgeResponse> decodeResponseSetAside(std::string_view text, std::string_view& data) {
  // data is cleared first, so a failed or data-less decode never leaves bytes from an earlier
  // call.
  data = {};
  // The rest is decoded with null in the data's place. Text that is not an
  // object is left to the decoder, which says why.
  auto split = json::setMemberAside(text, "data");
  // When setMemberAside finds nothing to split off, the whole text is decoded as it is and data
  // stays empty.
  if (!split) return decodeFields(text);
  auto r = decodeFields(split->rest);
  // data is set only on success; it holds the value's bytes within `text`.
  if (r) data = split->value;
  return r;
}

Status setData(BridgeResponse& r, std::string_view data, DataForm form) {
  // Empty bytes stand for an absent or null member, so neither data nor dataText is touched.
  if (data.empty()) return {};
  if (form == DataForm::Decoded) {
    auto parsed = json::parse(data);
    if (!parsed) return parsed.error();
    r.data = std::move(*parsed);
    return {};
  }
  // The text forms append to dataText and leave data empty; HtmlSafeText escapes as the HTML-safe
  // encoder does, while Text writes unescaped.
  return json::appendTranscoded(r.dataText, data,
                                form == DataForm::HtmlSafeText ? json::Escape::HtmlSafe : json::Escape::None);
}

Result<BridgeResponse> decodeResponse(std::string_view text, DataForm form) {
  // Decoded parses the data together with everything else, so the set-aside path is taken only for
  // the text forms.
  if (form == DataForm::Decoded) return decodeFields(text);
  std::string_view data;
  auto r = decodeResponseSetAside(text, data);
  if (!r) return r;
  if (auto st = setData(*r, data, form); !st) return st.error();
  return r;
}

OrderedJson toJson(const BridgeResponse& r) {
  OrderedJson j = OrderedJson::object();
  j["type"] = r.type;
  j["requestId"] = r.requestId;
  // Fields at their zero value are omitted, and secret is never written, so an encoded response
  // does not carry the pairing secret.
  if (r.data) j["data"] = json::toOrdered(*r.data);
  if (!r.error.empty()) j["error"] = r.error;
  if (r.progress != 0) j["progress"] = r.progress;
  if (!r.message.empty()) j["message"] = r.message;
  if (!r.fileId.empty()) j["fileId"] = r.fileId;
  if (!r.fileName.empty()) j["fileName"] = r.fileName;
  if (!r.version.empty()) j["version"] = r.version;
  // on is written only when true, so false and absent encode the same.
  if (r.on) j["on"] = true;
  return j;
}

OrderedJson toJson(const FileInfo& f) {
  OrderedJson j = OrderedJson::object();
  j["fileId"] = f.fileId;
  j["fileName"] = f.fileName;
  if (!f.pluginVersion.empty()) j["pluginVersion"] = f.pluginVersion;
  // connectedAt is always written, even when empty, unlike pluginVersion.
  j["connectedAt"] = f.connectedAt;
  return j;
}

OrderedJson toJson(const std::vector<FileInfo>& files) {
  OrderedJson a = OrderedJson::array();
  for (const auto& f : files) a.push_back(toJson(f));
  return a;
}

Result<FileInfo> fileInfoFromJson(const Json& j) {
  if (!j.is_object()) return Error("json: file info is not an object", ErrorKind::Parse);
  FileInfo f;
  for (auto [key, out] : {std::pair{"fileId", &f.fileId}, {"fileName", &f.fileName},
                          {"pluginVersion", &f.pluginVersion}, {"connectedAt", &f.connectedAt}}) {
    // The first field of the wrong kind aborts the conversion and its error is returned.
    if (auto s = fieldsOf(j).str(key, *out); !s) return s.error();
  }
  return f;
}

Result<std::vector<FileInfo>> fileInfosFromJson(const Json& j) {
  if (!j.is_array()) return Error("json: file list is not an array", ErrorKind::Parse);
  std::vector<FileInfo> out;
  for (const auto& e : j) {
    auto f = fileInfoFromJson(e);
    // One bad element fails the whole list; no partial list is returned.
    if (!f) return f.error();
    out.push_back(std::move(*f));
  }
  return out;
}

bool isCheckedPluginVersion(std::string_view v) {
  if (v == "dev") return true;
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == start) return false;
    if (++parts > 4) return false;
    if (i == v.size()) return true;
    if (v[i] != '.') return false;
    ++i;
  }
}

}  // namespace vd::bridge
