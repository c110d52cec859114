// Design-plan validation: one valid plan (and one valid update patch), and per
// case a small JSON Patch mutation of it with the message it must produce.
#include <gtest/gtest.h>

#include "validate/design_plan_ids.hpp"
#include "validate/design_plan_validation.hpp"
#include "validate/workflow_validators.hpp"

namespace vd::validate {
namespace {

// Fixtures are parsed here without any check; the AreValid test is what shows they were read and
// accepted.
Json parseJson(const char* text) { return Json::parse(text); }

// Two destinations: "orders" (route, menu, permissions, a required state and
// breakpoint, an action leading to settings) and "settings" (a destination
// key). Screens match their coverage rows exactly.
Json validPlan() {
  // The plan leans on normalization to pass: the orders screen lists permissions ["Admin",
  // "admin"] against ["admin"] and state "empty" against "Empty", and it declares no breakpoints,
  // so the coverage's 1440 must be met by the default list. Every screen carries stateFrames even
  // when it is empty, because create requires the key.
  return parseJson(R"({
    "name": "Shop",
    "sources": {"repository": ["src/routes.ts"], "existingFigma": ["file 1"],
                "requirements": [{"doc": "PRD"}]},
    "navigationInventory": [
      {"id": "orders", "label": "Orders", "route": "/orders", "menu": "sidebar.orders",
       "permissions": ["admin"]},
      {"id": "settings", "label": "Settings", "destination": "settings"}
    ],
    "expectedCoverage": [
      {"id": "orders", "name": "Orders", "route": "/orders", "menu": "sidebar.orders",
       "permissions": ["admin"], "requiredStates": ["Empty"], "breakpoints": [1440],
       "requiredActions": [
         {"id": "open-settings", "label": "Settings", "outcome": "screen",
          "destinationScreenId": "settings", "trigger": "ON_CLICK"},
         {"id": "logout", "label": "Log out", "outcome": "terminal"}]},
      {"id": "settings", "name": "Settings", "destination": "settings",
       "requiredActions": [{"id": "back", "label": "Back", "outcome": "back"}]}
    ],
    "screens": [
      {"id": "orders", "name": "Orders", "route": "/orders", "menu": "sidebar.orders",
       "permissions": ["Admin", "admin"], "requiredStates": ["empty"], "status": "planned",
       "actions": [
         {"id": "open-settings", "label": "Settings", "outcome": "screen",
          "destinationScreenId": "settings", "trigger": "ON_CLICK"},
         {"id": "logout", "label": "Log out", "outcome": "terminal"}],
       "stateFrames": {}},
      {"id": "settings", "name": "Settings", "destination": "settings", "status": "planned",
       "actions": [{"id": "back", "label": "Back", "outcome": "back"}], "stateFrames": {}}
    ]
  })");
}

// A patch that moves the orders screen to wired with all the evidence that
// takes.
Json validWiredPatch() {
  // Wired status asks for frameId, wireflowIds and, on each non-terminal action, a sourceNodeId
  // and a wireflowId drawn from wireflowIds; the terminal logout action needs none of them.
  // stateFrames is keyed by the required state exactly as the screen spells it.
  return parseJson(R"({
    "planId": "10:1",
    "screens": [
      {"id": "orders", "status": "wired", "frameId": "20:1", "wireflowIds": ["30:1"],
       "requiredStates": ["empty"], "stateFrames": {"empty": "20:2"},
       "actions": [
         {"id": "open-settings", "label": "Settings", "outcome": "screen",
          "destinationScreenId": "settings", "sourceNodeId": "20:5", "wireflowId": "30:1",
          "connectionId": "30:9"},
         {"id": "logout", "label": "Log out", "outcome": "terminal"}]}
    ]
  })");
}

// One parameterized case; its name becomes the test name through PrintTo.
struct PatchCase {
  const char* name;
  // Operations are applied in order, so a later one can rely on a key added by an earlier one.
  const char* patch;  // JSON Patch applied to the fixture
  // Each case names one full message, so a patch that breaks two rules also tests which rule is
  // checked first.
  const char* want;   // "" when the call must pass
};

// googletest calls this to print the parameter, so failures show the case name instead of the raw
// struct bytes.
void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }

// base is only read; the patched copy is what gets validated, and each test builds a fresh fixture
// anyway.
std::string runPatched(const std::string& tool, const Json& base, const PatchCase& c) {
  Json params = base.patch(Json::parse(c.patch));
  return validateDesignPlanRPC(tool, params);
}

