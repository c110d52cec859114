#pragma once
// The follower-to-leader call records carried by POST /rpc.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::coord {

struct RPCRequest {
  std::string tool;
  std::vector<std::string> nodeIds;  // omitted when empty
  Json params = Json::object();      // omitted when empty
  std::string fileId;                // omitted when empty
};

struct RPCResponse {
  std::optional<Json> data;  // omitted when absent
  std::string error;         // omitted when empty
};

OrderedJson toJson(const RPCRequest& r);
// The JSON text of toJson(RPCRequest{tool, nodeIds, params, fileId}), written
// without a copy of the params; fails on NaN or infinity.
Result<std::string> encodeRPCRequest(const std::string& tool, const std::vector<std::string>& nodeIds,
                                     const Json& params, const std::string& fileId);
OrderedJson toJson(const RPCResponse& r);
// The JSON text of toJson(r) (HTML-safe, newline-terminated), written without
// a copy of the data.
std::string encodeRPCResponse(const RPCResponse& r);
// The same text for an answer without error whose data is already encoded
// (HTML-safe; empty: absent), built around it in place.
std::string encodeRPCDataText(std::string encodedData);

// Decoding fails (ErrorKind::Parse) when the text is not a JSON object or a
// known key holds a value of the wrong kind; null counts as absent. Numbers in
// params become doubles, as in every decoded tool argument.
Result<RPCRequest> decodeRPCRequest(std::string_view text);
Result<RPCResponse> decodeRPCResponse(std::string_view text);

// Progress through /rpc. A follower whose caller wants progress sends this
// header with kProgressStreamValue; a leader that knows it may then answer
// with the same header and a body of lines: one encodeRPCProgress line per
// report, then the answer (encodeRPCResponse) as the last line. Without a
// report before the answer, or without the header, the answer is as it
// always was.
inline constexpr const char* kProgressStreamHeader = "X-Vellumdock-Progress";
inline constexpr const char* kProgressStreamValue = "stream";
// The longest progress line; a message is cut to fit.
inline constexpr size_t kMaxProgressLine = 2048;

struct RPCProgress {
  double progress = 0;
  std::string message;
};

// {"progress":N,"message":"..."} and a newline, at most kMaxProgressLine bytes.
std::string encodeRPCProgress(const RPCProgress& p);
// A progress line (with or without its newline); nullopt for any other line,
// among them the answer that ends the body.
std::optional<RPCProgress> decodeRPCProgress(std::string_view line);

}  // namespace vd::coord
