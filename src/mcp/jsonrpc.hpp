#pragma once
// JSON-RPC 2.0 over newline-delimited text: splitting the input into lines,
// telling requests, notifications and responses apart, and writing the
// envelopes of answers. Knows nothing about MCP methods.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/json_decode.hpp"

namespace vd::mcp::jsonrpc {

// Deeper JSON is refused as it is decoded (-32600): copying, converting and
// encoding values recurse, so unbounded nesting would exhaust the stack.
inline constexpr size_t kMaxDepth = json::kMaxDepth;

// Splits a byte stream into lines. A line longer than the limit is dropped
// as it arrives (its bytes are never kept), and reported once.
class LineSplitter {
 public:
  using LineFn = std::function<void(std::string_view line)>;
  using OversizeFn = std::function<void()>;

  LineSplitter(size_t maxLineBytes, LineFn onLine, OversizeFn onOversize);

  void feed(std::string_view bytes);
  // The input ended: an unterminated last line still counts.
  void finish();
  // Bytes held for an unfinished line (never more than the limit).
  size_t buffered() const { return pending_.size(); }

 private:
  void append(std::string_view part);

  size_t max_;
  LineFn onLine_;
  OversizeFn onOversize_;
  std::string pending_;
  bool discarding_ = false;
};

enum class Kind {
  Request,       // method and id: needs an answer
  Notification,  // method without id: never answered
  Response,      // an answer from the other side: ignored by a server
  Invalid,       // answered with `code` and `message` (id null when unknown)
};

struct Message {
  Kind kind = Kind::Invalid;
  Json id;  // null when absent or unusable
  std::string method;
  Json params;  // as sent; null when absent
  int code = 0;
  std::string message;
};

// Decodes one line. Never throws.
Message decode(std::string_view line);

// A valid request id: a string or a number.
bool isValidId(const Json& id);

// A key that tells ids apart exactly (1 and "1" differ).
std::string idKey(const Json& id);

// Whole envelopes, each ending in a newline. `resultJson` is JSON text.
std::string resultEnvelope(const Json& id, std::string_view resultJson);
std::string errorEnvelope(const Json& id, int code, std::string_view message);

}  // namespace vd::mcp::jsonrpc
