// libFuzzer target: arbitrary bytes as a /rpc body (what a follower posts)
// and as a /rpc answer (what the leader sends back). Beyond "no crash, no
// sanitizer report, no runaway stack" it checks properties that must hold
// for any input: whatever decodes encodes and decodes again to the same
// record, the plain reader agrees with the record decoders on what is JSON,
// and a nesting refusal only ever comes for input that nests that deep.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "coord/rpc_messages.hpp"
#include "util/json.hpp"
#include "util/json_decode.hpp"

namespace {

using vd::Json;
namespace json = vd::json;

void check(bool ok) {
  if (!ok) std::abort();
}

// Bracket depth outside strings (an upper bound of the JSON nesting).
size_t bracketDepth(std::string_view text) {
  size_t depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  json::DecodeFailure why = json::DecodeFailure::None;
  auto plain = json::parse(text, {}, &why);
  check(bool(plain) == (why == json::DecodeFailure::None));
  if (why == json::DecodeFailure::TooDeep) check(bracketDepth(text) > json::kMaxDepth);

  auto req = vd::coord::decodeRPCRequest(text);
  auto res = vd::coord::decodeRPCResponse(text);
  // Either record needs valid JSON.
  if (req || res) check(bool(plain));

  if (req) {
    auto encoded = vd::coord::encodeRPCRequest(req->tool, req->nodeIds, req->params, req->fileId);
    check(bool(encoded) && *encoded == json::encode(vd::coord::toJson(*req)));
    auto again = vd::coord::decodeRPCRequest(*encoded);
    check(bool(again));
    check(again->tool == req->tool && again->nodeIds == req->nodeIds && again->fileId == req->fileId);
    check(json::encode(again->params) == json::encode(req->params));
  }
  if (res) {
    std::string encoded = vd::coord::encodeRPCResponse(*res);
    check(encoded == json::encode(vd::coord::toJson(*res), json::Escape::HtmlSafe) + "\n");
    auto again = vd::coord::decodeRPCResponse(encoded);
    check(bool(again));
    check(again->error == res->error && bool(again->data) == bool(res->data));
    if (res->data) check(json::encode(*again->data) == json::encode(*res->data));
  }
  return 0;
}