// Both fixtures must pass untouched, so every expected message in the suites below comes from its
// case's patch alone.
TEST(DesignPlanFixtures, AreValid) {
  EXPECT_EQ(validateDesignPlanRPC("create_design_plan", validPlan()), "");
  EXPECT_EQ(validateDesignPlanRPC("update_design_plan", validWiredPatch()), "");
}

// Runs every PatchCase against the create_design_plan tool over validPlan().
class CreateDesignPlan : public testing::TestWithParam<PatchCase> {};

TEST_P(CreateDesignPlan, ReportsTheFirstFailure) {
  // An empty want means the patched plan must be accepted, e.g. when a patch only exercises
  // normalization.
  EXPECT_EQ(runPatched("create_design_plan", validPlan(), GetParam()), GetParam().want);
}

// Shape checks, roughly in the order the validator meets them: name, waivers, sources, the
// navigation ledger, the coverage ledger, then screens. Blank means blank after Unicode trimming,
// so a no-break space plus an ideographic space is still no name. Ids are trimmed before
// duplicates are sought, and indexes in messages count from zero, so appending a permission to a
// one-element list reports permissions[1]. A waiver key anywhere in the plan is refused even when
// its value is null. On create, a valid status other than planned is rejected as a new screen.
INSTANTIATE_TEST_SUITE_P(
    Structure, CreateDesignPlan,
    testing::Values(
        PatchCase{"blank_name", R"([{"op":"replace","path":"/name","value":"  "}])", "name is required"},
        PatchCase{"unicode_blank_name", R"([{"op":"replace","path":"/name","value":"\u00a0\u3000"}])",
                  "name is required"},
        PatchCase{"waived_check",
                  R"([{"op":"add","path":"/screens/0/checks","value":{"layout":{"status":"waived"}}}])",
                  "waived checks may only be created with approve_design_waiver"},
        PatchCase{"nested_waiver_key",
                  R"([{"op":"add","path":"/sources/requirements/0/waiver","value":null}])",
                  "waived checks may only be created with approve_design_waiver"},
        PatchCase{"sources_missing", R"([{"op":"remove","path":"/sources"}])", "sources must be an object"},
        PatchCase{"sources_array", R"([{"op":"replace","path":"/sources","value":[]}])",
                  "sources must be an object"},
        PatchCase{"sources_field_missing", R"([{"op":"remove","path":"/sources/existingFigma"}])",
                  "sources.existingFigma is required for triangulation"},
        PatchCase{"sources_field_empty", R"([{"op":"replace","path":"/sources/requirements","value":[]}])",
                  "sources.requirements must be a non-empty array"},
        PatchCase{"navigation_empty", R"([{"op":"replace","path":"/navigationInventory","value":[]}])",
                  "navigationInventory must be a non-empty sidebar/menu/navigation ledger"},
        PatchCase{"navigation_not_object", R"([{"op":"replace","path":"/navigationInventory/1","value":"x"}])",
                  "navigationInventory[1] must be an object"},
        PatchCase{"navigation_label", R"([{"op":"remove","path":"/navigationInventory/1/label"}])",
                  "navigationInventory[1].label is required"},
        PatchCase{"navigation_duplicate_trimmed",
                  R"([{"op":"replace","path":"/navigationInventory/1/id","value":" orders "}])",
                  "navigationInventory contains duplicate id: orders"},
        PatchCase{"navigation_untraceable", R"([{"op":"remove","path":"/navigationInventory/1/destination"}])",
                  "navigationInventory[1] requires route, destination, or menu"},
        PatchCase{"navigation_permission_blank",
                  R"([{"op":"add","path":"/navigationInventory/0/permissions/-","value":" "}])",
                  "navigationInventory[0].permissions[1] must be a non-empty string"},
        PatchCase{"coverage_missing", R"([{"op":"remove","path":"/expectedCoverage"}])",
                  "expectedCoverage must be a non-empty discovered route/menu/screen ledger"},
        PatchCase{"coverage_name", R"([{"op":"replace","path":"/expectedCoverage/1/name","value":""}])",
                  "expectedCoverage[1].name is required"},
        PatchCase{"coverage_duplicate",
                  R"([{"op":"replace","path":"/expectedCoverage/1/id","value":"orders"}])",
                  "expectedCoverage contains duplicate id: orders"},
        PatchCase{"coverage_navigation_blank",
                  R"([{"op":"add","path":"/expectedCoverage/1/navigationId","value":""}])",
                  "expectedCoverage[1].navigationId must be a non-empty string"},
        PatchCase{"coverage_states_not_array",
                  R"([{"op":"replace","path":"/expectedCoverage/0/requiredStates","value":"Empty"}])",
                  "expectedCoverage[0].requiredStates must be an array"},
        PatchCase{"coverage_untraceable", R"([{"op":"remove","path":"/expectedCoverage/1/destination"}])",
                  "expectedCoverage[1] requires route, destination, menu, or sourceRefs traceability"},
        PatchCase{"coverage_actions_missing", R"([{"op":"remove","path":"/expectedCoverage/1/requiredActions"}])",
                  "expectedCoverage[1].requiredActions is required"},
        PatchCase{"coverage_actions_empty",
                  R"([{"op":"replace","path":"/expectedCoverage/1/requiredActions","value":[]}])",
                  "expectedCoverage[1].requiredActions must contain at least one explicit action or terminal outcome"},
        PatchCase{"coverage_evidence_refused",
                  R"([{"op":"add","path":"/expectedCoverage/1/requiredActions/0/sourceNodeId","value":"1:2"}])",
                  "expectedCoverage[1].requiredActions[0].sourceNodeId is only valid on screens.actions"},
        PatchCase{"coverage_breakpoint_zero",
                  R"([{"op":"replace","path":"/expectedCoverage/0/breakpoints","value":[0]}])",
                  "expectedCoverage[0].breakpoints must contain only positive numeric widths"},
        PatchCase{"screens_empty", R"([{"op":"replace","path":"/screens","value":[]}])",
                  "screens must be a non-empty array"},
        PatchCase{"screen_duplicate", R"([{"op":"replace","path":"/screens/1/id","value":"orders"}])",
                  "screens contains duplicate id: orders"},
        PatchCase{"screen_name", R"([{"op":"remove","path":"/screens/1/name"}])", "screens[1].name is required"},
        PatchCase{"screen_destination_blank", R"([{"op":"replace","path":"/screens/1/destination","value":" "}])",
                  "screens[1].destination must be a non-empty string"},
        PatchCase{"screen_evidence_blank", R"([{"op":"add","path":"/screens/0/screenshotEvidence","value":[""]}])",
                  "screens[0].screenshotEvidence[0] must be a non-empty string"},
        PatchCase{"screen_wireflow_hyphen", R"([{"op":"add","path":"/screens/0/wireflowIds","value":["3-4"]}])",
                  "screens[0].wireflowIds[0] must use colon format"},
        PatchCase{"screen_breakpoints_string", R"([{"op":"add","path":"/screens/0/breakpoints","value":"1440"}])",
                  "screens[0].breakpoints must be an array"},
        PatchCase{"screen_actions_missing", R"([{"op":"remove","path":"/screens/1/actions"}])",
                  "screens[1].actions is required"},
        PatchCase{"screen_state_frames_missing", R"([{"op":"remove","path":"/screens/1/stateFrames"}])",
                  "screens[1].stateFrames is required"},
        PatchCase{"screen_state_frame_number",
                  R"([{"op":"add","path":"/screens/1/stateFrames/hover","value":12}])",
                  "screens[1].stateFrames must map non-empty keys to FRAME IDs in colon format"},
        PatchCase{"screen_responsive_blank_key",
                  R"([{"op":"add","path":"/screens/1/responsiveFrames","value":{" ":"1:2"}}])",
                  "screens[1].responsiveFrames must map non-empty keys to FRAME IDs in colon format"},
        PatchCase{"screen_status_missing", R"([{"op":"remove","path":"/screens/0/status"}])",
                  "screens[0].status is required and must start as planned"},
        PatchCase{"screen_status_unknown", R"([{"op":"replace","path":"/screens/0/status","value":"done"}])",
                  "screens[0].status must be planned, built, wired, or verified"},
        PatchCase{"screen_new_built", R"([{"op":"replace","path":"/screens/0/status","value":"built"}])",
                  "screens[0] is new and must start with status=planned"},
        PatchCase{"screen_frame_hyphen", R"([{"op":"add","path":"/screens/1/frameId","value":"1-2x"}])",
                  "screens[1].frameId must use colon format"},
        PatchCase{"screen_checks_array", R"([{"op":"add","path":"/screens/1/checks","value":[]}])",
                  "screens[1].checks must be an object keyed by audit category"},
        PatchCase{"screen_checks_unknown", R"([{"op":"add","path":"/screens/1/checks","value":{"motion":{}}}])",
                  "screens[1].checks has unknown category: motion"},
        PatchCase{"screen_check_status", R"([{"op":"add","path":"/screens/1/checks","value":{"colors":{"status":"ok"}}}])",
                  "screens[1].checks.colors.status must be pending, pass, fail, or waived"}));

