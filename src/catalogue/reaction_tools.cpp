// Prototype reactions: setting and removing them.
#include "tools/tool_def.hpp"
#include "catalogue/register.hpp"

namespace vd::tools {

namespace {

using mcp::Prop;

OrderedJson openObject(OrderedJson properties, std::vector<std::string> required) {
  OrderedJson o = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) o["required"] = std::move(required);
  o["additionalProperties"] = true;
  return o;
}

OrderedJson actionProperties() {
  return OrderedJson{
      {"type", {{"type", "string"}}},
      {"destinationId", {{"type", "string"}}},
      {"navigation", {{"type", "string"}}},
      {"url", {{"type", "string"}}},
      {"transition", {{"type", "object"}, {"additionalProperties", true}}},
      {"preserveScrollPosition", {{"type", "boolean"}}},
  };
}

// One branch of "needs this or that member". Strict validators refuse a
// "required" that names no property defined beside it, and some clients drop
// a tool whose schemas include one without a type; so the branch is a typed
// object that defines the member it requires (just its type: the full schema
// sits in the item's properties).
OrderedJson requiring(const std::string& name, const std::string& type) {
  return OrderedJson{{"type", "object"}, {"required", {name}}, {"properties", {{name, {{"type", type}}}}}};
}

// One reaction: a trigger and its actions (or the deprecated single action).
OrderedJson reactionItem() {
  OrderedJson action = openObject(actionProperties(), {"type"});
  OrderedJson actions = {{"type", "array"}, {"minItems", 1}, {"items", action}, {"description", "Actions (preferred)"}};
  OrderedJson singular = {{"description", "Deprecated singular action"}};
  for (auto& [k, v] : action.items()) singular[k] = v;
  OrderedJson trigger = openObject(OrderedJson{{"type", {{"type", "string"}}}, {"timeout", {{"type", "number"}}}}, {"type"});

  OrderedJson item = openObject(OrderedJson{{"trigger", trigger}, {"actions", actions}, {"action", singular}}, {"trigger"});
  item["anyOf"] = OrderedJson::array({requiring("actions", "array"), requiring("action", "object")});
  return item;
}

}  // namespace

void registerReactionTools(mcp::Server& server, coord::Node& node) {
  addTools(server, node, {
    {
      .name = "set_reactions",
      .description = R"(Set prototype reactions on a node. mode "replace" (default) overwrites all; "append" adds.

Reaction = {trigger, actions[]}. Triggers: ON_CLICK, ON_HOVER, ON_PRESS, ON_DRAG, AFTER_TIMEOUT (needs timeout ms), MOUSE_ENTER, MOUSE_LEAVE, MOUSE_UP, MOUSE_DOWN.
Action types: NODE (needs destinationId + navigation NAVIGATE|OVERLAY|SCROLL_TO|SWAP|CHANGE_TO), BACK, CLOSE, URL (url), CONDITIONAL, SET_VARIABLE, SET_VARIABLE_MODE, UPDATE_MEDIA_RUNTIME.
Transitions: DISSOLVE, SMART_ANIMATE, MOVE_IN, MOVE_OUT, PUSH, SLIDE_IN, SLIDE_OUT, each with duration and easing {"type":"EASE_OUT"}; PUSH, MOVE_IN, MOVE_OUT, SLIDE_IN, SLIDE_OUT also need direction (LEFT|RIGHT|TOP|BOTTOM) and matchLayers (bool).

Example: {"nodeId":"1:2","reactions":[{"trigger":{"type":"ON_CLICK"},"actions":[{"type":"NODE","destinationId":"1:3","navigation":"NAVIGATE","transition":{"type":"PUSH","direction":"LEFT","matchLayers":false,"duration":0.3,"easing":{"type":"EASE_OUT"}}}]}]})",
      .params = {
          {"nodeId", nodeIdParam().required()},
          {"reactions", Prop::array("Reactions: trigger + non-empty actions array (singular action is deprecated).", reactionItem()).required()},
          {"mode", Prop::string(R"("replace" (default) overwrites all existing reactions; "append" adds to them)")},
      },
      // The default mode throws away every existing reaction.
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .shape = request(oneId("nodeId", Ids::Normalised), {copy::unchanged("reactions"), copy::ifNonEmptyString("mode")}),
    },
    {
      .name = "remove_reactions",
      .description = R"(Remove prototype reactions from a node. Omit indices to remove all reactions. Provide a zero-based indices array to remove specific reactions (use get_reactions first to see current indices).)",
      .params = {
          {"nodeId", nodeIdParam().required()},
          {"indices", Prop::array("Zero-based indices of reactions to remove. Omit or pass [] to remove all.", mcp::itemNumber())},
      },
      // Indices shift after a removal, so the same call removes other reactions.
      .annotations = writeTool({.destructive = true, .idempotent = false}),
      .shape = request(oneId("nodeId", Ids::Normalised), {copy::whenNotNull("indices")}),
    },
  });
}

}  // namespace vd::tools
