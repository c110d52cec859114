/*
 * Checks the two property maps that a component-instance call may carry.
 * validateInstancePropertyMaps checks variantProperties on its own first, then checks
 * componentProperties against it, so a name that appears in both maps is rejected. Each check
 * stops at the first bad entry and returns its message, or "" when acceptable. Variant values must
 * be strings, while component values may be strings or booleans. Last, requireAny asks for at
 * least one entry across the two maps.
 */
#include "validate/instance_props.hpp"

#include "util/text.hpp"
#include "validate/checks.hpp"

namespace vd::validate {
namespace {

constexpr std::string_view kVariant = "variantProperties";
constexpr std::string_view kComponent = "componentProperties";

std::string valueKindMessage(std::string_view map, std::string_view name, std::string_view kinds) {
  std::string m(map);
  m += '.';
  m += text::quote(name);
  m += " must be ";
  m += kinds;
  return m;
}

// One map; `variants` is the variant map when checking componentProperties
// (a name may appear in only one of the two), else nullptr.
std::string checkMap(std::string_view key, const Json& map, const Json* variants) {
  if (!map.is_object()) return std::string(key) + " must be an object map";
  // The value-kind rule depends on the key, not on whether variants was passed, so only
  // componentProperties accepts booleans.
  bool component = key == kComponent;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const std::string& name = it.key();
    if (!isNonBlank(name)) return std::string(key) + " contains an empty property name";
    if (variants && variants->contains(name)) {
      return "property " + text::quote(name) + " cannot appear in both variantProperties and componentProperties";
    }
    const Json& v = it.value();
    if (component) {
      if (!v.is_string() && !v.is_boolean()) return valueKindMessage(key, name, "a string or boolean");
    } else if (!v.is_string()) {
      return valueKindMessage(key, name, "a string");
    }
  }
  return {};
}

// An absent map counts as zero entries. For example, variantProperties {} with no
// componentProperties gives 0 and fails requireAny.
size_t entryCount(const Json* map) { return map && map->is_object() ? map->size() : 0; }

}  // namespace

std::string validateInstancePropertyMaps(const Json& params, bool requireAny) {
  const Json* variants = lookup(params, kVariant);
  const Json* components = lookup(params, kComponent);
  // Variants are checked first, so the both-maps message appears only after every variant value
  // has passed its own check.
  if (variants) {
    if (auto m = checkMap(kVariant, *variants, nullptr); !m.empty()) return m;
  }
  if (components) {
    if (auto m = checkMap(kComponent, *components, variants); !m.empty()) return m;
  }
  if (requireAny && entryCount(variants) + entryCount(components) == 0) {
    return "variantProperties or componentProperties is required";
  }
  return {};
}

}  // namespace vd::validate
