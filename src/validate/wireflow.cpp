/*
 * Supplies the fixed vocabularies of wireflow kinds, connector routes and flow shapes as
 * function-local statics built on first call. It also builds the Flow/ frame name and rewrites the
 * ID fields of wireflow arguments in place. normalizeWireflowIDs reaches planId directly and,
 * through normalizeEach, the named field of every element in the nodes and connections arrays.
 * Non-object containers, missing keys and non-string values are left untouched.
 */
#include "validate/wireflow.hpp"

#include "util/text.hpp"
#include "validate/validate.hpp"

namespace vd::validate {

const std::vector<std::string>& wireflowKinds() {
  static const std::vector<std::string> v = {"screen", "process", "decision", "start", "end"};
  return v;
}
const std::vector<std::string>& connectorRoutes() {
  static const std::vector<std::string> v = {"auto", "straight", "elbow-h", "elbow-v"};
  return v;
}
const std::vector<std::string>& flowShapes() {
  static const std::vector<std::string> v = {"DIAMOND", "ELLIPSE", "ROUNDED_RECTANGLE", "SQUARE"};
  return v;
}

std::string canonicalWireflowName(std::string_view name) {
  std::string rest = text::trim(name);
  // Only one leading Flow/ is stripped, so Flow/Flow/x stays Flow/Flow/x.
  if (text::startsWith(rest, "Flow/")) rest.erase(0, 5);
  return "Flow/" + text::trim(rest);
}

namespace {

void normalizeString(Json& object, const char* key) {
  if (!object.is_object()) return;
  auto it = object.find(key);
  if (it != object.end() && it->is_string())
    *it = validate::normalizeNodeID(it->get_ref<const std::string&>());
}

void normalizeEach(Json& object, const char* arrayKey, const char* field) {
  if (!object.is_object()) return;
  auto it = object.find(arrayKey);
  if (it == object.end() || !it->is_array()) return;
  for (auto& element : *it) normalizeString(element, field);
}

}  // namespace

void normalizeWireflowIDs(Json& args) {
  normalizeString(args, "planId");
  normalizeEach(args, "nodes", "screenFrameId");
  normalizeEach(args, "connections", "sourceActionNodeId");
}

}  // namespace vd::validate