// Per-action checks on screens.actions: ids are compared after trimming, outcome must be one of
// the lower-case words exactly (so "Back" fails), and each outcome brings its own required fields,
// e.g. url needs url and screen needs one of three destinations. Node-ID fields such as
// destinationFrameId and connectionId must be in colon form.
INSTANTIATE_TEST_SUITE_P(
    Actions, CreateDesignPlan,
    testing::Values(
        PatchCase{"not_object", R"([{"op":"replace","path":"/screens/1/actions/0","value":3}])",
                  "screens[1].actions[0] must be an object"},
        PatchCase{"id_blank", R"([{"op":"replace","path":"/screens/1/actions/0/id","value":" "}])",
                  "screens[1].actions[0].id is required"},
        PatchCase{"duplicate_trimmed",
                  R"([{"op":"replace","path":"/screens/0/actions/1/id","value":"open-settings "}])",
                  "screens[0].actions contains duplicate action id: open-settings"},
        PatchCase{"label", R"([{"op":"remove","path":"/screens/1/actions/0/label"}])",
                  "screens[1].actions[0].label is required"},
        PatchCase{"outcome", R"([{"op":"replace","path":"/screens/1/actions/0/outcome","value":"Back"}])",
                  "screens[1].actions[0].outcome must be screen, state, overlay, url, back, close, or terminal"},
        PatchCase{"url_needs_url", R"([{"op":"replace","path":"/screens/1/actions/0/outcome","value":"url"}])",
                  "screens[1].actions[0] outcome=url requires url"},
        PatchCase{"overlay_needs_destination",
                  R"([{"op":"replace","path":"/screens/1/actions/0/outcome","value":"overlay"}])",
                  "screens[1].actions[0] outcome=overlay requires destinationScreenId or destinationFrameId"},
        PatchCase{"screen_needs_destination",
                  R"([{"op":"replace","path":"/screens/1/actions/0/outcome","value":"screen"}])",
                  "screens[1].actions[0] outcome=screen requires destinationScreenId, destinationFrameId, or destinationRoute"},
        PatchCase{"destination_frame_format",
                  R"([{"op":"add","path":"/screens/1/actions/0/destinationFrameId","value":"frame"}])",
                  "screens[1].actions[0].destinationFrameId must use colon format"},
        PatchCase{"blank_trigger", R"([{"op":"add","path":"/screens/1/actions/0/trigger","value":""}])",
                  "screens[1].actions[0].trigger must be a non-empty string when provided"},
        PatchCase{"evidence_format", R"([{"op":"add","path":"/screens/1/actions/0/connectionId","value":"c1"}])",
                  "screens[1].actions[0].connectionId must use colon format"}));

