/*
 * Implements the shared validation helpers. lookup is the single entry to parameters, and the
 * typed readers (stringAt, numberAt, stringOrEmpty) build on it, so non-object parameters read as
 * empty everywhere. The message builders and the target, parentId and size rules combine these
 * readers and return either "" or one message.
 */
#include "validate/checks.hpp"

#include <cstdint>

#include "util/unicode.hpp"
#include "validate/validate.hpp"

namespace vd::validate {

const Json* lookup(const Json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

const std::string* stringAt(const Json& params, std::string_view key) {
  const Json* v = lookup(params, key);
  // get_ptr gives nullptr when the value is not a string, so a number under key reads as absent.
  return v ? v->get_ptr<const std::string*>() : nullptr;
}

std::string_view stringOrEmpty(const Json& params, std::string_view key) {
  const std::string* s = stringAt(params, key);
  return s ? std::string_view(*s) : std::string_view();
}

bool isNonEmptyString(const Json* v) {
  if (!v) return false;
  const auto* s = v->get_ptr<const std::string*>();
  return s && !s->empty();
}

bool numberAt(const Json& params, std::string_view key, double& out) {
  const Json* v = lookup(params, key);
  if (!v || !v->is_number()) return false;
  // Integer and floating-point values both qualify and are read as double.
  out = v->get<double>();
  return true;
}

// Delegates to unicode::isBlank, so this differs from isNonEmptyString: " " is non-empty but
// blank.
bool isNonBlank(std::string_view s) { return !unicode::isBlank(s); }

bool isOneOf(std::string_view value, std::span<const std::string_view> allowed) {
  for (auto a : allowed) {
    // The comparison is byte-exact and case-sensitive.
    if (value == a) return true;
  }
  return false;
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return isOneOf(value, std::span<const std::string_view>(allowed.begin(), allowed.size()));
}

std::string colonFormatMessage(std::string_view key, std::string_view value) {
  std::string m(key);
  m += " must use colon format e.g. 4029:12345, got: ";
  m += value;
  return m;
}

std::string invalidNodeIDMessage(std::string_view id) {
  std::string m = "invalid nodeId: ";
  m += id;
  m += " \u2014 must use colon format e.g. 4029:12345";
  return m;
}

std::string requireNonEmptyString(const Json& params, std::string_view key, std::string_view message) {
  // White space alone passes here, since only the byte count matters.
  return hasNonEmptyString(params, key) ? std::string() : std::string(message);
}

namespace {

std::string gotMessage(std::string_view prefix, std::string_view value) {
  std::string m(prefix);
  m += ", got: ";
  m += value;
  return m;
}

}  // namespace

std::string enumIfString(const Json& params, std::string_view key,
                         std::initializer_list<std::string_view> allowed, bool allowEmpty,
                         std::string_view prefix) {
  const std::string* s = stringAt(params, key);
  // Without allowEmpty, an empty string fails unless "" is among allowed, and the message then
  // ends in ", got: ".
  if (!s || (allowEmpty && s->empty()) || isOneOf(*s, allowed)) return {};
  return gotMessage(prefix, *s);
}

std::string enumIfNonEmpty(const Json& params, std::string_view key,
                           std::span<const std::string_view> allowed, std::string_view prefix) {
  const std::string* s = stringAt(params, key);
  if (!s || s->empty() || isOneOf(*s, allowed)) return {};
  return gotMessage(prefix, *s);
}

std::string enumIfNonEmpty(const Json& params, std::string_view key,
                           std::initializer_list<std::string_view> allowed, std::string_view prefix) {
  return enumIfNonEmpty(params, key, std::span<const std::string_view>(allowed.begin(), allowed.size()), prefix);
}

std::string firstTargetRule(const Targets& ids) {
  // Only the first ID is examined; later IDs pass unchecked.
  if (ids.empty() || ids.front().empty()) return "nodeId is required";
  if (!isNodeID(ids.front())) return colonFormatMessage("nodeId", ids.front());
  return {};
}

std::string optionalTargetsRule(const Targets& ids) {
  // An empty list passes; the first malformed ID names the message.
  for (const auto& id : ids) {
    if (!isNodeID(id)) return invalidNodeIDMessage(id);
  }
  return {};
}

std::string everyTargetRule(const Targets& ids) {
  if (ids.empty()) return "nodeIds is required";
  return optionalTargetsRule(ids);
}

std::string everyTargetRuleStrict(const Targets& ids) {
  // The check is the same as everyTargetRule; only the message for an empty list differs.
  if (ids.empty()) return "nodeIds is required and must not be empty";
  return optionalTargetsRule(ids);
}

std::string parentIdRule(const Json& params) {
  const std::string* parent = stringAt(params, "parentId");
  // An empty parentId counts as not given.
  if (parent && !parent->empty() && !isNodeID(*parent)) return colonFormatMessage("parentId", *parent);
  return {};
}

std::string sizeRule(const Json& params) {
  double v = 0;
  // Width is checked before height, a non-number is skipped, and 0 or a negative value fails:
  // width 0 gives "width must be positive" even when height is also bad.
  if (numberAt(params, "width", v) && v <= 0) return "width must be positive";
  if (numberAt(params, "height", v) && v <= 0) return "height must be positive";
  return {};
}

}  // namespace vd::validate
