// The simulator's design workflow and export request types, against the
// Document without sockets: plan storage and its rules, the final audit's
// refusals, wireflows, rollback deletes and real exported files.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <stb_image.h>

#include "preview/base64.hpp"
#include "sim/ops.hpp"

using namespace vd;
using namespace vd::sim;

namespace {

// Wraps a request type, its params and node ids in a BridgeRequest the way the bridge hands one to
// the op registry; the requestId is a fixed string, the same for every request these tests send.
bridge::BridgeRequest req(std::string type, Json params = Json::object(), std::vector<std::string> ids = {}) {
  bridge::BridgeRequest r;
  r.type = std::move(type);
  r.requestId = "req-000000-1";
  r.nodeIds = std::move(ids);
  r.params = std::move(params);
  return r;
}

// One screen row with the given id used for its name and route, a single terminal "done" action
// and no state frames; it always starts at status planned, which is the only status a new screen
// may take.
Json screenRow(const std::string& id) {
  return {{"id", id},
          {"name", id + " screen"},
          {"status", "planned"},
          {"route", "/" + id},
          {"actions", Json::array({{{"id", "done"}, {"label", "Done"}, {"outcome", "terminal"}}})},
          {"stateFrames", Json::object()}};
}

// Builds create_design_plan params where the navigation inventory, expected coverage and screens
// all list the same ids in the same order, so each destination of a fresh plan is covered by a
// screen; for {"home", "cart"} each array gets two entries with routes "/home" and "/cart".
Json planParams(const std::string& name, const std::vector<std::string>& screens) {
  Json nav = Json::array(), coverage = Json::array(), rows = Json::array();
  for (const auto& s : screens) {
    nav.push_back({{"id", s}, {"label", s}, {"route", "/" + s}});
    coverage.push_back({{"id", s},
                        {"name", s + " screen"},
                        {"route", "/" + s},
                        {"requiredActions", Json::array({{{"id", "done"}, {"label", "Done"}, {"outcome", "terminal"}}})}});
    rows.push_back(screenRow(s));
  }
  return {{"name", name},
          {"sources", {{"repository", {"src/app"}}, {"existingFigma", {"none"}}, {"requirements", {"brief"}}}},
          {"navigationInventory", nav},
          {"expectedCoverage", coverage},
          {"screens", rows}};
}

// Each test gets a fresh registry and a sample document named "Shop"; the table-driven tests also
// reset doc at the start of every case so that state from one case cannot reach the next.
class SimWorkflow : public ::testing::Test {
 public:  // the finalize cases spoil a plan through these
  OpRegistry ops = defaultOps();
  Document doc = Document::sample("Shop");