// Cross-checks between navigationInventory, expectedCoverage and screens, matched by id. States
// are compared after Unicode case folding and trimming of any white space, but accents are not
// stripped, so "uberfallig" does not satisfy "Überfällig", and the message prints the folded form.
// A screen without breakpoints is held to a default list that contains 1440 but not 1280.5; a
// screen's own list replaces that default entirely, which is why [390] loses 1440. Actions must
// match field for field, except that a destinationFrameId on the screen side alone is allowed.
INSTANTIATE_TEST_SUITE_P(
    Alignment, CreateDesignPlan,
    testing::Values(
        PatchCase{"permissions_normalized_equal", R"([])", ""},
        PatchCase{"state_case_insensitive",
                  R"([{"op":"replace","path":"/screens/0/requiredStates","value":[" EMPTY"]}])", ""},
        PatchCase{"state_unicode_case_and_space",
                  R"([{"op":"replace","path":"/expectedCoverage/0/requiredStates","value":["Überfällig"]},
                      {"op":"replace","path":"/screens/0/requiredStates","value":["\u00a0überfällig\u3000"]}])",
                  ""},
        PatchCase{"state_unicode_differs",
                  R"([{"op":"replace","path":"/expectedCoverage/0/requiredStates","value":["Überfällig"]},
                      {"op":"replace","path":"/screens/0/requiredStates","value":["uberfallig"]}])",
                  "expectedCoverage id orders required state überfällig is missing from screens.requiredStates"},
        PatchCase{"permissions_unicode_case",
                  R"([{"op":"replace","path":"/navigationInventory/0/permissions","value":["Éditeur", "РЕДАКТОР"]},
                      {"op":"replace","path":"/expectedCoverage/0/permissions","value":["éditeur", "редактор"]},
                      {"op":"replace","path":"/screens/0/permissions","value":["ÉDITEUR", "Редактор"]}])",
                  ""},
        PatchCase{"coverage_without_screen",
                  R"([{"op":"replace","path":"/screens/1/id","value":"prefs"}])",
                  "expectedCoverage id settings must have a matching screens row"},
        PatchCase{"navigation_id_differs",
                  R"([{"op":"add","path":"/screens/1/navigationId","value":"settings"}])",
                  "expectedCoverage id settings navigationId must match screens"},
        PatchCase{"unknown_navigation_id",
                  R"([{"op":"add","path":"/screens/1/navigationId","value":"prefs"},
                      {"op":"add","path":"/expectedCoverage/1/navigationId","value":"prefs"}])",
                  "expectedCoverage id settings references unknown navigationId prefs"},
        PatchCase{"navigation_route_vs_coverage",
                  R"([{"op":"replace","path":"/expectedCoverage/0/route","value":"/order"}])",
                  "navigationInventory id orders route must match expectedCoverage row orders"},
        PatchCase{"navigation_menu_vs_screen",
                  R"([{"op":"replace","path":"/screens/0/menu","value":"top.orders"}])",
                  "navigationInventory id orders menu must match screens row orders"},
        PatchCase{"navigation_destination_vs_screen",
                  R"([{"op":"replace","path":"/screens/1/destination","value":"prefs"}])",
                  "navigationInventory id settings destination must match screens row settings"},
        PatchCase{"navigation_permissions_vs_coverage",
                  R"([{"op":"replace","path":"/expectedCoverage/0/permissions","value":["owner"]}])",
                  "navigationInventory id orders permissions must match expectedCoverage row orders"},
        PatchCase{"coverage_permissions_vs_screen",
                  R"([{"op":"add","path":"/screens/1/permissions","value":["admin"]}])",
                  "expectedCoverage id settings permissions must match screens"},
        PatchCase{"coverage_route_vs_screen",
                  R"([{"op":"add","path":"/expectedCoverage/1/route","value":"/settings"}])",
                  "expectedCoverage id settings route must match screens"},
        PatchCase{"state_missing",
                  R"([{"op":"replace","path":"/screens/0/requiredStates","value":["loading"]}])",
                  "expectedCoverage id orders required state empty is missing from screens.requiredStates"},
        PatchCase{"breakpoint_not_default",
                  R"([{"op":"replace","path":"/expectedCoverage/0/breakpoints","value":[1280.5]}])",
                  "expectedCoverage id orders breakpoint 1280.5 is missing from screens.breakpoints"},
        PatchCase{"breakpoint_declared_by_screen",
                  R"([{"op":"replace","path":"/expectedCoverage/0/breakpoints","value":[1280]},
                      {"op":"add","path":"/screens/0/breakpoints","value":[1280]}])",
                  ""},
        PatchCase{"breakpoint_screen_list_replaces_defaults",
                  R"([{"op":"add","path":"/screens/0/breakpoints","value":[390]}])",
                  "expectedCoverage id orders breakpoint 1440 is missing from screens.breakpoints"},
        PatchCase{"required_action_missing",
                  R"([{"op":"remove","path":"/screens/0/actions/1"}])",
                  "expectedCoverage id orders required action logout is missing from screens.actions"},
        PatchCase{"action_contract_differs",
                  R"([{"op":"replace","path":"/screens/0/actions/1/label","value":"Sign out"}])",
                  "expectedCoverage id orders action logout must exactly match screens.actions"},
        PatchCase{"action_frame_only_on_screen",
                  R"([{"op":"add","path":"/screens/1/actions/0/destinationFrameId","value":"5:6"}])", ""},
        PatchCase{"action_frame_required_by_coverage",
                  R"([{"op":"add","path":"/expectedCoverage/1/requiredActions/0/destinationFrameId","value":"5:6"}])",
                  "expectedCoverage id settings action back must exactly match screens.actions"},
        PatchCase{"extra_screen_action",
                  R"([{"op":"add","path":"/screens/1/actions/-","value":{"id":"help","label":"Help","outcome":"close"}}])",
                  "screens id settings action help is missing from expectedCoverage.requiredActions"},
        PatchCase{"screen_without_coverage",
                  R"([{"op":"add","path":"/screens/-","value":{"id":"help","name":"Help","status":"planned",
                      "actions":[{"id":"x","label":"X","outcome":"close"}],"stateFrames":{}}}])",
                  "screens id help must have a matching expectedCoverage row"},
        PatchCase{"uncovered_destination",
                  R"([{"op":"replace","path":"/expectedCoverage/0/requiredActions/0/destinationScreenId","value":"help"},
                      {"op":"replace","path":"/screens/0/actions/0/destinationScreenId","value":"help"}])",
                  "expectedCoverage id orders action open-settings references uncovered destinationScreenId help"},
        PatchCase{"navigation_unreferenced",
                  R"([{"op":"add","path":"/navigationInventory/-","value":{"id":"help","label":"Help","menu":"help"}}])",
                  "navigationInventory id help must be referenced by at least one expectedCoverage and screens row"}));

