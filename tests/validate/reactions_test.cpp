/*
 * Table-driven tests for the interaction checks: validateReaction for a whole reaction,
 * validateActionType for one action under a caller-chosen path prefix, and validateTriggerType for
 * a trigger's type. Each ParamCase holds a name, the parameter JSON text and the exact expected
 * message, where "" means valid. The expected messages show how the path prefix and the reaction
 * index are built into the messages these functions report.
 */
#include <gtest/gtest.h>

#include "cases.hpp"
#include "validate/reactions.hpp"

namespace vd::validate {
namespace {

using testing::ParamCase;
using testing::params;

// The suffix has no leading separator and supplies its own leading dot. Appended to
// "reactions[3].actions[0]" it reads "reactions[3].actions[0].navigation is required…", and after
// "p" it reads "p.navigation…".
const std::string kNodeNav =
    ".navigation is required for NODE (e.g. NAVIGATE, OVERLAY, SCROLL_TO, SWAP, CHANGE_TO)";

// Rows show that a trigger is required but its type is optional, and a non-string type is ignored.
// Once an "actions" key exists, even as null, it is judged alone and a valid legacy "action" does
// not rescue it. The AFTER_TIMEOUT timeout must be a JSON number, so "800" as a string fails.
TEST(Reactions, TriggerAndActions) {
  const std::vector<ParamCase> cases = {
      {"no trigger", R"({"action": {"type": "BACK"}})", "reactions[3].trigger is required and must be an object"},
      {"trigger not an object", R"({"trigger": "ON_CLICK"})", "reactions[3].trigger is required and must be an object"},
      {"unknown trigger", R"({"trigger": {"type": "ON_SWIPE"}, "action": {"type": "BACK"}})",
       "reactions[3].trigger.type is invalid: ON_SWIPE"},
      {"timeout missing", R"({"trigger": {"type": "AFTER_TIMEOUT"}, "action": {"type": "BACK"}})",
       "reactions[3].trigger.timeout is required for AFTER_TIMEOUT and must be a number (milliseconds)"},
      {"timeout a string", R"({"trigger": {"type": "AFTER_TIMEOUT", "timeout": "800"}, "action": {"type": "BACK"}})",
       "reactions[3].trigger.timeout is required for AFTER_TIMEOUT and must be a number (milliseconds)"},
      {"timeout given", R"({"trigger": {"type": "AFTER_TIMEOUT", "timeout": 800}, "action": {"type": "BACK"}})", ""},
      {"trigger without type", R"({"trigger": {}, "action": {"type": "CLOSE"}})", ""},
      {"trigger type not a string", R"({"trigger": {"type": 5}, "action": {"type": "CLOSE"}})", ""},
      {"neither actions nor action", R"({"trigger": {"type": "ON_CLICK"}})",
       "reactions[3].actions is required (legacy singular action is also accepted)"},
      {"actions empty", R"({"trigger": {}, "actions": []})", "reactions[3].actions must be a non-empty array"},
      {"actions an object", R"({"trigger": {}, "actions": {"type": "BACK"}})",
       "reactions[3].actions must be a non-empty array"},
      {"actions null, action fine", R"({"trigger": {}, "actions": null, "action": {"type": "BACK"}})",
       "reactions[3].actions must be a non-empty array"},
      {"action element not an object", R"({"trigger": {}, "actions": [{"type": "BACK"}, "BACK"]})",
       "reactions[3].actions[1] must be an object"},
      {"action element without type", R"({"trigger": {}, "actions": [{"type": "BACK"}, {}]})",
       "reactions[3].actions[1].type is required"},
      {"node without navigation", R"({"trigger": {}, "actions": [{"type": "NODE", "destinationId": "1:2"}]})",
       "reactions[3].actions[0]" + kNodeNav},
      {"node with navigation", R"({"trigger": {}, "actions": [{"type": "NODE", "navigation": "OVERLAY"}]})", ""},
      {"legacy action not an object", R"({"trigger": {}, "action": "BACK"})", "reactions[3].action must be an object"},
      {"legacy action null", R"({"trigger": {}, "action": null})", "reactions[3].action must be an object"},
      {"legacy action url", R"({"trigger": {}, "action": {"type": "URL", "url": ""}})",
       "reactions[3].action.url is required for URL"},
      {"legacy action back", R"({"trigger": {"type": "ON_CLICK"}, "action": {"type": "BACK"}})", ""},
  };
  // Index 3 is passed so that every expected message must carry "reactions[3]", which shows the
  // index reaches nested action paths too.
  for (const auto& c : cases) {
    EXPECT_EQ(validateReaction(3, params(c.params)), c.want) << c.name;
  }
}

// The type must be a non-empty string matched case-sensitively, so "back" fails. URL needs a url;
// the legacy row with an empty url fails too. NODE needs navigation as a string. SET_VARIABLE,
// UPDATE_MEDIA_RUNTIME and CONDITIONAL need no extra fields here.
TEST(Reactions, ActionTypes) {
  const std::vector<ParamCase> cases = {
      {"type missing", "{}", "p.type is required"},
      {"type empty", R"({"type": ""})", "p.type is required"},
      {"type not a string", R"({"type": 1})", "p.type is required"},
      {"type unknown", R"({"type": "OPEN_URL"})", "p.type is invalid: OPEN_URL"},
      {"type lower case", R"({"type": "back"})", "p.type is invalid: back"},
      {"url missing", R"({"type": "URL"})", "p.url is required for URL"},
      {"url given", R"({"type": "URL", "url": "https://example.com"})", ""},
      {"navigation not a string", R"({"type": "NODE", "navigation": true})", "p" + kNodeNav},
      {"navigation given", R"({"type": "NODE", "navigation": "SWAP"})", ""},
      {"set variable", R"({"type": "SET_VARIABLE"})", ""},
      {"media", R"({"type": "UPDATE_MEDIA_RUNTIME"})", ""},
      {"conditional", R"({"type": "CONDITIONAL"})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateActionType("p", params(c.params)), c.want) << c.name;
  }
}

// A missing or empty trigger type passes. ON_KEY_DOWN is rejected even though it looks like a
// trigger name. The message uses the "reactions[index]" prefix, so index 0 shows up as
// reactions[0].
TEST(Reactions, TriggerTypes) {
  const std::vector<ParamCase> cases = {
      {"no trigger fields", "", ""},
      {"hover", R"({"type": "ON_HOVER"})", ""},
      {"mouse down", R"({"type": "MOUSE_DOWN"})", ""},
      {"empty type", R"({"type": ""})", ""},
      {"on key down is not offered", R"({"type": "ON_KEY_DOWN"})", "reactions[0].trigger.type is invalid: ON_KEY_DOWN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateTriggerType(0, params(c.params)), c.want) << c.name;
  }
  // These rows use a Json literal rather than parsed text, covering each of the eight trigger
  // names expected to be accepted.
  for (const char* type : {"ON_CLICK", "ON_HOVER", "ON_PRESS", "ON_DRAG", "MOUSE_ENTER", "MOUSE_LEAVE", "MOUSE_UP",
                           "MOUSE_DOWN"}) {
    EXPECT_EQ(validateTriggerType(0, Json{{"type", type}}), "") << type;
  }
}

}  // namespace
}  // namespace vd::validate