  // Runs an op and returns its Result unchecked, for cases that expect a refusal and inspect its
  // message.
  Result<Json> run(const std::string& type, Json params = Json::object(), std::vector<std::string> ids = {}) {
    return ops.run(doc, req(type, std::move(params), std::move(ids)));
  }
  // Runs an op that must succeed: a failure is recorded with the op's message and a null Json is
  // returned so the test goes on to its next assertion.
  Json ok(const std::string& type, Json params = Json::object(), std::vector<std::string> ids = {}) {
    auto out = run(type, std::move(params), std::move(ids));
    EXPECT_TRUE(out) << type << ": " << out.error().message();
    return out ? *out : Json();
  }
  // Creates a top-level frame, 390 by 844 by default, and returns its id; the screen statuses need
  // a real FRAME to point at.
  std::string frame(double w = 390, double h = 844) {
    return ok("create_frame", {{"name", "Screen"}, {"width", w}, {"height", h}, {"fillColor", "#F5F5F5"}})["id"];
  }
  std::string createPlan(const std::string& name = "Shop", std::vector<std::string> screens = {"home"}) {
    return ok("create_design_plan", planParams(name, screens))["planId"];
  }
  // Asks for one screen through the screenIds filter, which narrows the answer's screens array to
  // that screen, hence index 0.
  Json screen(const std::string& planId, const std::string& id) {
    return ok("get_design_plan", {{"planId", planId}, {"screenIds", {id}}})["screens"][0];
  }
  // Takes one screen to verified with its evidence, the way an agent does.
  void verify(const std::string& planId, const std::string& id) {
    // The frame comes first because the built step needs a frameId naming an existing FRAME, and
    // the wireflow node points at the same frame.
    std::string f = frame();
    // A one-node wireflow with no connections is enough to give the wired step a wireflow id.
    std::string wf = ok("create_wireflow", {{"planId", planId}, {"name", "Flow/" + id},
                                            {"nodes", {{{"id", "a"}, {"kind", "screen"}, {"screenFrameId", f}}}},
                                            {"connections", Json::array()}})["id"];
    // The three patches run in this order because status may only advance one step at a time; the
    // last one carries the screenshot evidence and passing manual review that finalize later
    // insists on.
    for (Json patch : {Json{{"status", "built"}, {"frameId", f}}, Json{{"status", "wired"}, {"wireflowIds", {wf}}},
                       Json{{"status", "verified"}, {"screenshotEvidence", {"shots/" + id + ".png"}},
                            {"manualReview", {{"status", "pass"}}}}}) {
      // Each patch is a copy made by the loop, so adding the screen id here does not touch the
      // list above.
      patch["id"] = id;
      ok("update_design_plan", {{"planId", planId}, {"screens", {patch}}});
    }
  }
};

// Creating a plan adds a SECTION on the screens page, named after the plan, holding the plan as
// plugin data.
TEST_F(SimWorkflow, PlanLivesOnASectionOfTheScreensPage) {
  std::string planId = createPlan();
  const Node* section = doc.find(planId);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->type, "SECTION");
  EXPECT_EQ(section->name, "Design plan & validation/Shop");
  EXPECT_EQ(doc.find(section->parentId)->name, "Screens, Frames and UIs");
  EXPECT_TRUE(section->pluginData.count("designPlan"));
  // A second plan reuses the page instead of adding another.
  size_t pages = doc.pages().size();
  createPlan("Admin");
  EXPECT_EQ(doc.pages().size(), pages);
  // A second plan with an existing plan's name is refused rather than stored beside it.
  auto dup = run("create_design_plan", planParams("Shop", {"home"}));
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().message().find("exists already"), std::string::npos);
}

// Walks status changes from planned and checks which ones update_design_plan accepts.
TEST_F(SimWorkflow, StatusAdvancesOneStepAtATime) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // statuses applied in order; the last one is checked
    std::string wantError;           // substring; empty: accepted
  };
  std::vector<Case> cases = {
      {"planned to built", {"built"}, ""},
      {"planned to wired skips built", {"wired"}, "advance only one step"},
      {"planned to verified", {"verified"}, "advance only one step"},
      {"built back to planned", {"built", "planned"}, "advance only one step"},
      {"built stays built", {"built", "built"}, ""},
      {"unknown status", {"shipped"}, "unknown status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset the plan created in an earlier case would make the name "Shop" taken and
    // createPlan would fail.
    doc = Document::sample("Shop");
    std::string planId = createPlan();
    std::string f = frame();
    // Every case has at least one step, so this initial value is always replaced by a real result.
    Result<Json> last = Json();
    for (const auto& st : c.steps)
      last = run("update_design_plan", {{"planId", planId}, {"screens", {{{"id", "home"}, {"status", st}, {"frameId", f}}}}});
    if (c.wantError.empty()) {
      ASSERT_TRUE(last) << last.error().message();
      // For accepted cases the stored status must be the last one applied.
      EXPECT_EQ(screen(planId, "home")["status"], c.steps.back());
    } else {
      ASSERT_FALSE(last);
      EXPECT_NE(last.error().message().find(c.wantError), std::string::npos) << last.error().message();
    }
  }
}