// Runs the same PatchCase table against update_design_plan over validWiredPatch().
class UpdateDesignPlan : public testing::TestWithParam<PatchCase> {};

TEST_P(UpdateDesignPlan, ChecksThePatchOnItsOwn) {
  // The patch is judged without the plan it would update, so no alignment against coverage or
  // navigation happens here, and a new screen may arrive as planned.
  EXPECT_EQ(runPatched("update_design_plan", validWiredPatch(), GetParam()), GetParam().want);
}

// Update gates. planId is not trimmed before the colon-format check, so " 10:1" fails and the
// message echoes the raw value. Null inventories count as absent and a partial sources object is
// fine, but coverage rows that are given are checked like on create. removeScreenIds is refused
// whenever the key holds anything but an empty array, null included. Evidence grows with status:
// built needs frameId and actions, wired adds wireflowIds and per-action sourceNodeId (terminal
// actions excepted), verified adds connectionId. A row without status needs only its id.
INSTANTIATE_TEST_SUITE_P(
    Gates, UpdateDesignPlan,
    testing::Values(
        PatchCase{"plan_required", R"([{"op":"remove","path":"/planId"}])", "planId is required"},
        PatchCase{"plan_hyphen", R"([{"op":"replace","path":"/planId","value":"10-1"}])",
                  "planId must be the Section node ID in colon format, got: 10-1"},
        PatchCase{"plan_untrimmed", R"([{"op":"replace","path":"/planId","value":" 10:1"}])",
                  "planId must be the Section node ID in colon format, got:  10:1"},
        PatchCase{"waiver", R"([{"op":"add","path":"/screens/0/checks","value":{"colors":{"status":"waived"}}}])",
                  "normal plan updates cannot set waived checks; use approve_design_waiver after explicit user approval"},
        PatchCase{"null_inventories_pass",
                  R"([{"op":"add","path":"/sources","value":null},{"op":"add","path":"/expectedCoverage","value":null}])", ""},
        PatchCase{"sources_partial", R"([{"op":"add","path":"/sources","value":{"repository":["a"]}}])", ""},
        PatchCase{"coverage_checked",
                  R"([{"op":"add","path":"/expectedCoverage","value":[{"id":"x"}]}])",
                  "expectedCoverage[0].name is required"},
        PatchCase{"remove_empty_passes", R"([{"op":"add","path":"/removeScreenIds","value":[]}])", ""},
        PatchCase{"remove_refused", R"([{"op":"add","path":"/removeScreenIds","value":["orders"]}])",
                  "design-plan coverage is append-only; removeScreenIds is not allowed"},
        PatchCase{"remove_null_refused", R"([{"op":"add","path":"/removeScreenIds","value":null}])",
                  "design-plan coverage is append-only; removeScreenIds is not allowed"},
        PatchCase{"patch_needs_only_id",
                  R"([{"op":"replace","path":"/screens/0","value":{"id":"orders","name":"Orders list"}}])", ""},
        PatchCase{"built_without_frame", R"([{"op":"remove","path":"/screens/0/frameId"}])",
                  "screens[0] cannot be wired without a high-fidelity frameId"},
        PatchCase{"built_without_actions", R"([{"op":"remove","path":"/screens/0/actions"},
                                               {"op":"replace","path":"/screens/0/status","value":"built"}])",
                  "screens[0] cannot be built without its complete actions inventory"},
        PatchCase{"built_needs_source_node", R"([{"op":"remove","path":"/screens/0/actions/0/sourceNodeId"}])",
                  "screens[0].actions[0].sourceNodeId is required once the screen is wired"},
        PatchCase{"back_needs_source_node",
                  R"([{"op":"replace","path":"/screens/0/actions/1/outcome","value":"back"}])",
                  "screens[0].actions[1].sourceNodeId is required once the screen is wired"},
        PatchCase{"state_frame_missing", R"([{"op":"replace","path":"/screens/0/stateFrames","value":{"Empty":"20:2"}}])",
                  "screens[0].stateFrames is missing required state empty"},
        PatchCase{"state_frames_absent", R"([{"op":"remove","path":"/screens/0/stateFrames"}])",
                  "screens[0].stateFrames is missing required state empty"},
        PatchCase{"wired_without_wireflows", R"([{"op":"remove","path":"/screens/0/wireflowIds"}])",
                  "screens[0] cannot be wired without wireflowIds evidence"},
        PatchCase{"built_needs_no_wireflows", R"([{"op":"remove","path":"/screens/0/wireflowIds"},
                                                  {"op":"replace","path":"/screens/0/status","value":"built"}])", ""},
        PatchCase{"wireflow_not_listed", R"([{"op":"replace","path":"/screens/0/actions/0/wireflowId","value":"30:2"}])",
                  "screens[0].actions[0].wireflowId must reference one of the screen wireflowIds once the screen is wired"},
        PatchCase{"verified_needs_connection",
                  R"([{"op":"remove","path":"/screens/0/actions/0/connectionId"},
                      {"op":"replace","path":"/screens/0/status","value":"verified"}])",
                  "screens[0].actions[0].connectionId is required once the screen is verified"},
        PatchCase{"new_status_planned_ok_on_update",
                  R"([{"op":"replace","path":"/screens/0","value":{"id":"new","status":"planned"}}])", ""}));

