// The design workflow as the plugin keeps it: version checkpoints, design
// plans stored as plugin data on a "Design plan & validation/<name>" Section,
// their audit, waivers and final validation, wireflows, and the deletes a
// change-session rollback sends (pages, variables and collections, plus the
// page and variable writes those deletes undo).
#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "sim/ops.hpp"
#include "sim/ops_common.hpp"
#include "util/text.hpp"
#include "validate/design_plan_validation.hpp"

namespace vd::sim {

namespace {

using bridge::BridgeRequest;

// createDesignPlan files every new plan Section on this page, and createWireflow uses it as the
// default parent; the page is matched by exact name and created on first use.
constexpr const char* kScreensPage = "Screens, Frames and UIs";
// Prepended to the trimmed plan name to form the Section's name, so a plan named "Checkout" lives
// on a Section named "Design plan & validation/Checkout".
constexpr const char* kPlanPrefix = "Design plan & validation/";
// A SECTION counts as a design plan exactly when its pluginData has this key; the value is the
// whole plan encoded as JSON text.
constexpr const char* kPlanKey = "designPlan";

const std::vector<std::string>& statuses() { return validate::designPlanCoverageStatuses(); }
const std::vector<std::string>& categories() { return validate::designAuditCategories(); }

// Position of a status in the validate module's coverage list, or -1 for an empty or unknown
// status; every ordering test in this file compares these ranks, so the list's order defines how a
// screen progresses.
int statusRank(const std::string& s) {
  auto it = std::find(statuses().begin(), statuses().end(), s);
  return it == statuses().end() ? -1 : static_cast<int>(it - statuses().begin());
}

// Yields the trimmed string, or "" when the value is not an object, the key is missing, or the
// value is not a string; a numeric id such as 42 therefore reads as "".
std::string str(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? text::trim(it->get<std::string>()) : std::string();
}

// Missing keys and non-object params both come back as JSON null, so callers only test the type
// and never tell "absent" from an explicit null.
Json param(const BridgeRequest& r, const char* key) {
  if (!r.params.is_object()) return nullptr;
  auto it = r.params.find(key);
  return it == r.params.end() ? Json(nullptr) : *it;
}

// Only the bytes a-z are changed, so any other byte, including UTF-8 sequences, passes through as
// is; "rounded_rectangle" becomes "ROUNDED_RECTANGLE".
std::string asciiUpper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

Error invalid(std::string message) { return Error(std::move(message), ErrorKind::InvalidArgument); }

// ---- the document tree ----

void forEachNode(const Document& d, const std::string& id, const std::function<void(const Node&)>& fn) {
  const Node* n = d.find(id);
  if (!n) return;
  fn(*n);
  for (const auto& c : n->children) forEachNode(d, c, fn);
}

// Linear scan over pages in document order; when several pages share the name, the first one wins.
const Node* pageNamed(const Document& d, const std::string& name) {
  for (const auto& id : d.pages())
    if (const Node* p = d.find(id); p && p->name == name) return p;
  return nullptr;
}

// Reuses the named page when present, otherwise adds it, so repeated calls in one document create
// the page at most once.
std::string screensPage(Document& d) {
  if (const Node* p = pageNamed(d, kScreensPage)) return p->id;
  return d.addPage(kScreensPage).id;
}

// An empty or unknown id yields false, so a blank frameId fails every FRAME requirement below.
bool isFrame(const Document& d, const std::string& id) {
  const Node* n = d.find(id);
  return n && n->type == "FRAME";
}

// ---- plan storage ----

std::vector<std::string> planIds(const Document& d) {
  std::vector<std::string> out;
  // Walks the whole tree from the root, so plans nested anywhere are found, in pre-order.
  forEachNode(d, d.rootId(), [&](const Node& n) {
    if (n.type == "SECTION" && n.pluginData.count(kPlanKey)) out.push_back(n.id);
  });
  return out;
}

// An explicit planId is returned unchecked (loadPlan verifies it next). Without one there must be
// exactly one plan: zero gives NotFound, two or more give InvalidArgument listing every id.
Result<std::string> resolvePlanId(const Document& d, const BridgeRequest& r) {
  std::string id = paramString(r, "planId");
  if (!id.empty()) return id;
  auto ids = planIds(d);
  if (ids.empty()) return Error("No design plan exists in this file; create one with create_design_plan",
                                ErrorKind::NotFound);
  if (ids.size() > 1)
    return invalid(fmt::format("{} design plans exist in this file; pass planId ({})", ids.size(),
                               text::join(ids, ", ")));
  return ids.front();
}

// Fails with NotFound unless the id is a SECTION carrying the plan key; a parse failure is
// returned with the plan id added to the error.
Result<Json> loadPlan(const Document& d, const std::string& planId) {
  const Node* n = d.find(planId);
  if (!n || n->type != "SECTION" || !n->pluginData.count(kPlanKey))
    return Error("Design plan not found: " + planId, ErrorKind::NotFound);
  auto plan = json::parse(n->pluginData.at(kPlanKey));
  if (!plan) return plan.error().wrap("design plan " + planId);
  return *plan;
}

// Every write bumps the stored version, so a reader can tell plans apart.
void storePlan(Document& d, const std::string& planId, Json plan) {
  // A missing version counts as 0, so the first store writes 1 and a stored 3 becomes 4. The plan
  // is taken by value, so a caller that passes an lvalue keeps its own copy at the old version.
  plan["version"] = plan.value("version", 0.0) + 1;
  // Callers have already loaded the plan from this id, so the lookup finds the Section.
  d.find(planId)->pluginData[kPlanKey] = json::encode(plan);
}

// First screen whose trimmed id matches; the pointer aims into the plan's own array, so writes
// through it change the plan.
Json* screenById(Json& plan, const std::string& id) {
  for (auto& s : plan["screens"])
    if (str(s, "id") == id) return &s;
  return nullptr;
}

// ---- append-only ledgers and screen upserts ----

// The new ledger must keep every stable ID of the stored one.
Status mergeLedger(Json& plan, const BridgeRequest& r, const char* key) {
  Json incoming = param(r, key);
  if (incoming.is_null()) return {};
  if (!incoming.is_array()) return invalid(std::string(key) + " must be an array");
  for (const auto& old : plan.value(key, Json::array())) {
    std::string id = str(old, "id");
    bool kept = std::any_of(incoming.begin(), incoming.end(), [&](const Json& row) { return str(row, "id") == id; });
    if (!kept)
      return invalid(fmt::format("{} is append-only: existing id {} is missing from the update", key, id));
  }
  plan[key] = std::move(incoming);
  return {};
}

// Staying put or moving up exactly one rank passes; skipping ahead or going back fails. An unknown
// current status has rank -1, so from there only the first status in the list is reachable.
Status checkTransition(const std::string& id, const std::string& from, const std::string& to) {
  int a = statusRank(from), b = statusRank(to);
  if (b < 0) return invalid(fmt::format("screen {}: unknown status {}", id, to));
  if (b == a || b == a + 1) return {};
  return invalid(fmt::format("screen {}: status may advance only one step through planned -> built -> wired -> "
                             "verified (got {} -> {})",
                             id, from, to));
}

// Evidence a status claims must name nodes that exist in this file.
Status checkScreenEvidence(const Document& d, const Json& screen) {
  std::string id = str(screen, "id");
  int rank = statusRank(str(screen, "status"));
  if (rank >= statusRank("built")) {
    std::string frame = str(screen, "frameId");
    if (!isFrame(d, frame))
      return invalid(fmt::format("screen {}: frameId {} is not a FRAME in this file", id, frame));
  }
  if (rank >= statusRank("wired")) {
    for (const auto& w : screen.value("wireflowIds", Json::array())) {
      std::string wf = w.is_string() ? w.get<std::string>() : "";
      if (!isFrame(d, wf)) return invalid(fmt::format("screen {}: wireflow {} is not a FRAME in this file", id, wf));
    }
  }
  return {};
}

// A new id is appended as given, with "planned" filled in when status is missing and any other
// starting status rejected. An existing screen is shallow-merged key by key, then checked for a
// legal transition and, when claimed, evidence; it is replaced only after both checks pass.
Status upsertScreen(const Document& d, Json& plan, const Json& patch) {
  std::string id = str(patch, "id");
  if (id.empty()) return invalid("every screen update needs an id");
  Json* screen = screenById(plan, id);
  if (!screen) {
    Json fresh = patch;
    if (!fresh.contains("status")) fresh["status"] = "planned";
    if (str(fresh, "status") != "planned")
      return invalid(fmt::format("screen {} is new and must start with status=planned", id));
    plan["screens"].push_back(std::move(fresh));
    return {};
  }
  Json merged = *screen;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    // Checks merge per category: stored {layout: pass} patched with {colors: fail} keeps both
    // rather than dropping layout.
    if (it.key() == "checks" && it->is_object()) {
      for (auto c = it->begin(); c != it->end(); ++c) merged["checks"][c.key()] = *c;
    } else {
      merged[it.key()] = *it;
    }
  }
  if (auto st = checkTransition(id, str(*screen, "status"), str(merged, "status")); !st) return st;
  // Evidence is checked when a patch claims it, so that recording a review
  // does not hinge on nodes an earlier step already vouched for.
  bool claims = patch.contains("status") || patch.contains("frameId") || patch.contains("wireflowIds");
  if (claims)
    if (auto st = checkScreenEvidence(d, merged); !st) return st;
  *screen = std::move(merged);
  return {};
}

// ---- audit ----

struct Finding {
  bool pass = true;
  std::string note;
  std::vector<std::string> evidence;
};

// Returns the number itself or the fallback when the key is missing or not numeric; with a
// fallback of 100, a frame lacking width or height still counts as having area.
Json numberOr(const Json& props, const char* key, double fallback) {
  auto it = props.find(key);
  return it != props.end() && it->is_number() ? *it : Json(fallback);
}

// The structural finding of one category on one screen frame.
Finding auditCategory(const Document& d, const Json& screen, const std::string& category) {
  const Node* frame = d.find(str(screen, "frameId"));
  Finding f;
  auto fail = [&](std::string note) { f.pass = false, f.note = std::move(note); };
  if (!frame || frame->type != "FRAME") {
    fail("no high-fidelity FRAME to audit");
    return f;
  }
  // Evidence reads as frame <id> <width>x<height>, with a missing dimension shown as 100.
  f.evidence.push_back(fmt::format("frame {} {}x{}", frame->id, json::encode(numberOr(frame->props, "width", 100)),
                                   json::encode(numberOr(frame->props, "height", 100))));
  // Accepts arrays or objects (an object's values are checked), reads non-string entries as "",
  // and stops at the first id the document cannot find.
  auto everyNodeIn = [&](const Json& list, const char* what) {
    if (!list.is_array() && !list.is_object()) return;
    for (const auto& v : list) {
      std::string id = v.is_string() ? v.get<std::string>() : "";
      if (!d.find(id)) return fail(fmt::format("{} {} does not exist", what, id));
    }
  };
  if (category == "layout") {
    if (numberOr(frame->props, "width", 100).get<double>() <= 0 || numberOr(frame->props, "height", 100).get<double>() <= 0)
      fail("frame has no area");
  } else if (category == "typography" || category == "accessibility") {
    forEachNode(d, frame->id, [&](const Node& n) {
      if (n.type != "TEXT" || !f.pass) return;
      double size = numberOr(n.props, "fontSize", 0).get<double>();
      if (category == "typography" && size <= 0) fail(fmt::format("text {} has no font size", n.id));
      if (category == "accessibility" && size < 12) fail(fmt::format("text {} is smaller than 12px", n.id));
    });
  } else if (category == "colors") {
    // Flags the first SOLID paint in any node's fills that has no color field.
    forEachNode(d, frame->id, [&](const Node& n) {
      for (const auto& paint : n.props.value("fills", Json::array()))
        if (f.pass && str(paint, "type") == "SOLID" && !paint.contains("color"))
          fail(fmt::format("node {} has a solid paint without a color", n.id));
    });
  } else if (category == "states-interactions") {
    // An unknown status ranks -1 and therefore also counts as not wired.
    if (statusRank(str(screen, "status")) < statusRank("wired")) fail("screen is not wired yet");
    everyNodeIn(screen.value("stateFrames", Json::object()), "state frame");
  } else if (category == "responsive") {
    everyNodeIn(screen.value("responsiveFrames", Json::object()), "responsive frame");
  } else if (category == "assets") {
    everyNodeIn(screen.value("assetNodeIds", Json::array()), "asset node");
  }
  // Structure alone does not pass a screen that has not been verified.
  if (f.pass && str(screen, "status") != "verified")
    fail(fmt::format("screen is {}, not verified", str(screen, "status")));
  return f;
}

// Re-runs every check of every screen, keeping the waivers.
Json runAudit(const Document& d, Json& plan) {
  Json report = Json::object();
  for (auto& screen : plan["screens"]) {
    std::string id = str(screen, "id");
    Json& checks = screen["checks"];
    if (!checks.is_object()) checks = Json::object();
    for (const auto& category : categories()) {
      if (str(checks.value(category, Json::object()), "status") == "waived") {
        report[id][category] = checks[category];
        continue;
      }
      Finding f = auditCategory(d, screen, category);
      Json check = {{"status", f.pass ? "pass" : "fail"}, {"evidence", f.evidence}};
      if (!f.note.empty()) check["notes"] = f.note;
      checks[category] = check;
      report[id][category] = check;
    }
  }
  return report;
}

// What stands between the plan and its finalization, one line each.
std::vector<std::string> blockers(const Json& plan) {
  std::vector<std::string> out;
  const Json screens = plan.value("screens", Json::array());
  for (const auto& row : plan.value("expectedCoverage", Json::array())) {
    std::string id = str(row, "id");
    if (std::none_of(screens.begin(), screens.end(), [&](const Json& s) { return str(s, "id") == id; }))
      out.push_back(fmt::format("coverage {} has no screen", id));
  }
  for (const auto& screen : screens) {
    std::string id = str(screen, "id");
    if (str(screen, "status") != "verified")
      out.push_back(fmt::format("screen {} is {}, not verified", id, str(screen, "status")));
    const Json checks = screen.value("checks", Json::object());
    for (const auto& category : categories()) {
      std::string st = str(checks.value(category, Json::object()), "status");
      if (st != "pass" && st != "waived")
        out.push_back(fmt::format("screen {} check {} is {}", id, category, st.empty() ? "pending" : st));
    }
    // Passes the field, or null when absent, to validate::hasNonEmptyString.
    if (!validate::hasNonEmptyString(screen.contains("screenshotEvidence") ? &screen["screenshotEvidence"] : nullptr))
      out.push_back(fmt::format("screen {} has no screenshot evidence", id));
    if (str(screen.value("manualReview", Json::object()), "status") != "pass")
      out.push_back(fmt::format("screen {} manual review has not passed", id));
  }
  return out;
}

// Every known status starts at 0 and unknown statuses are skipped: two planned, one built and one
// "draft" give planned 2, built 1, the rest 0.
Json coverageTally(const Json& plan) {
  Json tally = Json::object();
  for (const auto& s : statuses()) tally[s] = 0;
  for (const auto& screen : plan.value("screens", Json::array())) {
    std::string st = str(screen, "status");
    if (statusRank(st) >= 0) tally[st] = tally[st].get<int>() + 1;
  }
  return tally;
}

// ---- handlers: design plans ----

Result<Json> createDesignPlan(Document& d, const BridgeRequest& r) {
  // The name is trimmed before the uniqueness test, so " Checkout " clashes with an existing
  // "Checkout". Plans that fail to load are left out of that test.
  std::string name = text::trim(paramString(r, "name"));
  if (name.empty()) return invalid("name is required");
  // Any waiver anywhere in the params is refused; waivers enter a plan only through
  // approveDesignWaiver.
  if (validate::designValueContainsWaiver(r.params))
    return invalid("waived checks may only be created with approve_design_waiver");
  for (const auto& id : planIds(d)) {
    auto plan = loadPlan(d, id);
    if (plan && str(*plan, "name") == name) return invalid(fmt::format("a design plan named {} exists already: {}", name, id));
  }
  // Validation comes before this call, so a rejected request never adds the screens page.
  std::string page = screensPage(d);
  Json props = {{"x", paramNumber(r, "x", 0)}, {"y", paramNumber(r, "y", 0)}, {"width", 1600}, {"height", 1200}};
  auto section = d.create("SECTION", page, kPlanPrefix + name, std::move(props));
  if (!section) return section.error();
  Json plan = {{"name", name}, {"finalized", false}};
  plan["sources"] = param(r, "sources").is_object() ? param(r, "sources") : Json::object();
  for (const char* key : {"navigationInventory", "expectedCoverage", "screens"})
    plan[key] = param(r, key).is_array() ? param(r, key) : Json::array();
  // Missing statuses default to planned; the first storePlan then records version 1.
  for (auto& s : plan["screens"])
    if (s.is_object() && !s.contains("status")) s["status"] = "planned";
  std::string id = (*section)->id;
  storePlan(d, id, std::move(plan));
  // name is the Section's full name, prefix included.
  return Json{{"id", id}, {"planId", id}, {"name", (*section)->name}, {"pageId", page}};
}

// Applies sources, then both ledgers, then screen patches to a copy, returning on the first error
// so nothing is stored unless everything passes. Every successful update clears finalized, so a
// plan must be finalized again after any change.
Result<Json> updateDesignPlan(Document& d, const BridgeRequest& r) {
  std::string planId = paramString(r, "planId");
  if (planId.empty()) return invalid("planId is required");
  auto loaded = loadPlan(d, planId);
  if (!loaded) return loaded.error();
  if (validate::designValueContainsWaiver(r.params))
    return invalid("normal plan updates cannot set waived checks; use approve_design_waiver after explicit user approval");
  Json removed = param(r, "removeScreenIds");
  // Only null or an empty array is tolerated; any listed id is rejected.
  if (!removed.is_null() && !(removed.is_array() && removed.empty()))
    return invalid("design-plan coverage is append-only; removeScreenIds is not allowed");
  Json plan = *loaded;  // changed as a whole or not at all
  if (Json sources = param(r, "sources"); sources.is_object())
    for (auto it = sources.begin(); it != sources.end(); ++it) plan["sources"][it.key()] = *it;
  for (const char* key : {"navigationInventory", "expectedCoverage"})
    if (auto st = mergeLedger(plan, r, key); !st) return st.error();
  if (Json screens = param(r, "screens"); screens.is_array())
    for (const auto& patch : screens)
      if (auto st = upsertScreen(d, plan, patch); !st) return st.error();
  plan["finalized"] = false;
  storePlan(d, planId, plan);
  return Json{{"planId", planId}, {"coverage", coverageTally(plan)}};
}

// Three shapes of answer: a compact summary when summary is the boolean true (a string "true" does
// not count), the chosen screens with their coverage rows when screenIds is an array, or else the
// full plan with planId added.
Result<Json> getDesignPlan(Document& d, const BridgeRequest& r) {
  auto planId = resolvePlanId(d, r);
  if (!planId) return planId.error();
  auto plan = loadPlan(d, *planId);
  if (!plan) return plan.error();
  if (Json summary = param(r, "summary"); summary.is_boolean() && summary.get<bool>()) {
    Json rows = Json::array();
    for (const auto& s : plan->value("screens", Json::array()))
      rows.push_back({{"id", str(s, "id")}, {"status", str(s, "status")}, {"frameId", str(s, "frameId")}});
    return Json{{"planId", *planId}, {"name", str(*plan, "name")}, {"coverage", coverageTally(*plan)},
                {"blockers", blockers(*plan).size()}, {"screens", rows}};
  }
  if (Json wanted = param(r, "screenIds"); wanted.is_array()) {
    Json screens = Json::array(), coverage = Json::array();
    for (const auto& w : wanted) {
      std::string id = w.is_string() ? text::trim(w.get<std::string>()) : "";
      const Json* s = screenById(*plan, id);
      // One unknown id fails the whole request rather than returning a partial list.
      if (!s) return Error(fmt::format("screen {} is not in design plan {}", id, *planId), ErrorKind::NotFound);
      screens.push_back(*s);
      for (const auto& row : plan->value("expectedCoverage", Json::array()))
        if (str(row, "id") == id) coverage.push_back(row);
    }
    return Json{{"planId", *planId}, {"screens", screens}, {"expectedCoverage", coverage}};
  }
  Json out = *plan;
  out["planId"] = *planId;
  return out;
}

// The audit rewrites the stored checks and bumps the version; only the blocker count is returned,
// and get_design_plan or finalize give the details.
Result<Json> runDesignAudit(Document& d, const BridgeRequest& r) {
  auto planId = resolvePlanId(d, r);
  if (!planId) return planId.error();
  auto plan = loadPlan(d, *planId);
  if (!plan) return plan.error();
  Json report = runAudit(d, *plan);
  size_t open = blockers(*plan).size();
  storePlan(d, *planId, *plan);
  return Json{{"planId", *planId}, {"checks", report}, {"blockers", open}};
}

// Needs an explicit planId, as resolvePlanId is not used here. Validation runs in order: plan,
// reason, category, approvedByUser, screen, then the check's current state.
Result<Json> approveDesignWaiver(Document& d, const BridgeRequest& r) {
  std::string planId = paramString(r, "planId");
  auto plan = loadPlan(d, planId);
  if (!plan) return plan.error();
  std::string screenId = text::trim(paramString(r, "screenId"));
  std::string category = paramString(r, "category");
  std::string reason = text::trim(paramString(r, "reason"));
  if (reason.empty()) return invalid("reason is required");
  if (std::find(categories().begin(), categories().end(), category) == categories().end())
    return invalid("unknown audit category: " + category);
  Json approved = param(r, "approvedByUser");
  if (!approved.is_boolean() || !approved.get<bool>())
    return invalid("approvedByUser must be true and may only be asserted after explicit user approval");
  Json* screen = screenById(*plan, screenId);
  if (!screen) return Error(fmt::format("screen {} is not in design plan {}", screenId, planId), ErrorKind::NotFound);
  // operator[] creates checks and the category entry when absent, so a never-audited (pending)
  // check can be waived.
  Json& check = (*screen)["checks"][category];
  // A failed, pending or already waived check can be waived; re-waiving replaces the earlier
  // reason.
  if (str(check, "status") == "pass")
    return invalid(fmt::format("screen {} check {} passes; only a failed or pending check can be waived", screenId, category));
  // The whole check is replaced, dropping its evidence and notes; finalized is left as it was.
  check = {{"status", "waived"}, {"waiver", {{"reason", reason}, {"approvedByUser", true}}}};
  storePlan(d, planId, *plan);
  return Json{{"planId", planId}, {"screenId", screenId}, {"category", category}, {"check", check}};
}

// Audits fresh, then stores the result even when blocked, so the new checks and finalized=false
// persist before the error reports every blocker joined by "; ".
Result<Json> finalizeDesignPlan(Document& d, const BridgeRequest& r) {
  auto planId = resolvePlanId(d, r);
  if (!planId) return planId.error();
  auto plan = loadPlan(d, *planId);
  if (!plan) return plan.error();
  runAudit(d, *plan);
  auto open = blockers(*plan);
  (*plan)["finalized"] = open.empty();
  storePlan(d, *planId, *plan);
  if (!open.empty())
    return invalid(fmt::format("design plan {} cannot be finalized ({} blockers): {}", *planId, open.size(),
                               text::join(open, "; ")));
  return Json{{"planId", *planId}, {"finalized", true}};
}

// ---- handlers: wireflows ----

Result<Json> createWireflow(Document& d, const BridgeRequest& r) {
  std::string name = paramString(r, "name");
  // Accepts names with or without the "Flow/" prefix: "Flow/Checkout" and "Checkout" both give
  // "Checkout", while "Flow/" alone is rejected as empty.
  std::string shortName = name.rfind("Flow/", 0) == 0 ? name.substr(5) : name;
  if (text::trim(shortName).empty()) return invalid("name is required");
  // The plan is only required to load; it is neither changed nor stored here.
  auto plan = loadPlan(d, paramString(r, "planId"));
  if (!plan) return plan.error();
  std::string parent = paramString(r, "parentId");
  if (parent.empty()) parent = screensPage(d);
  if (!d.find(parent)) return Error(notFoundMessage(parent), ErrorKind::NotFound);

  Json nodes = param(r, "nodes");
  // Screen references are all checked before any node is created, so a bad screenFrameId adds
  // nothing to the document.
  for (const auto& n : nodes.is_array() ? nodes : Json::array())
    if (str(n, "kind") == "screen" && !isFrame(d, str(n, "screenFrameId")))
      return invalid(fmt::format("wireflow node {}: screenFrameId {} is not a FRAME in this file", str(n, "id"),
                                 str(n, "screenFrameId")));

  double x = paramNumber(r, "x", 0), y = paramNumber(r, "y", 0);
  double w = paramNumber(r, "width", 1600), h = paramNumber(r, "height", 1000);
  // The backdrop sits behind the flow, so it is created first.
  auto backdrop = d.create("RECTANGLE", parent, "Backdrop/" + shortName,
                           {{"x", x}, {"y", y}, {"width", w}, {"height", h}});
  if (!backdrop) return backdrop.error();
  std::string backdropId = (*backdrop)->id;
  // The flow frame shares the backdrop's position and size, so it covers it exactly.
  auto flow = d.create("FRAME", parent, "Flow/" + shortName, {{"x", x}, {"y", y}, {"width", w}, {"height", h}});
  if (!flow) return flow.error();
  std::string flowId = (*flow)->id;
  Json connections = Json::array();
  Json conns = param(r, "connections");
  // Each connection becomes an empty-filled FRAME inside the flow, named after its label or
  // "Connector", with from, to and label kept as props.
  for (const auto& c : conns.is_array() ? conns : Json::array()) {
    std::string label = str(c, "label");
    auto connector = d.create("FRAME", flowId, label.empty() ? "Connector" : label,
                              {{"from", str(c, "from")}, {"to", str(c, "to")}, {"label", label}, {"fills", Json::array()}});
    if (!connector) return connector.error();
    connections.push_back({{"from", str(c, "from")}, {"to", str(c, "to")}, {"connectionId", (*connector)->id}});
  }
  return Json{{"id", flowId}, {"backdropId", backdropId}, {"name", "Flow/" + shortName},
              {"connections", connections}};
}

// A connector as a Figma Design file has it (FigJam's CONNECTOR does not
// exist there): a FRAME named after its label, holding the shaft and head.
Result<Json> createConnector(Document& d, const BridgeRequest& r) {
  // Either endpoint may be omitted; a non-empty one must exist. The parentId is passed to create
  // unchanged.
  std::string from = paramString(r, "fromNodeId"), to = paramString(r, "toNodeId");
  for (const auto& id : {from, to})
    if (!id.empty() && !d.find(id)) return Error(notFoundMessage(id), ErrorKind::NotFound);
  Json props = {{"x", paramNumber(r, "x", 0)}, {"y", paramNumber(r, "y", 0)}, {"x2", paramNumber(r, "x2", 0)},
                {"y2", paramNumber(r, "y2", 0)}, {"from", from}, {"to", to}, {"fills", Json::array()}};
  std::string label = paramString(r, "label");
  auto n = d.create("FRAME", paramString(r, "parentId"), label.empty() ? "Connector" : label, std::move(props));
  if (!n) return n.error();
  std::string id = (*n)->id;
  // Shaft and Head are bare VECTOR children created in that order after the frame.
  for (const char* part : {"Shaft", "Head"})
    if (auto v = d.create("VECTOR", id, part); !v) return v.error();
  // The label is shown when showLabel is missing, non-boolean or true, and only an explicit false
  // hides it; fontSize defaults to 18.
  if (!label.empty() && !(param(r, "showLabel").is_boolean() && !param(r, "showLabel").get<bool>()))
    if (auto t = d.create("TEXT", id, "Label", {{"characters", label}, {"fontSize", paramNumber(r, "fontSize", 18)}}); !t)
      return t.error();
  return Json{{"id", id}, {"name", (*n)->name}, {"type", "FRAME"}, {"parentId", (*n)->parentId}};
}

// A flow shape as a FRAME (FigJam's SHAPE_WITH_TEXT does not exist in a
// Figma Design file) holding the shape and its centred label, with the
// defaults the tool description names: a 240x160 white DIAMOND with a
// #757575 stroke of 4, Inter Semi Bold 16 in #1A1A1A, named
// "Decision · <text>".
Result<Json> createShapeWithText(Document& d, const BridgeRequest& r) {
  static const std::vector<std::string> kShapes = {"DIAMOND", "ELLIPSE", "ROUNDED_RECTANGLE", "SQUARE"};
  std::string given = paramString(r, "shape");
  // Matching ignores ASCII case, so "ellipse" is accepted; the error echoes the caller's spelling.
  std::string shape = given.empty() ? "DIAMOND" : asciiUpper(given);
  if (std::find(kShapes.begin(), kShapes.end(), shape) == kShapes.end())
    return invalid("shape must be DIAMOND, ELLIPSE, ROUNDED_RECTANGLE, or SQUARE (got " + given + ")");
  std::string text = paramString(r, "text");
  double w = paramNumber(r, "width", 240), h = paramNumber(r, "height", 160);
  if (w <= 0 || h <= 0) return invalid("width and height must be positive numbers");
  // Every colour is parsed before anything is created, so a malformed hex aborts without adding
  // nodes.
  auto color = [&](const char* key, const char* fallback) -> Result<Json> {
    std::string v = paramString(r, key);
    return parseHexColor(v.empty() ? fallback : v);
  };
  auto fill = color("fillColor", "#FFFFFF");
  auto stroke = color("strokeColor", "#757575");
  auto ink = color("textColor", "#1A1A1A");
  for (const auto* c : {&fill, &stroke, &ink})
    if (!*c) return c->error();
  std::string name = paramString(r, "name");
  // An explicit name overrides the default, and empty text gives plain "Decision".
  if (name.empty()) name = text.empty() ? "Decision" : "Decision · " + text;
  auto frame = d.create("FRAME", paramString(r, "parentId"), name,
                        {{"x", paramNumber(r, "x", 0)}, {"y", paramNumber(r, "y", 0)}, {"width", w}, {"height", h},
                         {"fills", Json::array()}});
  if (!frame) return frame.error();
  std::string id = (*frame)->id;
  // DIAMOND is drawn as a VECTOR, ELLIPSE as an ELLIPSE, and both ROUNDED_RECTANGLE and SQUARE as
  // a RECTANGLE; SQUARE keeps the given width and height as they are.
  std::string shapeType = shape == "DIAMOND" ? "VECTOR" : shape == "ELLIPSE" ? "ELLIPSE" : "RECTANGLE";
  Json shapeProps = {{"x", 0}, {"y", 0}, {"width", w}, {"height", h}, {"fills", Json::array({solidPaint(*fill, 1)})},
                     {"strokes", Json::array({solidPaint(*stroke, 1)})}, {"strokeWeight", paramNumber(r, "strokeWeight", 4)}};
  // cornerRadius defaults to 16 for ROUNDED_RECTANGLE and 0 otherwise, and is never set on an
  // ellipse.
  double radius = paramNumber(r, "cornerRadius", shape == "ROUNDED_RECTANGLE" ? 16 : 0);
  if (shape != "ELLIPSE") shapeProps["cornerRadius"] = radius;
  auto body = d.create(shapeType, id, "Shape", std::move(shapeProps));
  if (!body) return body.error();
  Json out = {{"id", id}, {"name", name}, {"type", "FRAME"}, {"parentId", (*frame)->parentId},
              {"shape", shape}, {"shapeId", (*body)->id}};
  // Without text no Label is created and labelId is absent from the result.
  if (!text.empty()) {
    std::string family = paramString(r, "fontFamily"), style = paramString(r, "fontStyle");
    Json fontName = {{"family", family.empty() ? "Inter" : family}, {"style", style.empty() ? "Semi Bold" : style}};
    auto label = d.create("TEXT", id, "Label",
                          {{"characters", text}, {"fontSize", paramNumber(r, "fontSize", 16)}, {"fontName", fontName},
                           {"fills", Json::array({solidPaint(*ink, 1)})}, {"textAlignHorizontal", "CENTER"}});
    if (!label) return label.error();
    out["labelId"] = (*label)->id;
  }
  return out;
}

}  // namespace

// Pages, variables and save_version (which rollback and checkpoints use) are
// the catalogue's handlers.
void registerWorkflowOps(OpRegistry& ops) {
  // Each op name maps to one handler taking the document and the request; the names are what
  // clients send.
  ops.add("create_design_plan", createDesignPlan);
  ops.add("update_design_plan", updateDesignPlan);
  ops.add("get_design_plan", getDesignPlan);
  ops.add("run_design_audit", runDesignAudit);
  ops.add("approve_design_waiver", approveDesignWaiver);
  ops.add("finalize_design_plan", finalizeDesignPlan);
  ops.add("create_wireflow", createWireflow);
  ops.add("create_connector", createConnector);
  ops.add("create_shape_with_text", createShapeWithText);
}

}  // namespace vd::sim