TEST_F(SimWorkflow, UpdatesAreAppendOnlyAndRefuseWhatTheyMayNotSet) {
  std::string planId = createPlan("Shop", {"home", "cart"});
  // Holds both existing navigation ids plus a new one, because an update may add entries but not
  // drop an existing id.
  Json keepBoth = {{{"id", "home"}, {"label", "Home"}, {"route", "/home"}},
                   {{"id", "cart"}, {"label", "Cart"}, {"route", "/cart"}},
                   {{"id", "help"}, {"label", "Help"}, {"route", "/help"}}};
  struct Case {
    const char* name;
    Json patch;
    std::string wantError;
  };
  std::vector<Case> cases = {
      {"navigation drops an id", {{"navigationInventory", {keepBoth[0], keepBoth[2]}}}, "existing id cart is missing"},
      {"coverage drops an id", {{"expectedCoverage", {{{"id", "home"}, {"name", "Home"}}}}}, "existing id cart is missing"},
      {"new screen built at once", {{"screens", {{{"id", "help"}, {"status", "built"}}}}}, "must start with status=planned"},
      {"waived check", {{"screens", {{{"id", "home"}, {"checks", {{"layout", {{"status", "waived"}}}}}}}}}, "cannot set waived"},
      {"removing screens", {{"removeScreenIds", {"cart"}}}, "append-only"},
      {"built without a real frame", {{"screens", {{{"id", "home"}, {"status", "built"}, {"frameId", "9:99"}}}}},
       "is not a FRAME"},
      {"navigation grows", {{"navigationInventory", keepBoth}}, ""},
      {"new planned screen", {{"screens", {{{"id", "help"}, {"name", "Help"}}}}}, ""},
  };
  // All cases share one plan; the two accepted cases come last, so every refusal is tried against
  // the same starting plan.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json before = ok("get_design_plan", {{"planId", planId}});
    // c is taken by non-const reference because the planId is added to its patch here.
    c.patch["planId"] = planId;
    auto out = run("update_design_plan", c.patch);
    Json after = ok("get_design_plan", {{"planId", planId}});
    if (c.wantError.empty()) {
      ASSERT_TRUE(out) << out.error().message();
      continue;
    }
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().message().find(c.wantError), std::string::npos) << out.error().message();
    // A refused update must leave the stored plan exactly as it was, even when part of its patch
    // would have been valid.
    EXPECT_EQ(before, after) << "a refused update changed the stored plan";
  }
  // After the accepted cases the navigation holds home, cart and help, and the new help screen
  // sits third, after home and cart, still planned.
  Json plan = ok("get_design_plan", {{"planId", planId}});
  EXPECT_EQ(plan["navigationInventory"].size(), 3u);
  EXPECT_EQ(plan["screens"][2]["status"], "planned");
}

// Without planId the op picks the document's only plan; it refuses when there is none or more than
// one.
TEST_F(SimWorkflow, GetDesignPlanChoosesTheOnlyPlanAndShapesItsAnswer) {
  auto none = run("get_design_plan");
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().message().find("No design plan"), std::string::npos);

  std::string planId = createPlan("Shop", {"home", "cart"});
  Json full = ok("get_design_plan");
  EXPECT_EQ(full["planId"], planId);
  EXPECT_EQ(full["screens"].size(), 2u);

  // The summary counts screens by status, reports a positive blocker count while screens are
  // unverified, keeps screen ids in plan order and leaves out the full navigation inventory.
  Json summary = ok("get_design_plan", {{"summary", true}});
  EXPECT_EQ(summary["coverage"]["planned"], 2);
  EXPECT_EQ(summary["coverage"]["verified"], 0);
  EXPECT_GT(summary["blockers"].get<int>(), 0);
  EXPECT_EQ(summary["screens"][1]["id"], "cart");
  EXPECT_FALSE(summary.contains("navigationInventory"));

  // screenIds narrows both the screens and the expected coverage to those ids; an id the plan
  // lacks is refused.
  Json some = ok("get_design_plan", {{"screenIds", {"cart"}}});
  ASSERT_EQ(some["screens"].size(), 1u);
  EXPECT_EQ(some["screens"][0]["id"], "cart");
  ASSERT_EQ(some["expectedCoverage"].size(), 1u);
  EXPECT_EQ(some["expectedCoverage"][0]["id"], "cart");
  EXPECT_FALSE(run("get_design_plan", {{"screenIds", {"nope"}}}));

  // Once a second plan exists the implicit choice is refused, but an explicit planId still works.
  createPlan("Admin");
  auto two = run("get_design_plan");
  ASSERT_FALSE(two);
  EXPECT_NE(two.error().message().find("pass planId"), std::string::npos);
  EXPECT_TRUE(run("get_design_plan", {{"planId", planId}}));
}

