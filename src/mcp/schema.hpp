#pragma once
// Builders for tool input schemas: every schema is a JSON object schema
// ({"type":"object","properties":{...},"required":[...]}), since real MCP
// clients reject the whole tool list when one schema is not.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace vd::mcp {

// One property of an input schema.
class Prop {
 public:
  static Prop string(std::string description);
  static Prop number(std::string description);
  static Prop integer(std::string description);
  static Prop boolean(std::string description);
  // An array whose items follow `items` (for example Prop::itemString()).
  static Prop array(std::string description, OrderedJson items);
  static Prop stringArray(std::string description);
  static Prop object(std::string description);
  // An object whose values all follow `values` (additionalProperties).
  static Prop objectOf(std::string description, OrderedJson values);
  // Any JSON schema fragment, used as is (a description is added if given).
  static Prop raw(OrderedJson schema, std::string description = {});

  Prop& required(bool r = true) { required_ = r; return *this; }
  Prop& enumOf(std::vector<std::string> values);
  Prop& minItems(int n);
  Prop& minimum(double n);
  Prop& maximum(double n);
  Prop& defaultValue(OrderedJson v);
  Prop& set(const std::string& key, OrderedJson v);

  bool isRequired() const { return required_; }
  const OrderedJson& schema() const { return schema_; }
  OrderedJson takeSchema() && { return std::move(schema_); }

 private:
  OrderedJson schema_ = OrderedJson::object();
  bool required_ = false;
};

// Item schemas for arrays.
OrderedJson itemString();
OrderedJson itemNumber();
OrderedJson itemObject();

// The properties of an object schema, in order.
using Props = std::vector<std::pair<std::string, Prop>>;

// {"type":"object","properties":{...},"required":[...]} with the properties in
// the given order; "required" is left out when nothing is required.
OrderedJson objectSchema(const Props& props);
// The same, moving the properties' schemas instead of copying them.
OrderedJson objectSchema(Props&& props);

// Adds (or replaces, in its place) one property of an object schema; it is
// listed in "required" only when the Prop is marked required.
void addProperty(OrderedJson& schema, const std::string& name, const Prop& prop);

}  // namespace vd::mcp