// Unlike PatchCase, the tool varies per case and the params are whole JSON text, not a patch.
struct ParamsCase {
  const char* name;
  const char* tool;
  const char* params;
  const char* want;
};

// Prints only the case name when googletest reports a failing parameter.
void PrintTo(const ParamsCase& c, std::ostream* os) { *os << c.name; }

class OtherPlanTools : public testing::TestWithParam<ParamsCase> {};

TEST_P(OtherPlanTools, Validate) {
  const auto& c = GetParam();
  // No fixture is involved; the parameters are parsed and validated as written.
  EXPECT_EQ(validateDesignPlanRPC(c.tool, Json::parse(c.params)), c.want);
}

// Checks the remaining plan tools. For get_design_plan every field is optional, but a given
// summary must be a real boolean and a given planId in colon form; run_design_audit treats a blank
// planId as absent. approve_design_waiver checks planId, screenId, category, reason and
// approvedByUser in that order, category is case-sensitive, and approvedByUser must be the boolean
// true, not the string "true". A tool outside this family passes whatever it gets, and non-object
// params behave as if every field were missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtherPlanTools,
    testing::Values(
        ParamsCase{"get_without_plan", "get_design_plan", "{}", ""},
        ParamsCase{"get_summary_string", "get_design_plan", R"({"summary":"true"})", "summary must be a boolean"},
        ParamsCase{"get_summary_null", "get_design_plan", R"({"summary":null})", ""},
        ParamsCase{"get_screen_ids_blank", "get_design_plan", R"({"screenIds":["a",""]})",
                   "screenIds[1] must be a non-empty string"},
        ParamsCase{"get_screen_ids_object", "get_design_plan", R"({"screenIds":{}})", "screenIds must be an array"},
        ParamsCase{"get_bad_plan", "get_design_plan", R"({"planId":"plan"})",
                   "planId must be the Section node ID in colon format, got: plan"},
        ParamsCase{"audit_blank_plan_is_optional", "run_design_audit", R"({"planId":"  "})", ""},
        ParamsCase{"finalize_bad_plan", "finalize_design_plan", R"({"planId":"1:"})",
                   "planId must be the Section node ID in colon format, got: 1:"},
        ParamsCase{"waiver_ok", "approve_design_waiver",
                   R"({"planId":"1:2","screenId":"s","category":"colors","reason":"brand","approvedByUser":true})", ""},
        ParamsCase{"waiver_plan_required", "approve_design_waiver", R"({})", "planId is required"},
        ParamsCase{"waiver_screen", "approve_design_waiver", R"({"planId":"1:2"})", "screenId is required"},
        ParamsCase{"waiver_category", "approve_design_waiver", R"({"planId":"1:2","screenId":"s","category":"Colors"})",
                   "category must be layout, typography, colors, states-interactions, responsive, assets, or accessibility"},
        ParamsCase{"waiver_reason", "approve_design_waiver",
                   R"({"planId":"1:2","screenId":"s","category":"assets","reason":" "})", "reason is required"},
        ParamsCase{"waiver_not_approved", "approve_design_waiver",
                   R"({"planId":"1:2","screenId":"s","category":"assets","reason":"r","approvedByUser":false})",
                   "approvedByUser must be true and may only be asserted after explicit user approval"},
        ParamsCase{"waiver_approved_string", "approve_design_waiver",
                   R"({"planId":"1:2","screenId":"s","category":"assets","reason":"r","approvedByUser":"true"})",
                   "approvedByUser must be true and may only be asserted after explicit user approval"},
        ParamsCase{"other_tool", "get_pages", R"({"planId":"bad"})", ""},
        ParamsCase{"params_not_object", "update_design_plan", "null", "planId is required"}));

