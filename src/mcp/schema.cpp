#include "mcp/schema.hpp"

namespace vd::mcp {
namespace {

Prop typed(const char* type, std::string description) {
  OrderedJson s = OrderedJson::object();
  s["type"] = type;
  if (!description.empty()) s["description"] = std::move(description);
  return Prop::raw(std::move(s));
}

// Room for one more member. Growing an ordered object's vector copies every
// member, value and all (the keys are const, so the pairs cannot be moved):
// grow it here with the values moved instead.
void reserveMember(OrderedJson& object) {
  auto& members = object.get_ref<OrderedJson::object_t&>();
  if (members.size() < members.capacity()) return;
  OrderedJson::object_t grown;
  grown.reserve(members.size() + 4);
  for (auto& [key, value] : members) grown.emplace_back(key, std::move(value));
  members = std::move(grown);
}

}  // namespace

Prop Prop::string(std::string description) { return typed("string", std::move(description)); }
Prop Prop::number(std::string description) { return typed("number", std::move(description)); }
Prop Prop::integer(std::string description) { return typed("integer", std::move(description)); }
Prop Prop::boolean(std::string description) { return typed("boolean", std::move(description)); }
Prop Prop::object(std::string description) { return typed("object", std::move(description)); }

Prop Prop::array(std::string description, OrderedJson items) {
  Prop p = typed("array", std::move(description));
  p.schema_["items"] = std::move(items);
  return p;
}

Prop Prop::stringArray(std::string description) { return array(std::move(description), itemString()); }

Prop Prop::objectOf(std::string description, OrderedJson values) {
  Prop p = typed("object", std::move(description));
  p.schema_["additionalProperties"] = std::move(values);
  return p;
}

Prop Prop::raw(OrderedJson schema, std::string description) {
  Prop p;
  p.schema_ = schema.is_object() ? std::move(schema) : OrderedJson::object();
  if (!description.empty()) p.schema_["description"] = std::move(description);
  return p;
}

Prop& Prop::enumOf(std::vector<std::string> values) {
  schema_["enum"] = std::move(values);
  return *this;
}

Prop& Prop::minItems(int n) {
  schema_["minItems"] = n;
  return *this;
}

Prop& Prop::minimum(double n) {
  schema_["minimum"] = n;
  return *this;
}

Prop& Prop::maximum(double n) {
  schema_["maximum"] = n;
  return *this;
}

Prop& Prop::defaultValue(OrderedJson v) {
  schema_["default"] = std::move(v);
  return *this;
}

Prop& Prop::set(const std::string& key, OrderedJson v) {
  schema_[key] = std::move(v);
  return *this;
}

OrderedJson itemString() { return OrderedJson{{"type", "string"}}; }
OrderedJson itemNumber() { return OrderedJson{{"type", "number"}}; }
OrderedJson itemObject() { return OrderedJson{{"type", "object"}}; }

namespace {

// addProperty's rules in one pass: a repeated name replaces the earlier
// entry in its place, and "required" lists each name once, in the order of
// the last additions. `take` gives a property's schema.
template <class Take>
OrderedJson buildObjectSchema(auto& props, Take take) {
  OrderedJson schema = OrderedJson::object();
  schema["type"] = "object";
  OrderedJson& properties = schema["properties"] = OrderedJson::object();
  properties.get_ref<OrderedJson::object_t&>().reserve(props.size());
  std::vector<std::string> required;
  for (auto& [name, prop] : props) {
    std::erase(required, name);
    if (prop.isRequired()) required.push_back(name);
    properties[name] = take(prop);
  }
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

}  // namespace

OrderedJson objectSchema(const Props& props) {
  return buildObjectSchema(props, [](const Prop& p) { return p.schema(); });
}

OrderedJson objectSchema(Props&& props) {
  return buildObjectSchema(props, [](Prop& p) { return std::move(p).takeSchema(); });
}

void addProperty(OrderedJson& schema, const std::string& name, const Prop& prop) {
  if (!schema.is_object()) schema = OrderedJson::object();
  if (!schema.contains("type")) schema["type"] = "object";
  auto& properties = schema["properties"];
  if (!properties.is_object()) properties = OrderedJson::object();
  if (!properties.contains(name)) reserveMember(properties);
  properties[name] = prop.schema();

  // A property that is replaced keeps no stale "required" mark, and a
  // required one is listed once.
  OrderedJson required = OrderedJson::array();
  if (auto it = schema.find("required"); it != schema.end() && it->is_array())
    for (const auto& r : *it)
      if (!r.is_string() || r.get_ref<const std::string&>() != name) required.push_back(r);
  if (prop.isRequired()) required.push_back(name);
  if (required.empty()) schema.erase("required");
  else schema["required"] = std::move(required);
}

}  // namespace vd::mcp
