/*
 * Validates prototype reactions. validateReaction requires a trigger object and checks it with
 * validateTriggerType. It then checks either the actions array, passing each element to
 * validateActionType, or, when actions is absent, the single legacy action. Messages carry a path
 * such as reactions[2].actions[0], so the failing element is named. Each function returns the
 * first failure, or "" when acceptable.
 */
#include "validate/reactions.hpp"

#include "validate/checks.hpp"

namespace vd::validate {
namespace {

constexpr std::string_view kTriggerTypes[] = {
    "ON_CLICK", "ON_HOVER", "ON_PRESS", "ON_DRAG", "AFTER_TIMEOUT",
    "MOUSE_ENTER", "MOUSE_LEAVE", "MOUSE_UP", "MOUSE_DOWN",
};
constexpr std::string_view kActionTypes[] = {
    "NODE", "BACK", "CLOSE", "URL", "CONDITIONAL", "SET_VARIABLE", "SET_VARIABLE_MODE", "UPDATE_MEDIA_RUNTIME",
};

std::string reactionPath(size_t index) { return "reactions[" + std::to_string(index) + "]"; }

std::string checkActions(const std::string& path, const Json& actions) {
  // An empty actions array is rejected, unlike an absent one, which falls back to the legacy
  // action key.
  if (!actions.is_array() || actions.empty()) return path + ".actions must be a non-empty array";
  for (size_t j = 0; j < actions.size(); ++j) {
    std::string actionPath = path + ".actions[" + std::to_string(j) + "]";
    if (!actions[j].is_object()) return actionPath + " must be an object";
    if (auto m = validateActionType(actionPath, actions[j]); !m.empty()) return m;
  }
  return {};
}

}  // namespace

std::string validateTriggerType(size_t index, const Json& trigger) {
  const std::string* type = stringAt(trigger, "type");
  if (!type || type->empty()) return {};  // a trigger without a type is the plugin's default
  if (!isOneOf(*type, kTriggerTypes)) return reactionPath(index) + ".trigger.type is invalid: " + *type;
  // Only AFTER_TIMEOUT needs extra data, and any number passes as its timeout, including 0 or a
  // negative value.
  if (*type == "AFTER_TIMEOUT") {
    const Json* timeout = lookup(trigger, "timeout");
    if (!timeout || !timeout->is_number()) {
      return reactionPath(index) +
             ".trigger.timeout is required for AFTER_TIMEOUT and must be a number (milliseconds)";
    }
  }
  return {};
}

std::string validateActionType(std::string_view path, const Json& action) {
  std::string p(path);
  const std::string* type = stringAt(action, "type");
  if (!type || type->empty()) return p + ".type is required";
  if (!isOneOf(*type, kActionTypes)) return p + ".type is invalid: " + *type;
  // URL and NODE are the only action types with a required companion field. The other listed types
  // pass on their type alone.
  if (*type == "URL" && !hasNonEmptyString(action, "url")) return p + ".url is required for URL";
  if (*type == "NODE" && !hasNonEmptyString(action, "navigation")) {
    return p + ".navigation is required for NODE (e.g. NAVIGATE, OVERLAY, SCROLL_TO, SWAP, CHANGE_TO)";
  }
  return {};
}

std::string validateReaction(size_t index, const Json& reaction) {
  std::string path = reactionPath(index);
  const Json* trigger = lookup(reaction, "trigger");
  if (!trigger || !trigger->is_object()) return path + ".trigger is required and must be an object";
  if (auto m = validateTriggerType(index, *trigger); !m.empty()) return m;
  // When actions is present it alone decides the result, and a legacy action key next to it is
  // never examined.
  if (const Json* actions = lookup(reaction, "actions")) return checkActions(path, *actions);
  const Json* action = lookup(reaction, "action");
  if (!action) return path + ".actions is required (legacy singular action is also accepted)";
  if (!action->is_object()) return path + ".action must be an object";
  return validateActionType(path + ".action", *action);
}

}  // namespace vd::validate
