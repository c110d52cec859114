/*
 * Validates the design-plan tools' parameters before they are relayed, returning the first failure
 * as a message that names its path (such as screens[2].actions[0].url), or "" on pass.
 * validateDesignPlanRPC picks a per-tool validator. Creation demands every ledger (sources,
 * navigation inventory, expected coverage, screens) and requires new screens to start at planned,
 * while an update checks only the fields it carries. Screen status gates stack: built and beyond
 * need a frame, actions and state frames, and wired and beyond also need wireflow evidence. Waiver
 * markers are refused everywhere except approve_design_waiver.
 */
#include "validate/design_plan_validation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "util/text.hpp"
#include "validate/validate.hpp"
#include "validate/workflow_validators.hpp"

namespace vd::validate {

const std::vector<std::string>& designPlanCoverageStatuses() {
  // Each list is built once on first call and returned by reference; membership is tested by exact
  // string match in contains.
  static const std::vector<std::string> v = {"planned", "built", "wired", "verified"};
  return v;
}
const std::vector<std::string>& designPlanCheckStatuses() {
  static const std::vector<std::string> v = {"pending", "pass", "fail", "waived"};
  return v;
}
const std::vector<std::string>& designAuditCategories() {
  static const std::vector<std::string> v = {"layout",     "typography", "colors",
                                             "states-interactions",      "responsive",
                                             "assets",     "accessibility"};
  return v;
}
const std::vector<std::string>& designPlanActionOutcomes() {
  static const std::vector<std::string> v = {"screen", "state",    "overlay", "url",
                                             "back",   "close",    "terminal"};
  return v;
}

// ---- value helpers ---------------------------------------------------------

const Json* planField(const Json& object, const char* key) {
  // Works like lookup in checks but is keyed by a C string: a non-object or a missing key gives
  // nullptr.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool isBlank(const Json* value) {
  // Absent, null, non-string and whitespace-only values all count as blank, so a number where a
  // string belongs fails as blank.
  return !value || !value->is_string() || text::trim(value->get_ref<const std::string&>()).empty();
}

std::string trimmedString(const Json* value) {
  // Non-strings give "", so an absent field and a blank one compare equal in
  // designPlanActionContractMatches.
  if (!value || !value->is_string()) return {};
  return text::trim(value->get_ref<const std::string&>());
}

bool hasNonEmptyString(const Json* value) {
  if (!value || !value->is_array()) return false;
  // [" ", "12:3"] gives true; [], [" "] and a non-array give false.
  return std::any_of(value->begin(), value->end(), [](const Json& e) { return !isBlank(&e); });
}

std::vector<std::string> normalizedStrings(const Json* value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const auto& e : *value) {
    if (!e.is_string()) continue;
    // Strings are trimmed, lowercased and deduplicated in first-seen order: [" A", "a", 3, ""]
    // becomes ["a"].
    std::string s = text::toLower(text::trim(e.get_ref<const std::string&>()));
    if (s.empty() || std::find(out.begin(), out.end(), s) != out.end()) continue;
    out.push_back(std::move(s));
  }
  return out;
}

bool sameNormalizedStrings(const Json* a, const Json* b) {
  auto x = normalizedStrings(a);
  auto y = normalizedStrings(b);
  // Both lists are already free of duplicates, so equal sizes plus every x found in y prove the
  // two sets equal, ignoring order, case and surrounding space.
  if (x.size() != y.size()) return false;
  return std::all_of(x.begin(), x.end(),
                     [&](const std::string& s) { return std::find(y.begin(), y.end(), s) != y.end(); });
}

bool designValueContainsWaiver(const Json& value) {
  // Iterative: agent input may nest deeply.
  std::vector<const Json*> todo = {&value};
  while (!todo.empty()) {
    const Json* v = todo.back();
    todo.pop_back();
    if (v->is_object()) {
      auto status = v->find("status");
      if (status != v->end() && status->is_string() && *status == "waived") return true;
      // A waiver key counts whatever its value, null included.
      if (v->contains("waiver")) return true;
    }
    // Every object value and array element is pushed, so the search reaches any depth; it ends at
    // the first hit.
    if (v->is_object() || v->is_array())
      for (const auto& child : *v) todo.push_back(&child);
  }
  return false;
}

