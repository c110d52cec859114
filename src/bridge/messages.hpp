#pragma once
// The messages between the leader and the design-tool plugin, and the record
// that describes one connected design file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::bridge {

// Server to plugin: one operation to run.
struct BridgeRequest {
  std::string type;
  std::string requestId;
  std::vector<std::string> nodeIds;  // omitted when empty
  Json params = Json::object();      // omitted when empty or not an object
};

// Every plugin message (hello, telemetry_pref, progress reports, answers).
// Also the answer type of every send path: `error` set means the operation
// failed at the plugin.
struct BridgeResponse {
  std::string type;
  std::string requestId;
  std::optional<Json> data;  // omitted when absent
  // The data as the JSON encoder writes it, for a waiter that asked for
  // text (DataForm::Text, HtmlSafeText); `data` is then empty. Empty when the
  // plugin sent none (or null).
  std::string dataText;
  std::string error;
  int64_t progress = 0;
  std::string message;
  std::string fileId;
  std::string fileName;
  std::string version;
  std::string secret;  // hello: the pairing secret; read, never written back or logged
  bool on = false;
};

// One connected design file.
struct FileInfo {
  std::string fileId;
  std::string fileName;
  std::string pluginVersion;  // omitted when empty
  std::string connectedAt;    // RFC 3339 with fractional seconds and local offset
};

// Compact, HTML-safe, followed by a newline: what the server writes.
std::string encodeRequest(const BridgeRequest& r);
OrderedJson toJson(const BridgeRequest& r);

// How an answer's data reaches its waiter: decoded into a value, or written
// straight from the plugin's text in the encoder's form (unescaped or
// HTML-safe) for a caller that only passes it on.
enum class DataForm { Decoded, Text, HtmlSafeText };

// Decodes a plugin message. Fails (ErrorKind::Parse) when the text is not a
// JSON object or a known key holds a value of the wrong JSON kind; unknown
// keys are ignored.
Result<BridgeResponse> decodeResponse(std::string_view text, DataForm form = DataForm::Decoded);
// As decodeResponse, with the data member left undecoded: `data` is its
// value's bytes in `text` (empty when absent or null), for setData.
Result<BridgeResponse> decodeResponseSetAside(std::string_view text, std::string_view& data);
// Fills `data` or `dataText` of `r` from the data's bytes, in `form`.
Status setData(BridgeResponse& r, std::string_view data, DataForm form);
OrderedJson toJson(const BridgeResponse& r);

OrderedJson toJson(const FileInfo& f);
OrderedJson toJson(const std::vector<FileInfo>& files);
Result<FileInfo> fileInfoFromJson(const Json& j);
Result<std::vector<FileInfo>> fileInfosFromJson(const Json& j);

// A release version of one to four dot-separated decimal numbers, or "dev".
bool isCheckedPluginVersion(std::string_view v);

}  // namespace vd::bridge
