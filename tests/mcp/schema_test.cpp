/*
 * Checks the JSON Schema text that Prop builders and the object-schema helpers produce, comparing
 * encoded strings so member order is checked along with content. Each Prop builder writes type,
 * then description, then whatever chained setters add, in call order. objectSchema and addProperty
 * gather Props into an object schema whose properties keep insertion order and whose required list
 * is built from each Prop's required flag.
 */
#include "mcp/schema.hpp"

#include <gtest/gtest.h>

namespace vd::mcp {
namespace {

TEST(Prop, BuildersWriteTheirSchemas) {
  struct Case {
    std::string name;
    Prop prop;
    std::string json;
  };
  // The expected strings show the order the builders keep: type and description first, then items
  // or additionalProperties, then chained constraints in the order they were called; an empty
  // description is left out, raw writes its own members before the description, and raw turns a
  // non-object value into {}.
  const Case cases[] = {
      {"string", Prop::string("A name"), R"({"type":"string","description":"A name"})"},
      {"number", Prop::number("A size"), R"({"type":"number","description":"A size"})"},
      {"integer", Prop::integer("A count"), R"({"type":"integer","description":"A count"})"},
      {"boolean", Prop::boolean("A flag"), R"({"type":"boolean","description":"A flag"})"},
      {"object", Prop::object("A map"), R"({"type":"object","description":"A map"})"},
      {"no description", Prop::string(""), R"({"type":"string"})"},
      {"string array", Prop::stringArray("IDs"), R"({"type":"array","description":"IDs","items":{"type":"string"}})"},
      {"number array", Prop::array("Sizes", itemNumber()), R"({"type":"array","description":"Sizes","items":{"type":"number"}})"},
      {"object array", Prop::array("Ops", itemObject()).minItems(1),
       R"({"type":"array","description":"Ops","items":{"type":"object"},"minItems":1})"},
      {"object of", Prop::objectOf("Vars", itemString()),
       R"({"type":"object","description":"Vars","additionalProperties":{"type":"string"}})"},
      {"enum", Prop::string("Mode").enumOf({"a", "b"}), R"({"type":"string","description":"Mode","enum":["a","b"]})"},
      {"range", Prop::number("Opacity").minimum(0).maximum(1).defaultValue(1),
       R"({"type":"number","description":"Opacity","minimum":0,"maximum":1,"default":1})"},
      {"fractional bounds", Prop::number("").minimum(0.5).maximum(2.25), R"({"type":"number","minimum":0.5,"maximum":2.25})"},
      {"set", Prop::string("x").set("pattern", "^a$"), R"({"type":"string","description":"x","pattern":"^a$"})"},
      {"raw", Prop::raw(OrderedJson{{"oneOf", OrderedJson::array({itemString(), itemNumber()})}}, "Either"),
       R"({"oneOf":[{"type":"string"},{"type":"number"}],"description":"Either"})"},
      {"raw non-object", Prop::raw(OrderedJson(3)), R"({})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::encode(c.prop.schema()), c.json) << c.name;
  // The required flag is a plain setting where the last call wins, so required(false) after
  // required() clears it, and a fresh Prop starts unrequired.
  EXPECT_TRUE(Prop::string("").required().isRequired());
  EXPECT_FALSE(Prop::string("").required().required(false).isRequired());
  EXPECT_FALSE(Prop::string("").isRequired());
}

TEST(ObjectSchema, PropertiesInOrderAndRequiredList) {
  // With no properties the schema still carries an empty properties object and has no required
  // member at all.
  EXPECT_EQ(json::encode(objectSchema({})), R"({"type":"object","properties":{}})");
  // Properties are given out of alphabetical order so the expected text proves insertion order is
  // kept; required lists zeta and mid in that same order.
  auto s = objectSchema({
      {"zeta", Prop::string("z").required()},
      {"alpha", Prop::number("a")},
      {"mid", Prop::boolean("m").required()},
  });
  EXPECT_EQ(json::encode(s),
            R"({"type":"object","properties":{"zeta":{"type":"string","description":"z"},)"
            R"("alpha":{"type":"number","description":"a"},"mid":{"type":"boolean","description":"m"}},)"
            R"("required":["zeta","mid"]})");
}

TEST(ObjectSchema, AddPropertyAddsOrReplaces) {
  auto s = objectSchema({{"a", Prop::string("a").required()}});
  addProperty(s, "fileId", Prop::string("Target file"));
  EXPECT_EQ(json::encode(s),
            R"({"type":"object","properties":{"a":{"type":"string","description":"a"},)"
            R"("fileId":{"type":"string","description":"Target file"}},"required":["a"]})");
  // Replacing keeps the place and drops a stale required mark.
  addProperty(s, "a", Prop::number("now a number"));
  // Once no property is required, the required member disappears rather than staying as an empty
  // array.
  EXPECT_EQ(json::encode(s),
            R"({"type":"object","properties":{"a":{"type":"number","description":"now a number"},)"
            R"("fileId":{"type":"string","description":"Target file"}}})");
  // A required property is listed once.
  addProperty(s, "fileId", Prop::string("x").required());
  // The second identical add shows the name is not appended to required twice.
  addProperty(s, "fileId", Prop::string("x").required());
  EXPECT_EQ(s["required"], OrderedJson::array({"fileId"}));
  // Even an empty value becomes an object schema.
  OrderedJson empty;
  addProperty(empty, "k", Prop::boolean(""));
  EXPECT_EQ(json::encode(empty), R"({"type":"object","properties":{"k":{"type":"boolean"}}})");
}

}  // namespace
}  // namespace vd::mcp
