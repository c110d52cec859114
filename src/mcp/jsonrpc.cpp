/*
 * Splits the incoming byte stream into lines, turns each line into a JSON-RPC message and writes
 * reply envelopes. LineSplitter buffers only partial lines, hands each complete line to onLine,
 * and drops any line longer than its limit after one onOversize call. decode sorts a line into
 * request, notification, response or invalid, keeping the id wherever it could be read so an error
 * reply can carry it. The envelope functions write the reply text directly, each ending in a
 * newline.
 */
#include "mcp/jsonrpc.hpp"

#include <cstring>

#include "mcp/types.hpp"

namespace vd::mcp::jsonrpc {

LineSplitter::LineSplitter(size_t maxLineBytes, LineFn onLine, OversizeFn onOversize)
    : max_(maxLineBytes), onLine_(std::move(onLine)), onOversize_(std::move(onOversize)) {}

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
    if (!nl) {
      append(bytes);
      return;
    }
    size_t len = static_cast<const char*>(nl) - bytes.data();
    std::string_view part = bytes.substr(0, len);
    bytes.remove_prefix(len + 1);
    // discarding_ is set once a partial line has grown too long. The newline that ends it clears
    // the flag and the tail is dropped, so onOversize fires once per line.
    if (discarding_) {
      discarding_ = false;  // the end of the refused line
      continue;
    }
    if (pending_.empty()) {
      if (part.size() > max_) {
        onOversize_();
        continue;
      }
      // The line is a view into the caller's bytes and is valid only while that buffer is.
      onLine_(part);  // the common case: no copy
      continue;
    }
    // Joining may push the line over the limit; append then reports it and sets discarding_, which
    // is cleared at once because this newline already ends the line.
    append(part);
    if (discarding_) {
      discarding_ = false;
      continue;
    }
    std::string line;
    // Swapping leaves pending_ empty, ready for the next line, before the callback runs.
    line.swap(pending_);
    onLine_(line);
  }
}

void LineSplitter::append(std::string_view part) {
  if (discarding_) return;
  // The limit counts the whole line so far: with a limit of 10, 8 bytes buffered and 3 arriving,
  // the line is refused.
  if (pending_.size() + part.size() > max_) {
    std::string().swap(pending_);  // give the memory back at once
    discarding_ = true;
    onOversize_();
    return;
  }
  pending_.append(part);
}

void LineSplitter::finish() {
  // At end of input a refused partial line is forgotten, while a buffered last line without a
  // newline is still delivered.
  discarding_ = false;
  if (pending_.empty()) return;
  std::string line;
  line.swap(pending_);
  onLine_(line);
}

bool isValidId(const Json& id) { return id.is_string() || id.is_number(); }

// Ids are keyed by their JSON text, so the string "1" and the number 1 give different keys.
std::string idKey(const Json& id) { return json::encode(id); }

namespace {

Message invalid(Json id, int code, std::string message) {
  Message m;
  m.kind = Kind::Invalid;
  m.id = std::move(id);
  m.code = code;
  m.message = std::move(message);
  return m;
}

}  // namespace

Message decode(std::string_view line) {
  json::DecodeFailure why;
  auto parsed = json::parse(line, {}, &why);
  // Nesting that is too deep is answered as an invalid request rather than a parse error; the id
  // is null because none was read.
  if (!parsed && why == json::DecodeFailure::TooDeep)
    return invalid(nullptr, kInvalidRequest, "invalid request: JSON nests too deeply");
  if (!parsed) return invalid(nullptr, kParseError, "parse error: invalid JSON");
  Json& v = *parsed;
  if (v.is_array()) return invalid(nullptr, kInvalidRequest, "invalid request: batches are not supported");
  if (!v.is_object()) return invalid(nullptr, kInvalidRequest, "invalid request: expected a JSON object");

  Message m;
  auto idIt = v.find("id");
  bool hasId = idIt != v.end();
  if (hasId) {
    // An id that is null, an object or a boolean is refused with a null id, since it cannot be
    // echoed back.
    if (!isValidId(*idIt))
      return invalid(nullptr, kInvalidRequest, "invalid request: id must be a string or a number");
    m.id = *idIt;
  }
  auto ver = v.find("jsonrpc");
  // The version is checked after the id so that this error can carry the id.
  if (ver == v.end() || *ver != "2.0")
    return invalid(m.id, kInvalidRequest, "invalid request: jsonrpc must be \"2.0\"");

  auto method = v.find("method");
  if (method == v.end()) {
    // With no method, an object that has an id and a result or error is a reply to a request this
    // side sent; its contents are not checked here.
    if (hasId && (v.contains("result") || v.contains("error"))) {
      m.kind = Kind::Response;
      return m;
    }
    return invalid(m.id, kInvalidRequest, "invalid request: method missing");
  }
  if (!method->is_string()) return invalid(m.id, kInvalidRequest, "invalid request: method must be a string");
  m.method = method->get<std::string>();
  if (auto p = v.find("params"); p != v.end()) m.params = std::move(*p);
  // Whether an id key is present, not its value, decides between request and notification.
  m.kind = hasId ? Kind::Request : Kind::Notification;
  return m;
}

std::string resultEnvelope(const Json& id, std::string_view resultJson) {
  std::string out;
  // The 48 bytes cover the fixed envelope text (34 bytes) plus a short id; a longer id only grows
  // the string.
  out.reserve(resultJson.size() + 48);
  out += R"({"jsonrpc":"2.0","id":)";
  out += json::encode(id);
  out += R"(,"result":)";
  out += resultJson;
  out += "}\n";
  return out;
}

std::string errorEnvelope(const Json& id, int code, std::string_view message) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out += json::encode(id);
  out += R"(,"error":{"code":)";
  out += std::to_string(code);
  out += R"(,"message":)";
  json::appendString(out, message);
  out += "}}\n";
  return out;
}

}  // namespace vd::mcp::jsonrpc