TEST(DesignPlanPredicates, NormalizedStrings) {
  Json v = Json::parse(R"([" Admin", "admin", "", 3, "Editor "])");
  // Blank and non-string entries are dropped, strings are trimmed and lower-cased, and duplicates
  // collapse: " Admin" and "admin" give one "admin".
  EXPECT_EQ(normalizedStrings(&v), (std::vector<std::string>{"admin", "editor"}));
  Json a = Json::parse(R"(["admin"])"), b = Json::parse(R"(["Admin", "admin"])"),
       c = Json::parse(R"(["admin", "editor"])");
  // Comparison is on the normalized values, so a list repeating a permission in another case still
  // equals the single entry.
  EXPECT_TRUE(sameNormalizedStrings(&a, &b));
  EXPECT_FALSE(sameNormalizedStrings(&a, &c));
  // Two absent lists count as the same.
  EXPECT_TRUE(sameNormalizedStrings(nullptr, nullptr));
}

// Builds 100000 nested arrays around one waived status, a depth at which a search recursing once
// per level could exhaust the stack; the waiver at the bottom must still be found.
TEST(DesignPlanPredicates, WaiverSearchHandlesDeepNesting) {
  Json deep = Json::object({{"status", "waived"}});
  // Each pass moves the current value into a new one-element array, so deep ends up as the
  // outermost wrapper.
  for (int i = 0; i < 100000; ++i) deep = Json::array({std::move(deep)});
  EXPECT_TRUE(designValueContainsWaiver(deep));
  // Only a status of "waived" counts; the same word in another field such as notes does not.
  EXPECT_FALSE(designValueContainsWaiver(Json::parse(R"({"status":"pass","notes":"waived"})")));
}

