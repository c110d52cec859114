/*
 * Turns tools, tool results and prompts into the OrderedJson shapes clients read, leaving out
 * optional fields that are unset or empty. tool() passes every input schema through
 * objectInputSchema. toolResultAnswer writes the same text as toolResult inside a JSON-RPC
 * envelope, straight into one string that is reserved in advance from size bounds for each item.
 */
#include "mcp/wire.hpp"

namespace vd::mcp::wire {

OrderedJson objectInputSchema(const OrderedJson& schema) {
  if (schema.is_object()) {
    auto type = schema.find("type");
    if (type != schema.end() && *type == "object") return schema;
    // With no "type", "type" is written first and the other keys are copied after it in their
    // order; {"properties":{}} becomes {"type":"object","properties":{}}.
    if (type == schema.end()) {
      OrderedJson out = OrderedJson::object();
      out["type"] = "object";
      for (auto it = schema.begin(); it != schema.end(); ++it) out[it.key()] = it.value();
      return out;
    }
  }
  // Non-objects and schemas of another type end here, and all of their keys are dropped.
  return OrderedJson{{"type", "object"}, {"properties", OrderedJson::object()}};
}

namespace {

OrderedJson annotations(const ToolAnnotations& a) {
  OrderedJson out = OrderedJson::object();
  if (a.title) out["title"] = *a.title;
  if (a.readOnlyHint) out["readOnlyHint"] = *a.readOnlyHint;
  if (a.destructiveHint) out["destructiveHint"] = *a.destructiveHint;
  if (a.idempotentHint) out["idempotentHint"] = *a.idempotentHint;
  if (a.openWorldHint) out["openWorldHint"] = *a.openWorldHint;
  return out;
}

OrderedJson content(const Content& c) {
  OrderedJson out = OrderedJson::object();
  // Any type other than "image", empty included, is written as text.
  if (c.type == "image") {
    out["type"] = "image";
    out["data"] = c.data;
    out["mimeType"] = c.mimeType;
  } else {
    out["type"] = "text";
    out["text"] = c.text;
  }
  return out;
}

}  // namespace

OrderedJson tool(const Tool& t) {
  OrderedJson out = OrderedJson::object();
  out["name"] = t.name;
  if (!t.description.empty()) out["description"] = t.description;
  out["inputSchema"] = objectInputSchema(t.inputSchema);
  auto a = annotations(t.annotations);
  // An object with no hint set is left out entirely.
  if (!a.empty()) out["annotations"] = std::move(a);
  return out;
}

OrderedJson toolResult(const ToolResult& r) {
  OrderedJson items = OrderedJson::array();
  for (const auto& c : r.content) items.push_back(content(c));
  OrderedJson out = OrderedJson::object();
  out["content"] = std::move(items);
  if (r.isError) out["isError"] = true;
  return out;
}

namespace {

// At least the length of s quoted and escaped (invalid UTF-8 counted as its
// replacement), so that a large answer is written into one buffer and never
// copied into a larger one as it grows.
size_t quotedSizeBound(std::string_view s) {
  // Growing a small text costs little; only large ones are counted.
  if (s.size() < (64u << 10)) return s.size() + s.size() / 8 + 2;
  size_t n = s.size() + 2;
  for (unsigned char c : s) {
    if (c < 0x20) n += 5;
    else if (c == '"' || c == '\\') n += 1;
    else if (c >= 0x80) n += 2;
  }
  return n;
}

}  // namespace

std::string toolResultAnswer(const Json& id, const ToolResult& r) {
  std::string idText = json::encode(id);
  // 64 covers the fixed envelope: 22 characters before the id, 22 after it, then "]", the 15 of
  // isError and "}}\n", which is 63 in all. 48 covers each item's keys, braces and comma, at most
  // 37 for an image.
  size_t size = idText.size() + 64;
  for (const auto& c : r.content)
    size += quotedSizeBound(c.text) + quotedSizeBound(c.data) + quotedSizeBound(c.mimeType) + 48;
  std::string out;
  out.reserve(size);
  out += R"({"jsonrpc":"2.0","id":)";
  out += idText;
  out += R"(,"result":{"content":[)";
  for (size_t i = 0; i < r.content.size(); ++i) {
    const Content& c = r.content[i];
    if (i) out += ',';
    if (c.type == "image") {
      out += R"({"type":"image","data":)";
      json::appendString(out, c.data);
      out += R"(,"mimeType":)";
      json::appendString(out, c.mimeType);
    } else {
      out += R"({"type":"text","text":)";
      json::appendString(out, c.text);
    }
    out += '}';
  }
  out += ']';
  // Written only when true, as in toolResult.
  if (r.isError) out += R"(,"isError":true)";
  out += "}}\n";
  return out;
}

OrderedJson prompt(const Prompt& p) {
  OrderedJson out = OrderedJson::object();
  out["name"] = p.name;
  if (!p.description.empty()) out["description"] = p.description;
  if (!p.arguments.empty()) {
    OrderedJson args = OrderedJson::array();
    for (const auto& a : p.arguments) {
      OrderedJson arg = OrderedJson::object();
      arg["name"] = a.name;
      if (!a.description.empty()) arg["description"] = a.description;
      // "required" is always written, false included, unlike "description".
      arg["required"] = a.required;
      args.push_back(std::move(arg));
    }
    out["arguments"] = std::move(args);
  }
  return out;
}

OrderedJson promptResult(const PromptResult& r) {
  OrderedJson out = OrderedJson::object();
  if (!r.description.empty()) out["description"] = r.description;
  OrderedJson messages = OrderedJson::array();
  for (const auto& m : r.messages) {
    OrderedJson msg = OrderedJson::object();
    // An empty role is written as "user".
    msg["role"] = m.role.empty() ? "user" : m.role;
    msg["content"] = OrderedJson{{"type", "text"}, {"text", m.text}};
    messages.push_back(std::move(msg));
  }
  out["messages"] = std::move(messages);
  return out;
}

}  // namespace vd::mcp::wire
