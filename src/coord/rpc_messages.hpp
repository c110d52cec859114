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

}  // namespace vd::coord