TEST_F(SimWorkflow, FinalizeRefusesEachMissingPieceAndAcceptsACompletePlan) {
  struct Case {
    const char* name;
    // Damages a plan that verify has just brought to a finalizable state; it receives the fixture
    // so it can call its helpers.
    std::function<void(SimWorkflow&, const std::string& planId)> spoil;
    std::string wantBlocker;
  };
  std::vector<Case> cases = {
      {"another screen only built",
       [](SimWorkflow& t, const std::string& p) {
         // An extra screen needs two updates, because a new screen must first be stored as planned
         // before it can move to built.
         std::string f = t.frame();
         t.ok("update_design_plan", {{"planId", p}, {"screens", {{{"id", "extra"}, {"name", "Extra"}}}}});
         t.ok("update_design_plan", {{"planId", p}, {"screens", {{{"id", "extra"}, {"status", "built"}, {"frameId", f}}}}});
       },
       "screen extra is built, not verified"},
      {"no screenshot evidence",
       [](SimWorkflow& t, const std::string& p) {
         // Clearing the evidence of a verified screen is accepted by the update and caught only by
         // finalize.
         t.ok("update_design_plan", {{"planId", p}, {"screens", {{{"id", "home"}, {"screenshotEvidence", Json::array()}}}}});
       },
       "no screenshot evidence"},
      {"manual review failed",
       [](SimWorkflow& t, const std::string& p) {
         t.ok("update_design_plan", {{"planId", p}, {"screens", {{{"id", "home"}, {"manualReview", {{"status", "fail"}}}}}}});
       },
       "manual review has not passed"},
      {"uncovered destination",
       [](SimWorkflow& t, const std::string& p) {
         // The existing coverage is copied and extended because an update that drops an existing
         // coverage id is refused.
         Json cov = t.ok("get_design_plan", {{"planId", p}})["expectedCoverage"];
         cov.push_back({{"id", "settings"}, {"name", "Settings"}, {"route", "/settings"}});
         t.ok("update_design_plan", {{"planId", p}, {"expectedCoverage", cov}});
       },
       "coverage settings has no screen"},
      {"tiny text fails accessibility",
       [](SimWorkflow& t, const std::string& p) {
         // Eight-point text placed inside home's verified frame turns the audit's accessibility
         // check for that screen to fail.
         std::string f = t.screen(p, "home")["frameId"];
         t.ok("create_text", {{"parentId", f}, {"text", "fine print"}, {"fontSize", 8}});
       },
       "check accessibility is fail"},
      {"nothing spoiled", [](SimWorkflow&, const std::string&) {}, ""},
  };
  // Every case starts from a fresh document with one verified screen, so each blocker is caused by
  // its own spoil step alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc = Document::sample("Shop");
    std::string planId = createPlan();
    verify(planId, "home");
    c.spoil(*this, planId);
    auto out = run("finalize_design_plan", {{"planId", planId}});
    if (c.wantBlocker.empty()) {
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ((*out)["finalized"], true);
      continue;
    }
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().message().find(c.wantBlocker), std::string::npos) << out.error().message();
    // A refused finalize leaves the plan unfinalized.
    EXPECT_EQ(ok("get_design_plan", {{"planId", planId}})["finalized"], false);
  }
}

