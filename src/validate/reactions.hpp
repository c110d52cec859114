#pragma once
// Prototype reactions of set_reactions: a trigger and either `actions` or the
// older single `action`.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vd::validate {

// One reaction object, reactions[index].
std::string validateReaction(size_t index, const Json& reaction);
// The trigger object of reactions[index].
std::string validateTriggerType(size_t index, const Json& trigger);
// One action object; path names it in messages ("reactions[0].actions[1]").
std::string validateActionType(std::string_view path, const Json& action);

}  // namespace vd::validate
