/*
 * Turns tool outcomes into MCP results under a size cap, and reads tool arguments by kind. An
 * answer is encoded and its byte length compared with the cap. When it is larger, oversizeResult
 * replaces it with rows of id, name, type and child count from summarizeNodes, or with an error
 * when it finds none. Results built here go through jsonResult instead and skip the cap.
 */
#include "tools/framework.hpp"

#include "util/env.hpp"

namespace vd::tools {

size_t maxResponseChars() {
  // Read once into a function-level static, so later changes to the environment are ignored; the
  // nested defaults try the first name, then each older name, then 150000.
  static const size_t cap = static_cast<size_t>(envInt(
      "VELLUMDOCK_MAX_RESPONSE_CHARS",
      envInt("LOOM_INK_MAX_RESPONSE_CHARS", envInt("QUILL_POST_MAX_RESPONSE_CHARS", 150000))));
  return cap;
}

Result<std::string> marshalUnescaped(const Json& value) { return json::tryEncode(value, json::Escape::None); }

mcp::ToolResult renderResponse(const Result<Json>& outcome) {
  return renderResponse(outcome, maxResponseChars());
}

mcp::ToolResult renderResponse(const Result<Json>& outcome, size_t cap) {
  if (!outcome) return mcp::ToolResult::error(outcome.error().message());
  const Json& data = *outcome;
  auto text = marshalUnescaped(data);
  if (!text) return mcp::ToolResult::error("marshal response: " + text.error().message());
  // Example: with the default cap, a 200000-byte encoding is replaced by the summary, while
  // exactly 150000 bytes still passes.
  if (text->size() > cap) return oversizeResult(data, text->size(), cap);
  return mcp::ToolResult::text(std::move(*text));
}

mcp::ToolResult renderText(Result<std::string> outcome) { return renderText(std::move(outcome), maxResponseChars()); }

mcp::ToolResult renderText(Result<std::string> outcome, size_t cap) {
  if (!outcome) return mcp::ToolResult::error(outcome.error().message());
  if (outcome->size() > cap) {
    size_t size = outcome->size();
    auto data = json::parse(*outcome);
    // Swapping with an empty string frees the oversized text once it is parsed, so only the
    // decoded copy remains while the summary is built.
    std::string().swap(*outcome);
    if (!data) return mcp::ToolResult::error("marshal response: " + data.error().message());
    return oversizeResult(*data, size, cap);
  }
  return mcp::ToolResult::text(std::move(*outcome));
}

std::vector<OrderedJson> summarizeNodes(const Json& data) {
  std::vector<OrderedJson> rows;
  if (!data.is_object()) return rows;

  std::vector<const Json*> candidates;
  // An object with its own id is summarised as one node; otherwise only the first non-empty array
  // member, in the object's iteration order, supplies candidates.
  if (data.contains("id")) {
    candidates.push_back(&data);
  } else {
    for (const auto& [key, value] : data.items()) {
      if (value.is_array() && !value.empty()) {
        for (const auto& e : value) candidates.push_back(&e);
        break;
      }
    }
  }

  for (const Json* c : candidates) {
    if (!c->is_object()) continue;
    auto id = c->find("id");
    // Entries that are not objects, or that lack a non-empty string id, are skipped.
    if (id == c->end() || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
    // Keys in byte order, as every map we write.
    OrderedJson row = OrderedJson::object();
    auto children = c->find("children");
    // Example: {"nodes":[{"id":"1:2","name":"A","children":[{},{}]}]} gives one row with
    // childCount 2, id "1:2" and name "A".
    if (children != c->end() && children->is_array()) row["childCount"] = children->size();
    row["id"] = *id;
    if (auto n = c->find("name"); n != c->end() && n->is_string()) row["name"] = *n;
    if (auto t = c->find("type"); t != c->end() && t->is_string()) row["type"] = *t;
    rows.push_back(std::move(row));
  }
  return rows;
}

mcp::ToolResult oversizeResult(const Json& data, size_t size, size_t cap) {
  auto rows = summarizeNodes(data);
  // With no usable rows there is nothing to point the agent at, so the call fails with guidance
  // instead.
  if (rows.empty()) {
    return mcp::ToolResult::error(
        "response too large: " + std::to_string(size) + " chars exceeds the " + std::to_string(cap) +
        "-char limit and would flood the model's context. Re-run with a narrower scope — "
        "get_design_context(nodeIds=[...], depth=1-2, detail=compact) for tree exploration, a "
        "specific subtree nodeId, or a smaller limit. Raise the cap with VELLUMDOCK_MAX_RESPONSE_CHARS.");
  }
  OrderedJson summary = OrderedJson::object();
  summary["hint"] =
      "the full payload was withheld. Re-read a narrower scope: get_design_context(nodeIds=[...], "
      "depth=1-2, detail=compact), or get_node on one of the ids above. Raise the cap with "
      "VELLUMDOCK_MAX_RESPONSE_CHARS.";
  // The summary reports the cap and the real size so the agent can judge how far to narrow.
  summary["limit"] = cap;
  summary["summary"] = rows;
  summary["totalChars"] = size;
  summary["truncated"] = true;
  auto text = json::tryEncode(summary, json::Escape::None);
  if (!text) return mcp::ToolResult::error("marshal oversize summary: " + text.error().message());
  return mcp::ToolResult::text(std::move(*text));
}

mcp::ToolResult jsonResult(const Json& value) {
  auto text = json::tryEncode(value, json::Escape::HtmlSafe);
  if (!text) return mcp::ToolResult::error("marshal: " + text.error().message());
  return mcp::ToolResult::text(std::move(*text));
}

mcp::ToolResult jsonResult(const OrderedJson& value) {
  auto text = json::tryEncode(value, json::Escape::HtmlSafe);
  if (!text) return mcp::ToolResult::error("marshal: " + text.error().message());
  return mcp::ToolResult::text(std::move(*text));
}

// Args keeps a reference to the arguments, which must outlive it; a non-object argument makes
// every key absent.
bool Args::has(const std::string& key) const { return a_.is_object() && a_.contains(key); }

const Json* Args::raw(const std::string& key) const {
  if (!a_.is_object()) return nullptr;
  auto it = a_.find(key);
  return it == a_.end() ? nullptr : &*it;
}

std::optional<std::string> Args::str(const std::string& key) const {
  const Json* v = raw(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string Args::strOr(const std::string& key, std::string fallback) const {
  auto s = str(key);
  // Only a string value counts, so a number under the key still yields the fallback.
  return s ? *s : std::move(fallback);
}

std::optional<double> Args::num(const std::string& key) const {
  const Json* v = raw(key);
  if (!v || !v->is_number()) return std::nullopt;
  // Integers and floats both qualify and are read as double.
  return v->get<double>();
}

std::optional<bool> Args::boolean(const std::string& key) const {
  const Json* v = raw(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

const Json* Args::array(const std::string& key) const {
  const Json* v = raw(key);
  return v && v->is_array() ? v : nullptr;
}

const Json* Args::object(const std::string& key) const {
  const Json* v = raw(key);
  return v && v->is_object() ? v : nullptr;
}

std::vector<std::string> Args::strings(const std::string& key) const {
  std::vector<std::string> out;
  if (const Json* a = array(key)) {
    for (const auto& e : *a)
      if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace vd::tools
