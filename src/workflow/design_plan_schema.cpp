/*
 * Builds the JSON Schema fragments that declare the design-plan tools' inputs, and the parameter
 * lists of those tools. Most object fragments go through closedObject, which sets
 * additionalProperties to false so that undeclared keys are refused. Screen rows and manualReview
 * are the exceptions: they use plain objectSchema. The action schema is shared: coverage rows
 * embed it without the evidence fields, and screen rows embed it with them. The checks object gets
 * one property per audit category. Create declares its arrays with these detailed element schemas,
 * while update declares them with generic itemObject elements.
 */
#include "workflow/design_plan_schema.hpp"

#include "mcp/schema.hpp"
#include "validate/design_plan_validation.hpp"

namespace vd::workflow {
namespace {

using mcp::Prop;

// An object schema that refuses properties it does not declare.
OrderedJson closedObject(const std::vector<std::pair<std::string, Prop>>& props) {
  // The property list is built first, and the refusal of extra keys is added on top. For example,
  // a navigation item carrying "icon" fails schema validation.
  OrderedJson s = mcp::objectSchema(props);
  s["additionalProperties"] = false;
  return s;
}

OrderedJson numberItems() { return mcp::itemNumber(); }

// Each entry may be a string or an object, so evidence can be a plain reference or a structured
// record. minItems 1 makes each of the three source categories non-empty.
OrderedJson sourceArray(const char* description) {
  OrderedJson element = {{"anyOf", OrderedJson::array({{{"type", "string"}}, {{"type", "object"}}})}};
  OrderedJson s = {{"type", "array"}, {"description", description}, {"items", element}, {"minItems", 1}};
  return s;
}

// This text is shared by get_design_plan and the planId-only tools. On those tools planId is not
// marked required, so the schema accepts a call without it.
const char* kPlanIdOptional = "Design plan ID; optional only when exactly one plan exists";

}  // namespace

OrderedJson designPlanSourcesSchema() {
  // All three source arrays are required and no other key is allowed. A sources object that lacks
  // requirements, or that adds a fourth category, is refused by the schema.
  return closedObject({
      {"repository", Prop::raw(sourceArray("Repository evidence: routes, sidebar/menu config, permission checks")).required()},
      {"existingFigma", Prop::raw(sourceArray("Existing Figma screens and frames consulted")).required()},
      {"requirements", Prop::raw(sourceArray("Written requirements, tickets or specs consulted")).required()},
  });
}

OrderedJson navigationInventorySchema() {
  // Only id and label are required. route, destination and menu are separate optional keys, and
  // the schema does not enforce which of them a row should carry.
  return closedObject({
      {"id", Prop::string("Stable ID; must match expectedCoverage and screens").required()},
      {"label", Prop::string("Visible navigation/sidebar label").required()},
      {"route", Prop::string("Exact app route")},
      {"destination", Prop::string("Destination key when no route")},
      {"menu", Prop::string("Exact sidebar/menu key")},
      {"permissions", Prop::stringArray("Roles or permissions under which the item shows")},
  });
}

OrderedJson designPlanActionSchema(bool includeEvidence) {
  // The outcome enum comes from validate::designPlanActionOutcomes(), so the schema and the
  // validator's list of accepted values share one source.
  std::vector<std::pair<std::string, Prop>> props = {
      {"id", Prop::string("Stable action ID, unique within this screen").required()},
      {"label", Prop::string("Visible CTA/action label").required()},
      {"outcome", Prop::string("screen, state, overlay, url, back, close, or terminal")
                      .enumOf(validate::designPlanActionOutcomes())
                      .required()},
      {"trigger", Prop::string("Interaction trigger such as ON_CLICK")},
      {"destinationScreenId", Prop::string("Stable destination plan screen ID")},
      {"destinationFrameId", Prop::string("Destination FRAME ID")},
      {"destinationRoute",
       Prop::string("App route for outcome=screen; state/overlay still need destinationScreenId or destinationFrameId")},
      {"url", Prop::string("External URL for outcome=url")},
      {"role", Prop::string("Role for which the action applies")},
      {"condition", Prop::string("Condition under which the action is available")},
  };
  // Only screen actions take the three evidence fields. Coverage rows pass false, and because the
  // object is closed, a sourceNodeId in a requiredActions entry is refused.
  if (includeEvidence) {
    props.push_back({"sourceNodeId", Prop::string("Real CTA node in the screen FRAME")});
    props.push_back({"wireflowId", Prop::string("Flow/<name> FRAME holding the connection")});
    props.push_back({"connectionId", Prop::string("Rendered connection node")});
  }
  return closedObject(props);
}

OrderedJson expectedCoverageSchema() {
  // In a coverage row, id, name and at least one required action are mandatory. Everything else
  // narrows which screen can satisfy the row.
  return closedObject({
      {"id", Prop::string("Stable destination ID").required()},
      {"navigationId", Prop::string("Navigation ID for role/state variants; omit when equal to id")},
      {"name", Prop::string("Destination/screen name").required()},
      {"route", Prop::string("Exact app route")},
      {"destination", Prop::string("Destination key matching navigationInventory")},
      {"menu", Prop::string("Exact sidebar/menu key")},
      {"permissions", Prop::stringArray("Roles or permissions that reach this destination")},
      {"sourceRefs", Prop::stringArray("Traceability references into the sources")},
      {"requiredStates", Prop::stringArray("States this row must include")},
      {"breakpoints", Prop::array("Widths this row must cover", numberItems())},
      {"requiredActions",
       Prop::array("Every required action/CTA and outcome", designPlanActionSchema(false)).minItems(1).required()},
  });
}

OrderedJson designPlanChecksSchema() {
  // The per-category check object is closed, so status, evidence and notes are its only keys. All
  // three are optional.
  OrderedJson check = closedObject({
      {"status", Prop::string("pending, pass, or fail").enumOf({"pending", "pass", "fail"})},
      {"evidence", Prop::stringArray("Evidence for the status")},
      {"notes", Prop::string("Notes")},
  });
  std::vector<std::pair<std::string, Prop>> props;
  // Properties are generated from designAuditCategories(), and none of them is marked required, so
  // a checks object may list any subset of categories.
  for (const auto& category : validate::designAuditCategories())
    props.push_back({category, Prop::raw(check, "Validation check for " + category)});
  return closedObject(props);
}

OrderedJson designPlanScreenSchema(bool requireName) {
  // When requireName is false the Prop is passed through untouched. In update-time rows, id is
  // therefore the only required key.
  auto req = [requireName](Prop p) { return requireName ? p.required() : p; };
  // manualReview uses objectSchema instead of closedObject, so extra keys in it are not refused.
  OrderedJson manualReview = mcp::objectSchema({
      {"status", Prop::string("pending, pass, or fail").enumOf({"pending", "pass", "fail"})},
      {"notes", Prop::string("Review notes")},
  });
  // The screen row itself is not closed either. Unlike navigation items and coverage rows, it
  // accepts keys it does not declare.
  return mcp::objectSchema({
      {"id", Prop::string("Stable screen key").required()},
      {"navigationId", Prop::string("Navigation ID for role/state variants; omit when equal to id")},
      {"name", req(Prop::string("Screen name"))},
      {"route", Prop::string("App route")},
      {"destination", Prop::string("Destination key matching navigationInventory")},
      {"menu", Prop::string("Sidebar/menu key requiring this screen")},
      {"permissions", Prop::stringArray("Roles or permissions that see this screen")},
      {"sourceRefs", Prop::stringArray("Traceability references into the sources")},
      {"status", req(Prop::string("planned, built, wired, or verified").enumOf(validate::designPlanCoverageStatuses()))},
      {"frameId", Prop::string("Completed high-fidelity screen FRAME")},
      {"wireflowIds", Prop::stringArray("Flow/<name> FRAME IDs that show this screen")},
      {"requiredStates", Prop::stringArray("States implemented, e.g. hover, disabled, loading, empty, error")},
      {"actions", req(Prop::array("Complete action/CTA inventory; sourceNodeId is added once built",
                                  designPlanActionSchema(true))
                          .minItems(1))},
      {"stateFrames", req(Prop::objectOf("State name to completed FRAME ID", mcp::itemString()))},
      {"interactionEvidence", Prop::stringArray("Evidence that the interactions work")},
      {"breakpoints", Prop::array("Responsive widths implemented", numberItems())},
      {"responsiveFrames", Prop::objectOf("Breakpoint width to FRAME ID, e.g. {\"1440\":\"1:2\"}", mcp::itemString())},
      {"assetNodeIds", Prop::stringArray("Asset node IDs used by this screen")},
      {"screenshotEvidence", Prop::stringArray("Screenshot evidence of the built screen")},
      {"manualReview", Prop::raw(manualReview, "Manual review status and notes")},
      {"checks", Prop::raw(designPlanChecksSchema(), "Validation checks keyed by audit category")},
      {"auditSpec",
       Prop::object("Optional deterministic checks: equalWidthGroups; alignmentGroups; spacingGroups ({nodeIds, axis "
                    "x|y, expected?, tolerance?}); typographyGroups; baselineGroups; underlineGroups; "
                    "colorTokenGroups; requiredInteractions ({nodeId, trigger, action, destinationId}); "
                    "tapTargetNodeIds; assetNodeIds.")},
  });
}

mcp::Props createDesignPlanParams() {
  // name must be a non-empty string. The other four keys reuse the closed fragments above, and x
  // and y are optional placement numbers.
  return {
      {"name", Prop::string("Plan/product name").set("minLength", 1).required()},
      {"sources", Prop::raw(designPlanSourcesSchema(), "Repository, existing-Figma and requirements evidence").required()},
      {"navigationInventory",
       Prop::array("Every sidebar/menu/navigation destination; each ID needs an expectedCoverage/screens row pair.",
                   navigationInventorySchema())
           .minItems(1)
           .required()},
      {"expectedCoverage",
       Prop::array("Every discovered route/menu/permission/state/breakpoint destination, whether or not a screen "
                   "exists yet. Finalization needs a matching screen with the exact permissions and all "
                   "states/breakpoints.",
                   expectedCoverageSchema())
           .minItems(1)
           .required()},
      {"screens", Prop::array("Screen inventory covering every sidebar/menu destination", designPlanScreenSchema(true))
                      .minItems(1)
                      .required()},
      {"x", Prop::number("Section X on Screens page")},
      {"y", Prop::number("Section Y on Screens page")},
  };
}

mcp::Props updateDesignPlanParams() {
  // Only planId is required. The arrays here use generic itemObject elements, so the element
  // shapes, and the append-only retention the descriptions ask for, are not expressed by this
  // schema.
  return {
      {"planId", Prop::string("Design plan ID returned by create_design_plan").required()},
      {"name", Prop::string("Optional new plan name")},
      {"sources", Prop::object("Replacement/updated triangulated source arrays; same shape as create_design_plan.sources")},
      {"navigationInventory",
       Prop::array("Append-only full navigation inventory, same shape as create_design_plan.navigationInventory; "
                   "retain all existing IDs and add discoveries",
                   mcp::itemObject())
           .minItems(1)},
      {"expectedCoverage",
       Prop::array("Append-only full discovered-destination ledger, same shape as create_design_plan.expectedCoverage; "
                   "retain all existing IDs and add discoveries",
                   mcp::itemObject())
           .minItems(1)},
      {"screens", Prop::array("Screen patches with the same fields as create_design_plan.screens. id is required; "
                              "every other field is optional and merged into the existing row.",
                              mcp::itemObject())},
  };
}

mcp::Props getDesignPlanParams() {
  // planId is optional here, and screenIds and summary only narrow what is returned.
  return {
      {"planId", Prop::string(kPlanIdOptional)},
      {"screenIds", Prop::stringArray("Return only these screen rows and the expectedCoverage rows they satisfy")},
      {"summary", Prop::boolean("Return the coverage tally, the finalization blocker count, and one compact row per "
                                "screen instead of the full plan")},
  };
}

mcp::Props planIdOnlyParams() { return {{"planId", Prop::string(kPlanIdOptional)}}; }

mcp::Props approveDesignWaiverParams() {
  // The category enum is the same list that builds the checks object, so a waiver can name only an
  // existing audit category. approvedByUser is typed only as a required boolean.
  return {
      {"planId", Prop::string("Design plan ID").required()},
      {"screenId", Prop::string("Stable coverage screen ID").required()},
      {"category", Prop::string("One validation category").enumOf(validate::designAuditCategories()).required()},
      {"reason", Prop::string("Documented user-approved exception and rationale").set("minLength", 1).required()},
      {"approvedByUser",
       Prop::boolean("Must be true only after the user explicitly approves this exact waiver").required()},
  };
}

}  // namespace vd::workflow