TEST_F(SimWorkflow, AuditFailsUnverifiedScreensAndWaiversSurviveIt) {
  std::string planId = createPlan();
  // A just-created plan's screen fails all seven audit categories, since none of its work or
  // evidence exists yet.
  Json audit = ok("run_design_audit", {{"planId", planId}});
  for (const char* cat : {"layout", "typography", "colors", "states-interactions", "responsive", "assets", "accessibility"})
    EXPECT_EQ(audit["checks"]["home"][cat]["status"], "fail") << cat;

  // A waiver without the user's approval is refused.
  auto unapproved = run("approve_design_waiver", {{"planId", planId}, {"screenId", "home"}, {"category", "assets"},
                                                  {"reason", "no assets"}, {"approvedByUser", false}});
  EXPECT_FALSE(unapproved);
  // An approved waiver turns that one category to waived and keeps its reason, while the other
  // categories still fail.
  ok("approve_design_waiver", {{"planId", planId}, {"screenId", "home"}, {"category", "assets"},
                               {"reason", "no assets in this screen"}, {"approvedByUser", true}});
  audit = ok("run_design_audit", {{"planId", planId}});
  EXPECT_EQ(audit["checks"]["home"]["assets"]["status"], "waived");
  EXPECT_EQ(audit["checks"]["home"]["assets"]["waiver"]["reason"], "no assets in this screen");
  EXPECT_EQ(audit["checks"]["home"]["layout"]["status"], "fail");

  // After the screen is verified its checks pass and no blockers are left, with the assets waiver
  // still in place.
  verify(planId, "home");
  audit = ok("run_design_audit", {{"planId", planId}});
  EXPECT_EQ(audit["checks"]["home"]["layout"]["status"], "pass");
  EXPECT_EQ(audit["blockers"], 0);
  // A passing check has nothing to waive.
  EXPECT_FALSE(run("approve_design_waiver", {{"planId", planId}, {"screenId", "home"}, {"category", "layout"},
                                             {"reason", "x"}, {"approvedByUser", true}}));
}

// A wireflow is a FRAME on the screens page with a RECTANGLE backdrop named after the flow's
// suffix, and its connections are nodes inside that frame.
TEST_F(SimWorkflow, WireflowMakesAFlowFrameABackdropAndItsConnections) {
  std::string planId = createPlan();
  std::string a = frame(), b = frame();
  Json out = ok("create_wireflow",
                {{"planId", planId}, {"name", "Flow/Checkout"},
                 {"nodes", {{{"id", "a"}, {"kind", "screen"}, {"screenFrameId", a}},
                            {{"id", "b"}, {"kind", "screen"}, {"screenFrameId", b}}}},
                 {"connections", {{{"from", "a"}, {"to", "b"}, {"label", "Pay"}}}}});
  const Node* flow = doc.find(out["id"]);
  const Node* backdrop = doc.find(out["backdropId"]);
  ASSERT_TRUE(flow && backdrop);
  EXPECT_EQ(flow->type, "FRAME");
  EXPECT_EQ(flow->name, "Flow/Checkout");
  EXPECT_EQ(backdrop->type, "RECTANGLE");
  EXPECT_EQ(backdrop->name, "Backdrop/Checkout");
  EXPECT_EQ(doc.find(flow->parentId)->name, "Screens, Frames and UIs");
  ASSERT_EQ(out["connections"].size(), 1u);
  EXPECT_EQ(doc.find(out["connections"][0]["connectionId"])->parentId, flow->id);

  struct Bad {
    Json params;
    std::string wantError;
  };
  // An unknown planId is refused, and so is a screen node whose screenFrameId names a sample node
  // that is not a FRAME.
  for (const auto& c : std::vector<Bad>{
           {{{"planId", "7:77"}, {"name", "Flow/X"}}, "Design plan not found"},
           {{{"planId", planId}, {"name", "Flow/X"}, {"nodes", {{{"id", "a"}, {"kind", "screen"}, {"screenFrameId", "1:3"}}}}},
            "is not a FRAME"},
       }) {
    auto bad = run("create_wireflow", c.params);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find(c.wantError), std::string::npos) << bad.error().message();
  }
  // A standalone connector is also made as a FRAME named "Connector", the same node type used for
  // wireflow connections.
  Json connector = ok("create_connector", {{"fromNodeId", a}, {"toNodeId", b}});
  EXPECT_EQ(connector["name"], "Connector");
  EXPECT_EQ(doc.find(connector["id"])->type, "FRAME") << "a Figma Design file has no CONNECTOR nodes";
  EXPECT_EQ(doc.find(out["connections"][0]["connectionId"])->type, "FRAME");
}