// normalizeDesignPlanIDs rewrites the hyphen form "a-b" to "a:b" in place, but only in node-ID
// fields.
TEST(NormalizeDesignPlanIDs, RewritesEveryNodeIDField) {
  // Covers every rewritten field next to values that must stay as they are: navigation and action
  // ids, labels, and non-string entries such as 7 and 9.
  Json params = Json::parse(R"({
    "planId": "5-6",
    "navigationInventory": [{"id": "1-2"}],
    "screens": [{"frameId": "1-2", "wireflowIds": ["3-4", 7], "assetNodeIds": ["I5-6"],
                 "stateFrames": {"hover": "12-34"}, "responsiveFrames": {"1440": 9, "390": "8-9"},
                 "actions": [{"id": "1-2", "destinationFrameId": "1-3", "sourceNodeId": "1-4",
                              "wireflowId": "1-5", "connectionId": "1-6"}]}],
    "expectedCoverage": [{"requiredActions": [{"destinationFrameId": "2-3", "label": "4-5"}]}]
  })");
  // Takes params by reference and changes it; nothing is returned for the test to read.
  normalizeDesignPlanIDs(params);
  // The "I" prefix of an asset node ID is kept while its hyphen is rewritten ("I5-6" becomes
  // "I5:6"), and the map keys "1440" and "390" stay as they are; only map values change.
  EXPECT_EQ(params, Json::parse(R"({
    "planId": "5:6",
    "navigationInventory": [{"id": "1-2"}],
    "screens": [{"frameId": "1:2", "wireflowIds": ["3:4", 7], "assetNodeIds": ["I5:6"],
                 "stateFrames": {"hover": "12:34"}, "responsiveFrames": {"1440": 9, "390": "8:9"},
                 "actions": [{"id": "1-2", "destinationFrameId": "1:3", "sourceNodeId": "1:4",
                              "wireflowId": "1:5", "connectionId": "1:6"}]}],
    "expectedCoverage": [{"requiredActions": [{"destinationFrameId": "2:3", "label": "4-5"}]}]
  })"));
}

}  // namespace
}  // namespace vd::validate
