/*
 * Walks design-plan parameters in place and replaces each string at the listed ID locations with
 * normalizeNodeID of itself. Every level is reached through member, which gives nullptr for a
 * missing key or a non-object, so malformed shapes are skipped rather than rejected.
 */
#include "validate/design_plan_ids.hpp"

#include "validate/validate.hpp"

namespace vd::validate {
namespace {

void normalizeValue(Json& v) {
  if (v.is_string()) v = validate::normalizeNodeID(v.get_ref<const std::string&>());
}

Json* member(Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Every element of an array or every value of an object.
void normalizeElements(Json* container) {
  if (!container || !(container->is_array() || container->is_object())) return;
  // For stateFrames and responsiveFrames only the values are rewritten; the keys stay as given.
  for (auto& v : *container) normalizeValue(v);
}

void normalizeScreen(Json& screen) {
  if (Json* frame = member(screen, "frameId")) normalizeValue(*frame);
  normalizeElements(member(screen, "wireflowIds"));
  normalizeElements(member(screen, "assetNodeIds"));
  normalizeElements(member(screen, "responsiveFrames"));
  normalizeElements(member(screen, "stateFrames"));
  // Screen actions and coverage requiredActions share one routine, so both get the same four ID
  // fields rewritten.
  if (Json* actions = member(screen, "actions")) normalizeDesignPlanActionIDs(*actions);
}

}  // namespace

void normalizeDesignPlanActionIDs(Json& actions) {
  if (!actions.is_array()) return;
  for (auto& action : actions)
    for (const char* key : {"destinationFrameId", "sourceNodeId", "wireflowId", "connectionId"})
      if (Json* v = member(action, key)) normalizeValue(*v);
}

void normalizeDesignPlanIDs(Json& params) {
  if (Json* planId = member(params, "planId")) normalizeValue(*planId);
  if (Json* screens = member(params, "screens"); screens && screens->is_array())
    for (auto& screen : *screens) normalizeScreen(screen);
  if (Json* coverage = member(params, "expectedCoverage"); coverage && coverage->is_array())
    for (auto& row : *coverage)
      if (Json* actions = member(row, "requiredActions")) normalizeDesignPlanActionIDs(*actions);
}

}  // namespace vd::validate