// FigJam's SHAPE_WITH_TEXT does not exist in a Figma Design file: the shape is
// a FRAME holding the shape and its label, with the defaults the tool
// description names.
TEST_F(SimWorkflow, ShapeWithTextIsAFrameWithTheDescribedDefaults) {
  struct Case {
    const char* name;
    Json params;
    std::string wantName, wantShape, wantChild;  // wantChild: the shape layer's type
    double width, height;
  };
  // Defaults are a 240 by 160 DIAMOND named "Decision" plus " · " and the text; the diamond is
  // drawn as a VECTOR, an ellipse as an ELLIPSE and a rounded rectangle as a RECTANGLE.
  std::vector<Case> cases = {
      {"defaults: a 240x160 diamond named after its text", {{"text", "Paid?"}}, "Decision · Paid?", "DIAMOND", "VECTOR", 240, 160},
      {"a lower-case shape is accepted", {{"text", "Start"}, {"shape", "ellipse"}}, "Decision · Start", "ELLIPSE", "ELLIPSE", 240, 160},
      {"a process block with its own name and size",
       {{"text", "Charge"}, {"shape", "ROUNDED_RECTANGLE"}, {"name", "Process · Charge"}, {"width", 200}, {"height", 80}},
       "Process · Charge", "ROUNDED_RECTANGLE", "RECTANGLE", 200, 80},
      {"no text: no label, a plain name", Json::object(), "Decision", "DIAMOND", "VECTOR", 240, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json out = ok("create_shape_with_text", c.params);
    const Node* frame = doc.find(out["id"]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->type, "FRAME");
    EXPECT_EQ(frame->name, c.wantName);
    EXPECT_EQ(out["name"], c.wantName);
    EXPECT_EQ(out["shape"], c.wantShape);
    EXPECT_EQ(frame->props["width"], c.width);
    EXPECT_EQ(frame->props["height"], c.height);
    const Node* shape = doc.find(out["shapeId"]);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->type, c.wantChild);
    EXPECT_EQ(shape->parentId, frame->id);
    // Every shape layer gets stroke weight 4, whatever the shape.
    EXPECT_EQ(shape->props["strokeWeight"], 4);
    // A label node exists only when text was given, in 16-point Semi Bold.
    bool hasText = c.params.contains("text");
    ASSERT_EQ(out.contains("labelId"), hasText);
    if (hasText) {
      const Node* label = doc.find(out["labelId"]);
      EXPECT_EQ(label->props["fontSize"], 16);
      EXPECT_EQ(label->props["fontName"]["style"], "Semi Bold");
    }
  }
  // An unknown shape is refused with a message that names the four accepted shapes and echoes the
  // given value.
  auto bad = run("create_shape_with_text", {{"shape", "HEXAGON"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "shape must be DIAMOND, ELLIPSE, ROUNDED_RECTANGLE, or SQUARE (got HEXAGON)");
}

TEST_F(SimWorkflow, RollbackDeletesPagesVariablesAndCollections) {
  std::string page = ok("add_page", {{"name", "Scratch"}})["id"];
  ok("create_frame", {{"parentId", page}, {"name", "On scratch"}});
  // Counted after the frame is added, so the drop by two below covers the page and the frame it
  // holds.
  size_t nodes = doc.size();
  Json page2 = ok("delete_page", {{"pageId", page}});
  EXPECT_EQ(page2["name"], "Scratch");
  EXPECT_EQ(doc.find(page), nullptr);
  EXPECT_EQ(doc.size(), nodes - 2) << "the page's frame must go with it";

  std::string coll = ok("create_variable_collection", {{"name", "Brand"}})["id"];
  std::string var = ok("create_variable", {{"name", "primary"}, {"collectionId", coll}, {"type", "COLOR"}})["id"];
  std::string var2 = ok("create_variable", {{"name", "gap"}, {"collectionId", coll}, {"type", "FLOAT"}})["id"];
  EXPECT_NE(var, var2);

  struct Case {
    const char* name;
    Json params;
    std::string wantError;
  };
  // The cases share state in order: the first delete removes var, so the second finds nothing, and
  // deleting the collection removes var2 with it.
  std::vector<Case> cases = {
      {"variable", {{"variableId", var}}, ""},
      {"variable twice", {{"variableId", var}}, "Variable not found"},
      {"collection with its variables", {{"collectionId", coll}}, ""},
      {"variable of a deleted collection", {{"variableId", var2}}, "Variable not found"},
      {"neither", Json::object(), "variableId or collectionId is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run("delete_variable", c.params);
    if (c.wantError.empty()) {
      EXPECT_TRUE(out) << out.error().message();
    } else {
      ASSERT_FALSE(out);
      EXPECT_NE(out.error().message().find(c.wantError), std::string::npos);
    }
  }
  // A deleted collection can no longer take new variables.
  EXPECT_FALSE(run("create_variable", {{"name", "x"}, {"collectionId", coll}, {"type", "COLOR"}}));

  // Pages: by name, unknown, and never the last one.
  EXPECT_FALSE(run("delete_page", {{"pageName", "Nowhere"}}));
  // The sample document has a page named Components; deleting it with Scratch already gone leaves
  // only one page for the next call.
  EXPECT_TRUE(run("delete_page", {{"pageName", "Components"}}));
  auto last = run("delete_page", {{"pageId", doc.pages().front()}});
  ASSERT_FALSE(last);
  EXPECT_NE(last.error().message().find("only page"), std::string::npos);
}

// ---- exports ----

std::string decoded(const Json& b64) {
  // Decodes an export's base64 payload; a decoding failure is recorded and an empty string
  // returned.
  auto bytes = preview::base64Decode(b64.get<std::string>());
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

// Parses the PDF from memory with qpdf and returns its page count; when width is asked for, it
// reads the first page's MediaBox upper-right x, which equals the page width when the box starts
// at 0.
int pdfPages(const std::string& bytes, double* width = nullptr) {
  QPDF pdf;
  pdf.processMemoryFile("export.pdf", bytes.data(), bytes.size());
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  if (width && !pages.empty()) *width = pages[0].getMediaBox().getArrayItem(2).getNumericValue();
  return static_cast<int>(pages.size());
}

TEST_F(SimWorkflow, ScreenshotsAreRealFilesOfTheRequestedSize) {
  std::string big = frame(2400, 1200);
  struct Case {
    const char* name;
    std::string id;
    Json params;
    int w, h;
    std::string magic;  // leading bytes of the file
  };
  // Raster sizes are the node size times the scale: 390 by 844 at 2 gives 780 by 1688; the clamp
  // turns 2400 by 1200 into 1568 by 784, keeping the 2:1 ratio.
  std::vector<Case> cases = {
      {"PNG at scale 1", "1:2", {{"format", "PNG"}}, 390, 844, "\x89PNG"},
      {"PNG by default at scale 2", "1:2", {{"scale", 2}}, 780, 1688, "\x89PNG"},
      {"JPG at half", "1:3", {{"format", "JPG"}, {"scale", 0.5}}, 179, 100, "\xFF\xD8\xFF"},
      {"clamped for vision", big, {{"clampToVision", true}}, 1568, 784, "\x89PNG"},
      {"not clamped without the flag", big, Json::object(), 2400, 1200, "\x89PNG"},
      {"SVG", "1:2", {{"format", "SVG"}}, 390, 844, "<svg"},
      {"PDF", "1:2", {{"format", "PDF"}}, 390, 844, "%PDF"},
      // Vector exports take no scale in Figma: they come out at the node's size.
      {"SVG ignores the scale", "1:2", {{"format", "SVG"}, {"scale", 2}}, 390, 844, "<svg"},
      {"PDF ignores the scale", "1:2", {{"format", "PDF"}, {"scale", 3}}, 390, 844, "%PDF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json out = ok("get_screenshot", c.params, {c.id});
    ASSERT_EQ(out["exports"].size(), 1u);
    const Json& e = out["exports"][0];
    EXPECT_EQ(e["nodeId"], c.id);
    EXPECT_EQ(e["width"], c.w);
    EXPECT_EQ(e["height"], c.h);
    std::string bytes = decoded(e["base64"]);
    EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
    // A PDF must hold one page as wide as the node; an SVG is checked only by its leading bytes;
    // rasters have their header read by stb_image for their real pixel size.
    if (c.magic == "%PDF") {
      double width = 0;
      EXPECT_EQ(pdfPages(bytes, &width), 1);
      EXPECT_DOUBLE_EQ(width, c.w);
    } else if (c.magic != "<svg") {
      int w = 0, h = 0, comp = 0;
      ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &w, &h, &comp));
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    }
  }
  // Several node ids give one export each, in the order given.
  Json two = ok("get_screenshot", Json::object(), {"1:2", "1:3"});
  EXPECT_EQ(two["exports"].size(), 2u);
  EXPECT_EQ(two["exports"][1]["nodeName"], "Card");

  // Without nodeIds the selection is exported; with nothing selected there is nothing to export.
  doc.find(doc.rootId())->props["selection"] = Json::array({"1:3", "1:2"});
  Json selected = ok("get_screenshot", {{"clampToVision", true}});
  ASSERT_EQ(selected["exports"].size(), 2u);
  EXPECT_EQ(selected["exports"][0]["nodeId"], "1:3");
  EXPECT_EQ(selected["exports"][1]["nodeId"], "1:2");
  // The selection is cleared so that the empty-nodeIds case below finds nothing selected.
  doc.find(doc.rootId())->props["selection"] = Json::array();

  // Each refusal names its cause; 101 copies of one id count as 101 nodes against the limit of
  // 100.
  for (const auto& [ids, params, want] : std::vector<std::tuple<std::vector<std::string>, Json, std::string>>{
           {{"1:2", "9:9"}, Json::object(), "Node not found: 9:9"},
           {{"0:1"}, Json::object(), "cannot be exported"},
           {{"1:2"}, Json{{"format", "GIF"}}, "Unsupported export format"},
           {{"1:2"}, Json{{"scale", 40}}, "use a smaller scale"},  // refused, not a 15600x33760 allocation
           {{}, Json::object(), "Nothing to export: no nodeIds were given and nothing is selected"},
           {std::vector<std::string>(101, "1:2"), Json::object(), "101 nodes are more than one export takes (100)"},
       }) {
    auto bad = run("get_screenshot", params, ids);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find(want), std::string::npos) << bad.error().message();
  }
}

TEST_F(SimWorkflow, FramePdfsAndPreviewSizes) {
  // Each frame becomes its own single-page PDF; one unknown id makes the whole request fail.
  Json out = ok("export_frames_to_pdf", Json::object(), {"1:2", "1:3"});
  ASSERT_EQ(out["frames"].size(), 2u);
  for (const auto& f : out["frames"]) EXPECT_EQ(pdfPages(decoded(f["base64"])), 1);
  EXPECT_FALSE(run("export_frames_to_pdf", Json::object(), {"1:2", "4:4"}));

  // Depth 0 leaves out children; the bounds give the nodes' own sizes, 390 wide for 1:2 and 200
  // high for 1:3.
  Json ctx = ok("get_design_context", {{"depth", 0}, {"preview", true}}, {"1:2", "1:3"});
  ASSERT_EQ(ctx["context"].size(), 2u);
  EXPECT_EQ(ctx["context"][0]["id"], "1:2");
  EXPECT_EQ(ctx["context"][0]["bounds"]["width"], 390);
  EXPECT_EQ(ctx["context"][1]["bounds"]["height"], 200);
  EXPECT_FALSE(ctx["context"][0].contains("children"));
}

}  // namespace
