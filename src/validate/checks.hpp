#pragma once
// Building blocks of the validation rules: reading parameters by kind, the
// terms the rules use ("present", "a non-empty string", "non-blank") and the
// rules shared by many tools (targets, parentId, size). Every check returns
// "" when it passes, else the one message for the agent.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace vd::validate {

using Targets = std::vector<std::string>;

// The value under key, or nullptr when the key is missing. Parameters that
// are absent, null or not an object behave as an empty map.
const Json* lookup(const Json& params, std::string_view key);

// The key exists, whatever its value (null included).
inline bool present(const Json& params, std::string_view key) { return lookup(params, key) != nullptr; }

// The string under key, or nullptr when absent or of another kind.
const std::string* stringAt(const Json& params, std::string_view key);

// The string under key, or "" when absent or of another kind.
std::string_view stringOrEmpty(const Json& params, std::string_view key);

// A string of at least one byte (white space counts).
bool isNonEmptyString(const Json* v);
inline bool hasNonEmptyString(const Json& params, std::string_view key) {
  return isNonEmptyString(lookup(params, key));
}

// Sets out to the number under key; false when absent or of another kind.
bool numberAt(const Json& params, std::string_view key, double& out);

// Not empty once white space (the Unicode White_Space property) is trimmed
// from both ends.
bool isNonBlank(std::string_view s);

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> allowed);
bool isOneOf(std::string_view value, std::span<const std::string_view> allowed);

// "<key> must use colon format e.g. 4029:12345, got: <value>"
std::string colonFormatMessage(std::string_view key, std::string_view value);
// "invalid nodeId: <id> — must use colon format e.g. 4029:12345"
std::string invalidNodeIDMessage(std::string_view id);

// `key` must be a non-empty string, else `message`.
std::string requireNonEmptyString(const Json& params, std::string_view key, std::string_view message);

// `key`, when a string (the empty one included) that is not one of `allowed`,
// gives "<prefix>, got: <value>". With allowEmpty the empty string passes.
std::string enumIfString(const Json& params, std::string_view key,
                         std::initializer_list<std::string_view> allowed, bool allowEmpty,
                         std::string_view prefix);
// `key`, when a non-empty string that is not one of `allowed`, gives
// "<prefix>, got: <value>".
std::string enumIfNonEmpty(const Json& params, std::string_view key,
                           std::span<const std::string_view> allowed, std::string_view prefix);
std::string enumIfNonEmpty(const Json& params, std::string_view key,
                           std::initializer_list<std::string_view> allowed, std::string_view prefix);

// Target rules.
std::string firstTargetRule(const Targets& ids);
std::string everyTargetRule(const Targets& ids);
std::string everyTargetRuleStrict(const Targets& ids);
std::string optionalTargetsRule(const Targets& ids);

// Parameter rules shared by the creating tools.
std::string parentIdRule(const Json& params);
std::string sizeRule(const Json& params);

}  // namespace vd::validate