bool designPlanActionContractMatches(const Json& actual, const Json& expected) {
  // All nine fields must match after trimming, with absent and blank both reading as "".
  for (const char* key : {"id", "label", "outcome", "trigger", "destinationScreenId",
                          "destinationRoute", "url", "role", "condition"})
    if (trimmedString(planField(actual, key)) != trimmedString(planField(expected, key)))
      return false;
  std::string frame = trimmedString(planField(expected, "destinationFrameId"));
  // destinationFrameId binds only when expected names one: an expected action without a frame
  // accepts actual "12:3", but expected "12:3" rejects actual "12:4" or no frame at all.
  return frame.empty() || trimmedString(planField(actual, "destinationFrameId")) == frame;
}

namespace {

bool contains(const std::vector<std::string>& set, const Json* value) {
  // A string must match exactly; any other kind is never contained.
  return value && value->is_string() &&
         std::find(set.begin(), set.end(), value->get_ref<const std::string&>()) != set.end();
}

bool isNodeIDString(const Json* value) {
  return value && value->is_string() && validate::isNodeID(value->get_ref<const std::string&>());
}

bool isPositiveNumber(const Json& v) { return v.is_number() && v.get<double>() > 0; }

// Explicit null reads as absent, so on update a null sources, navigationInventory,
// expectedCoverage or screens passes untouched.
bool absentOrNull(const Json* value) { return !value || value->is_null(); }

// The element's text for messages: strings as they are, other kinds empty.
std::string str(const Json* value) {
  // Unlike trimmedString, the text is not trimmed, so IDs read through str keep their surrounding
  // space.
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Optional string-array fields checked with validateNonEmptyStringArray.
std::string checkStringArrays(const Json& row, std::initializer_list<const char*> fields,
                              const std::string& rowPath) {
  // A field that is present, null included, must be an array of non-blank strings; the first
  // failing field in list order gives the message.
  for (const char* f : fields)
    if (const Json* v = planField(row, f))
      if (auto msg = validateNonEmptyStringArray(*v, rowPath + "." + f); !msg.empty()) return msg;
  return {};
}

std::string checkBreakpoints(const Json& row, const std::string& rowPath) {
  const Json* v = planField(row, "breakpoints");
  if (!v) return {};
  if (!v->is_array()) return rowPath + ".breakpoints must be an array";
  // An empty breakpoints array passes, since all_of holds on no elements; 0 or a string fails.
  if (!std::all_of(v->begin(), v->end(), isPositiveNumber))
    return rowPath + ".breakpoints must contain only positive numeric widths";
  return {};
}

// ---- actions ---------------------------------------------------------------

std::string checkActionOutcome(const Json& action, const std::string& outcome,
                               const std::string& p) {
  auto blank = [&](const char* key) { return isBlank(planField(action, key)); };
  // back, close and terminal need no destination; state and overlay need a screen or a frame, and
  // screen may also go by route.
  if (outcome == "url" && blank("url")) return p + " outcome=url requires url";
  // For example, an overlay with only destinationRoute "/x" fails, since a route alone does not
  // satisfy state or overlay.
  if ((outcome == "state" || outcome == "overlay") && blank("destinationScreenId") &&
      blank("destinationFrameId"))
    return fmt::format("{} outcome={} requires destinationScreenId or destinationFrameId", p,
                       outcome);
  if (outcome == "screen" && blank("destinationScreenId") && blank("destinationFrameId") &&
      blank("destinationRoute"))
    return p + " outcome=screen requires destinationScreenId, destinationFrameId, or destinationRoute";
  return {};
}

std::string checkAction(const Json& action, const std::string& p, bool allowEvidence) {
  std::string outcome = str(planField(action, "outcome"));
  // The outcome is already known to be in designPlanActionOutcomes, since
  // validateDesignPlanActions checks it first.
  if (auto msg = checkActionOutcome(action, outcome, p); !msg.empty()) return msg;

  const Json* frame = planField(action, "destinationFrameId");
  // Only a non-empty string must be a node ID here; "" passes, as does a non-string.
  if (frame && frame->is_string() && !frame->get_ref<const std::string&>().empty() &&
      !isNodeIDString(frame))
    return p + ".destinationFrameId must use colon format";

  for (const char* f : {"trigger", "destinationScreenId", "destinationRoute", "url", "role",
                        "condition"}) {
    const Json* v = planField(action, f);
    // A present key must hold a non-blank string; null or 5 fails just like "  ".
    if (v && isBlank(v)) return p + "." + f + " must be a non-empty string when provided";
  }
  for (const char* f : {"sourceNodeId", "wireflowId", "connectionId"}) {
    const Json* v = planField(action, f);
    if (!v) continue;
    // allowEvidence is true only for screen actions, so on coverage requiredActions any of these
    // three keys is refused.
    if (!allowEvidence) return p + "." + f + " is only valid on screens.actions";
    if (!isNodeIDString(v)) return p + "." + f + " must use colon format";
  }
  return {};
}

// ---- screens ---------------------------------------------------------------

// A screen at built or beyond needs its frame, its actions with their CTA
// nodes, and a frame for every state it claims.
std::string checkBuiltGate(const Json& screen, int i, const std::string& status) {
  // Runs for built, wired and verified alike.
  if (isBlank(planField(screen, "frameId")))
    return fmt::format("screens[{}] cannot be {} without a high-fidelity frameId", i, status);
  const Json* actions = planField(screen, "actions");
  // An empty actions array fails here too, so checkWiredGate can index actions without rechecking.
  if (!actions || !actions->is_array() || actions->empty())
    return fmt::format("screens[{}] cannot be {} without its complete actions inventory", i, status);
  for (size_t j = 0; j < actions->size(); ++j) {
    const Json& a = (*actions)[j];
    const Json* outcome = planField(a, "outcome");
    bool terminal = outcome && outcome->is_string() && *outcome == "terminal";
    // terminal actions are the only ones exempt from needing a sourceNodeId.
    if (!terminal && isBlank(planField(a, "sourceNodeId")))
      return fmt::format("screens[{}].actions[{}].sourceNodeId is required once the screen is {}",
                         i, j, status);
  }
  const Json* states = planField(screen, "requiredStates");
  if (!states) return {};
  if (!states->is_array()) return fmt::format("screens[{}].requiredStates must be an array", i);
  const Json* frames = planField(screen, "stateFrames");
  for (size_t k = 0; k < states->size(); ++k) {
    const Json& s = (*states)[k];
    // A blank or non-string state is reported before stateFrames is consulted, so
    // s.get<std::string> below only ever reads a string.
    if (isBlank(&s))
      return fmt::format("screens[{}].requiredStates[{}] must be a non-empty string", i, k);
    // State names must match stateFrames keys exactly: requiredStates ["empty"] passes with
    // stateFrames {"empty": "12:5"} and fails with {"Empty": "12:5"}.
    if (!frames || !frames->is_object() || !frames->contains(s.get<std::string>()))
      return fmt::format("screens[{}].stateFrames is missing required state {}", i,
                         s.get<std::string>());
  }
  return {};
}

// A screen at wired or beyond must show where each navigating action is drawn.
std::string checkWiredGate(const Json& screen, int i, const std::string& status) {
  const Json* wireflows = planField(screen, "wireflowIds");
  // [] or an array of only blank entries fails; a single non-blank ID is enough.
  if (!hasNonEmptyString(wireflows))
    return fmt::format("screens[{}] cannot be {} without wireflowIds evidence", i, status);
  const Json* actions = planField(screen, "actions");
  // Runs only after checkBuiltGate has passed, which guarantees that actions is a non-empty array.
  for (size_t j = 0; j < actions->size(); ++j) {
    const Json& a = (*actions)[j];
    std::string outcome = str(planField(a, "outcome"));
    // Only navigating outcomes need wireflow evidence; url, back, close and terminal actions are
    // skipped.
    if (outcome != "screen" && outcome != "state" && outcome != "overlay") continue;
    const Json* wf = planField(a, "wireflowId");
    // The wireflowId must equal one of the screen's wireflowIds as JSON, with no trimming.
    bool referenced = wf && wf->is_string() &&
                      std::any_of(wireflows->begin(), wireflows->end(),
                                  [&](const Json& w) { return w.is_string() && w == *wf; });
    if (!referenced)
      return fmt::format(
          "screens[{}].actions[{}].wireflowId must reference one of the screen wireflowIds once "
          "the screen is {}",
          i, j, status);
    // connectionId need only be non-blank here; its colon format was already checked in
    // checkAction.
    if (isBlank(planField(a, "connectionId")))
      return fmt::format("screens[{}].actions[{}].connectionId is required once the screen is {}",
                         i, j, status);
  }
  return {};
}

std::string checkScreenStatus(const Json& screen, int i, bool creating) {
  const Json* status = planField(screen, "status");
  if (!status) {
    // On update a missing status passes; on create it is required.
    if (creating) return fmt::format("screens[{}].status is required and must start as planned", i);
    return {};
  }
  // A non-string status fails here as well.
  if (!contains(designPlanCoverageStatuses(), status))
    return fmt::format("screens[{}].status must be planned, built, wired, or verified", i);
  // contains has already proved that status is a string.
  std::string s = status->get<std::string>();
  if (creating && s != "planned")
    return fmt::format("screens[{}] is new and must start with status=planned", i);
  // planned stops here, built runs only the built gate, and wired and verified run both gates.
  if (s == "planned") return {};
  if (auto msg = checkBuiltGate(screen, i, s); !msg.empty()) return msg;
  if (s == "built") return {};
  return checkWiredGate(screen, i, s);
}

std::string checkScreenChecks(const Json& screen, int i) {
  const Json* checks = planField(screen, "checks");
  if (!checks) return {};
  if (!checks->is_object())
    return fmt::format("screens[{}].checks must be an object keyed by audit category", i);
  for (auto it = checks->begin(); it != checks->end(); ++it) {
    // The key is wrapped in a Json so that contains can take it.
    Json key = it.key();
    if (!contains(designAuditCategories(), &key))
      return fmt::format("screens[{}].checks has unknown category: {}", i, it.key());
    if (!it->is_object()) return fmt::format("screens[{}].checks.{} must be an object", i, it.key());
    const Json* st = planField(*it, "status");
    if (st && !contains(designPlanCheckStatuses(), st))
      return fmt::format("screens[{}].checks.{}.status must be pending, pass, fail, or waived", i,
                         it.key());
  }
  return {};
}

std::string checkScreen(const Json& screen, int i, bool creating) {
  const std::string path = fmt::format("screens[{}]", i);
  // name is required only when creating; an update may omit it.
  if (creating && isBlank(planField(screen, "name"))) return path + ".name is required";
  for (const char* f : {"destination", "navigationId"}) {
    const Json* v = planField(screen, f);
    if (v && isBlank(v)) return path + "." + f + " must be a non-empty string";
  }
  if (auto msg = checkStringArrays(screen, {"permissions", "sourceRefs", "requiredStates",
                                            "interactionEvidence", "screenshotEvidence"},
                                   path);
      !msg.empty())
    return msg;
  for (const char* f : {"wireflowIds", "assetNodeIds"})
    if (const Json* v = planField(screen, f))
      if (auto msg = validateNodeIDArray(*v, path + "." + f); !msg.empty()) return msg;
  if (auto msg = checkBreakpoints(screen, path); !msg.empty()) return msg;
  // Screen actions are required only when creating and may carry evidence fields.
  if (auto msg = validateDesignPlanActions(planField(screen, "actions"), path + ".actions",
                                           creating, true);
      !msg.empty())
    return msg;
  // A present stateFrames is checked as a map on update too; only its absence depends on creating.
  if (const Json* frames = planField(screen, "stateFrames")) {
    if (auto msg = validateNodeIDMap(*frames, path + ".stateFrames"); !msg.empty()) return msg;
  } else if (creating) {
    return path + ".stateFrames is required";
  }
  if (const Json* frames = planField(screen, "responsiveFrames"))
    if (auto msg = validateNodeIDMap(*frames, path + ".responsiveFrames"); !msg.empty()) return msg;
  // The status gates run before the frameId format check, so a built screen whose frameId is "abc"
  // clears the gate's non-blank test and, if the rest of the gate passes, is then refused with
  // "must use colon format".
  if (auto msg = checkScreenStatus(screen, i, creating); !msg.empty()) return msg;
  const Json* frameId = planField(screen, "frameId");
  if (frameId && frameId->is_string() && !frameId->get_ref<const std::string&>().empty() &&
      !isNodeIDString(frameId))
    return path + ".frameId must use colon format";
  return checkScreenChecks(screen, i);
}

// ---- per tool --------------------------------------------------------------

std::string validateGetDesignPlan(const Json& params) {
  const Json* screenIds = planField(params, "screenIds");
  // screenIds and summary may be null, and planId is optional for reads.
  if (!absentOrNull(screenIds))
    if (auto msg = validateNonEmptyStringArray(*screenIds, "screenIds"); !msg.empty()) return msg;
  const Json* summary = planField(params, "summary");
  if (!absentOrNull(summary) && !summary->is_boolean()) return "summary must be a boolean";
  return validateDesignPlanID(params, false);
}

std::string validateCreateDesignPlan(const Json& params) {
  if (isBlank(planField(params, "name"))) return "name is required";
  // The waiver scan covers the whole parameter object, so a waived status in any nested check is
  // refused before the ledgers are checked.
  if (designValueContainsWaiver(params))
    return "waived checks may only be created with approve_design_waiver";
  if (auto msg = validateDesignSources(planField(params, "sources"), true); !msg.empty())
    return msg;
  if (auto msg = validateNavigationInventory(planField(params, "navigationInventory"), true);
      !msg.empty())
    return msg;
  if (auto msg = validateExpectedCoverage(planField(params, "expectedCoverage"), true);
      !msg.empty())
    return msg;
  if (auto msg = validateDesignPlanScreens(planField(params, "screens"), true); !msg.empty())
    return msg;
  // Alignment across the ledgers runs last, only once each ledger has passed on its own.
  return validatePlanInventoryAlignment(params);
}

// An update is checked as a patch on its own: the stored plan lives in the
// plugin, so inventory alignment is the plugin's to enforce.
std::string validateUpdateDesignPlan(const Json& params) {
  if (auto msg = validateDesignPlanID(params, true); !msg.empty()) return msg;
  if (designValueContainsWaiver(params))
    return "normal plan updates cannot set waived checks; use approve_design_waiver after "
           "explicit user approval";
  if (const Json* v = planField(params, "sources"))
    if (auto msg = validateDesignSources(v, false); !msg.empty()) return msg;
  if (const Json* v = planField(params, "navigationInventory"))
    if (auto msg = validateNavigationInventory(v, false); !msg.empty()) return msg;
  if (const Json* v = planField(params, "expectedCoverage"))
    if (auto msg = validateExpectedCoverage(v, false); !msg.empty()) return msg;
  if (const Json* v = planField(params, "screens"))
    if (auto msg = validateDesignPlanScreens(v, false); !msg.empty()) return msg;
  const Json* removed = planField(params, "removeScreenIds");
  // Only an empty array is accepted: [] passes, while ["s1"], null or a string are refused.
  if (removed && !(removed->is_array() && removed->empty()))
    return "design-plan coverage is append-only; removeScreenIds is not allowed";
  return {};
}

std::string validateApproveDesignWaiver(const Json& params) {
  if (auto msg = validateDesignPlanID(params, true); !msg.empty()) return msg;
  if (isBlank(planField(params, "screenId"))) return "screenId is required";
  // category must be a string that matches one of the audit categories exactly.
  if (!contains(designAuditCategories(), planField(params, "category")))
    return "category must be layout, typography, colors, states-interactions, responsive, "
           "assets, or accessibility";
  if (isBlank(planField(params, "reason"))) return "reason is required";
  const Json* approved = planField(params, "approvedByUser");
  // Only the JSON boolean true passes; the string "true" or the number 1 fail.
  if (!approved || !approved->is_boolean() || !approved->get<bool>())
    return "approvedByUser must be true and may only be asserted after explicit user approval";
  return {};
}

}  // namespace

// ---- component validators --------------------------------------------------

std::string validateDesignPlanID(const Json& params, bool required) {
  const Json* id = planField(params, "planId");
  // A blank planId counts as missing, so "  " fails as required rather than as malformed.
  if (!isBlank(id)) {
    if (!isNodeIDString(id))
      return "planId must be the Section node ID in colon format, got: " + id->get<std::string>();
    return {};
  }
  return required ? "planId is required" : "";
}

std::string validateDesignSources(const Json* value, bool required) {
  // On create, a null or absent sources fails with the same message as a non-object.
  if (absentOrNull(value)) return required ? "sources must be an object" : "";
  if (!value->is_object()) return "sources must be an object";
  for (const char* f : {"repository", "existingFigma", "requirements"}) {
    const Json* v = planField(*value, f);
    if (v) {
      // The arrays must be non-empty, but their elements are not examined.
      if (!v->is_array() || v->empty()) return fmt::format("sources.{} must be a non-empty array", f);
    } else if (required) {
      return fmt::format("sources.{} is required for triangulation", f);
    }
  }
  return {};
}

std::string validateNonEmptyStringArray(const Json& value, const std::string& path) {
  // An empty array passes; otherwise the first blank element's index is reported, e.g.
  // screens[0].permissions[2].
  if (!value.is_array()) return path + " must be an array";
  for (size_t i = 0; i < value.size(); ++i)
    if (isBlank(&value[i])) return fmt::format("{}[{}] must be a non-empty string", path, i);
  return {};
}

std::string validateNodeIDArray(const Json& value, const std::string& path) {
  if (!value.is_array()) return path + " must be an array";
  for (size_t i = 0; i < value.size(); ++i)
    if (!isNodeIDString(&value[i])) return fmt::format("{}[{}] must use colon format", path, i);
  return {};
}

std::string validateNodeIDMap(const Json& value, const std::string& path) {
  if (!value.is_object()) return path + " must be an object";
  for (auto it = value.begin(); it != value.end(); ++it)
    if (text::trim(it.key()).empty() || !isNodeIDString(&*it))
      return path + " must map non-empty keys to FRAME IDs in colon format";
  return {};
}

std::string validateNavigationInventory(const Json* value, bool required) {
  // On update an absent or null inventory passes; when present it must be a non-empty array in
  // either mode.
  if (absentOrNull(value) && !required) return {};
  if (!value || !value->is_array() || value->empty())
    return "navigationInventory must be a non-empty sidebar/menu/navigation ledger";
  std::set<std::string> seen;
  for (size_t i = 0; i < value->size(); ++i) {
    const Json& item = (*value)[i];
    const std::string path = fmt::format("navigationInventory[{}]", i);
    if (!item.is_object()) return path + " must be an object";
    if (isBlank(planField(item, "id"))) return path + ".id is required";
    if (isBlank(planField(item, "label"))) return path + ".label is required";
    std::string id = trimmedString(planField(item, "id"));
    // IDs are compared after trimming, so " home" and "home" are duplicates.
    if (!seen.insert(id).second) return "navigationInventory contains duplicate id: " + id;
    // Each item must have at least one non-blank route, destination or menu.
    if (isBlank(planField(item, "route")) && isBlank(planField(item, "destination")) &&
        isBlank(planField(item, "menu")))
      return path + " requires route, destination, or menu";
    if (auto msg = checkStringArrays(item, {"permissions"}, path); !msg.empty()) return msg;
  }
  return {};
}

std::string validateExpectedCoverage(const Json* value, bool required) {
  if (absentOrNull(value) && !required) return {};
  if (!value || !value->is_array() || value->empty())
    return "expectedCoverage must be a non-empty discovered route/menu/screen ledger";
  std::set<std::string> seen;
  for (size_t i = 0; i < value->size(); ++i) {
    const Json& row = (*value)[i];
    const std::string path = fmt::format("expectedCoverage[{}]", i);
    if (!row.is_object()) return path + " must be an object";
    if (isBlank(planField(row, "id"))) return path + ".id is required";
    if (isBlank(planField(row, "name"))) return path + ".name is required";
    // Coverage IDs are compared untrimmed, unlike navigation and action IDs, so " a" and "a" are
    // distinct rows.
    std::string id = str(planField(row, "id"));
    if (!seen.insert(id).second) return "expectedCoverage contains duplicate id: " + id;
    const Json* nav = planField(row, "navigationId");
    if (nav && isBlank(nav)) return path + ".navigationId must be a non-empty string";
    if (auto msg = checkStringArrays(row, {"permissions", "sourceRefs", "requiredStates"}, path);
        !msg.empty())
      return msg;
    const Json* refs = planField(row, "sourceRefs");
    // sourceRefs counts only when it is a non-empty array; its elements were already checked as
    // non-blank above.
    bool traceable = !isBlank(planField(row, "route")) || !isBlank(planField(row, "destination")) ||
                     !isBlank(planField(row, "menu")) ||
                     (refs && refs->is_array() && !refs->empty());
    if (!traceable)
      return path + " requires route, destination, menu, or sourceRefs traceability";
    // requiredActions is always required and never allows evidence fields, in create and update
    // alike.
    if (auto msg = validateDesignPlanActions(planField(row, "requiredActions"),
                                             path + ".requiredActions", true, false);
        !msg.empty())
      return msg;
    if (auto msg = checkBreakpoints(row, path); !msg.empty()) return msg;
  }
  return {};
}

std::string validateDesignPlanActions(const Json* value, const std::string& path, bool required,
                                      bool allowEvidence) {
  // When the value is absent or null, the required flag decides; when it is present, an empty
  // array fails even if not required.
  if (absentOrNull(value)) return required ? path + " is required" : "";
  if (!value->is_array()) return path + " must be an array";
  if (value->empty()) return path + " must contain at least one explicit action or terminal outcome";
  std::set<std::string> seen;
  for (size_t j = 0; j < value->size(); ++j) {
    const Json& action = (*value)[j];
    const std::string p = fmt::format("{}[{}]", path, j);
    if (!action.is_object()) return p + " must be an object";
    if (isBlank(planField(action, "id"))) return p + ".id is required";
    std::string id = trimmedString(planField(action, "id"));
    // Duplicates are found after trimming and before label and outcome are checked, so a repeated
    // ID is reported even if the second action is otherwise invalid.
    if (!seen.insert(id).second) return fmt::format("{} contains duplicate action id: {}", path, id);
    if (isBlank(planField(action, "label"))) return p + ".label is required";
    if (!contains(designPlanActionOutcomes(), planField(action, "outcome")))
      return p + ".outcome must be screen, state, overlay, url, back, close, or terminal";
    if (auto msg = checkAction(action, p, allowEvidence); !msg.empty()) return msg;
  }
  return {};
}

std::string validateDesignPlanScreens(const Json* value, bool creating) {
  if (absentOrNull(value) && !creating) return {};
  // On update an empty array passes; on create it fails, as does a non-array in either mode.
  if (!value || !value->is_array() || (creating && value->empty()))
    return "screens must be a non-empty array";
  std::set<std::string> seen;
  for (size_t i = 0; i < value->size(); ++i) {
    const Json& screen = (*value)[i];
    if (!screen.is_object()) return fmt::format("screens[{}] must be an object", i);
    if (isBlank(planField(screen, "id"))) return fmt::format("screens[{}].id is required", i);
    // Screen IDs, like coverage IDs, are compared untrimmed.
    std::string id = str(planField(screen, "id"));
    if (!seen.insert(id).second) return "screens contains duplicate id: " + id;
    if (auto msg = checkScreen(screen, static_cast<int>(i), creating); !msg.empty()) return msg;
  }
  return {};
}

std::string validateDesignPlanRPC(const std::string& tool, const Json& params) {
  static const Json empty = Json::object();
  // Non-object parameters become a static empty object, so each validator reports missing fields
  // instead of reading a non-object.
  const Json& p = params.is_object() ? params : empty;
  if (tool == "get_design_plan") return validateGetDesignPlan(p);
  // Both tools need only an optional planId.
  if (tool == "run_design_audit" || tool == "finalize_design_plan")
    return validateDesignPlanID(p, false);
  if (tool == "create_design_plan") return validateCreateDesignPlan(p);
  if (tool == "update_design_plan") return validateUpdateDesignPlan(p);
  if (tool == "approve_design_waiver") return validateApproveDesignWaiver(p);
  // Any other tool name passes with "".
  return {};
}

}  // namespace vd::validate
