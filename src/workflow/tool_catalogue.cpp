// The design-workflow entries of the tool catalogue: names, descriptions,
// input schemas and handlers of the wireflow, design-plan and change-session
// groups, each in the order the agent sees them.
#include "mcp/schema.hpp"
#include "tools/tool_def.hpp"
#include "workflow/register.hpp"
#include "workflow/design_plan_schema.hpp"
#include "workflow/design_plan_tools.hpp"
#include "workflow/session_tools.hpp"
#include "validate/wireflow.hpp"
#include "workflow/wireflow_tools.hpp"

namespace vd::workflow {
namespace {

using mcp::Prop;
using tools::ToolDef;

// ---- wireflows -------------------------------------------------------------

OrderedJson flowNodeSchema() {
  // Schema of one element of create_wireflow's nodes array. Only id and kind are required, and
  // kind is limited to validate::wireflowKinds(), so the enum the agent sees and the values the
  // validator accepts come from one list. Rules such as screenFrameId being needed for kind=screen
  // are stated in text only; a flat object schema cannot express them.
  return mcp::objectSchema({
      {"id", Prop::string("Unique caller-defined key used by connections, e.g. 'order-form'").required()},
      {"kind", Prop::string("screen, process, decision, start, or end").enumOf(validate::wireflowKinds()).required()},
      {"label", Prop::string("Visible node label; defaults to id")},
      {"caption", Prop::string("kind=screen only. Short note describing what produced this screen, e.g. '\"Select\" "
                               "button tapped'. Drawn above the screen and laid out as part of its box.")},
      {"screenFrameId",
       Prop::string("kind=screen: completed UI FRAME ID (colon format); becomes the flow node at its own size")},
      {"x", Prop::number("X offset from the flow origin")},
      {"y", Prop::number("Y offset from the flow origin")},
      {"width", Prop::number("Optional positive width override")},
      {"height", Prop::number("Optional positive height override")},
  });
}

// Schema of one connection: from, to and label are required. actionId and sourceActionNodeId are
// needed only when from names a screen, a condition the schema cannot state, so it lives in their
// descriptions. route is restricted to validate::connectorRoutes(), the same source the validator
// uses.
OrderedJson flowConnectionSchema() {
  return mcp::objectSchema({
      {"from", Prop::string("Source local node id").required()},
      {"to", Prop::string("Target local node id").required()},
      {"label", Prop::string("Required visible connection label, e.g. SUBMIT, YES, NO, denied").required()},
      {"caption", Prop::string("Optional smaller note drawn under the label in the same break in the arrow, e.g. "
                               "'assume they weren't added to a folder before'")},
      {"actionId",
       Prop::string("Stable action ID declared on the source plan screen; required when from references kind=screen")},
      {"sourceActionNodeId", Prop::string("Real CTA/action node ID inside the source high-fidelity FRAME; required "
                                          "when from references kind=screen")},
      {"route", Prop::string("Connector route (default auto)").enumOf(validate::connectorRoutes())},
      {"showLabel", Prop::boolean("Draw label text; defaults true when label is non-empty")},
  });
}

// Top-level arguments of create_wireflow. planId, name, nodes and connections are required; name
// must be non-empty, and each array declares at least one item. The defaults quoted here (padding
// 160, gutter 240, background #2F2F2F) are text for the agent only, since no default values are
// set in the schema. SessionManager::validateWireflowPlan is the check that ties a create_wireflow
// planId to the active product-ui session's plan.
tools::Params createWireflowParams() {
  return {
      {"planId", Prop::string("Design plan Section ID returned by create_design_plan. Every screenFrameId and screen "
                              "action must be registered in this plan.")
                     .required()},
      {"name", Prop::string("Logical flow name, e.g. 'Create order'. The enclosing frame is always named 'Flow/Create "
                            "order'; an existing Flow/ prefix is accepted.")
                   .set("minLength", 1)
                   .required()},
      {"nodes", Prop::array("Flow nodes. Every node needs a unique local id and kind. kind=screen requires a "
                            "plan-registered high-fidelity screenFrameId.",
                            flowNodeSchema())
                    .minItems(1)
                    .required()},
      {"connections", Prop::array("Directed arrows between local node IDs. Every arrow requires a visible label; use "
                                  "action labels for screen transitions and YES/NO for decision branches.",
                                  flowConnectionSchema())
                          .minItems(1)
                          .required()},
      {"x", Prop::number("Flow origin X on the Screens, Frames and UIs page (default: the top-left of its screens "
                         "minus padding)")},
      {"y", Prop::number("Flow origin Y on the page (default: as for x)")},
      {"width", Prop::number("Optional positive enclosing frame width; otherwise fits the content")},
      {"height", Prop::number("Optional positive enclosing frame height; otherwise fits the content")},
      {"padding", Prop::number("Optional inner padding override (default 160)")},
      {"gutter", Prop::number("Optional graph-layout gap override (default 240): the space a labelled connector has "
                              "to fit between two ranks.")},
      {"backgroundColor", Prop::string("Enclosing frame fill as hex (default #2F2F2F)")},
      {"fontStyle", Prop::string("Label font style (default Semi Bold)")},
      {"parentId", Prop::string("Optional parent container ID on Screens, Frames and UIs. Defaults to that exact page; "
                                "the returned Flow/<name> node is always a FRAME.")},
  };
}

// No field is marked required. The two ways of giving endpoints (fromNodeId with toNodeId, or x,
// y, x2, y2 page coordinates) are alternatives that a required list cannot express, so their
// pairing rules appear only in the descriptions. Unlike the connection schema above, route here is
// a plain string, with its four choices spelled out in text.
tools::Params createConnectorParams() {
  return {
      {"fromNodeId", Prop::string("Source node ID in colon format. Requires toNodeId.")},
      {"toNodeId", Prop::string("Target node ID in colon format. Requires fromNodeId.")},
      {"x", Prop::number("Start X in page coordinates (used when node IDs are omitted)")},
      {"y", Prop::number("Start Y in page coordinates")},
      {"x2", Prop::number("End X in page coordinates — the arrowhead lands here")},
      {"y2", Prop::number("End Y in page coordinates")},
      {"route", Prop::string("auto (default), straight, elbow-h (horizontal leg first), or elbow-v (vertical leg "
                             "first)")},
      {"label", Prop::string("Visible action/branch label e.g. 'SUBMIT', 'YES', or 'denied'. Also becomes the "
                             "connector layer name.")},
      {"subLabel", Prop::string("Optional caption drawn under the label in the same break in the shaft, one size down "
                                "and dimmed, e.g. 'assume they weren't added to a folder before'")},
      {"showLabel", Prop::boolean("Draw label as real text in a break cut into the shaft (default true when label is "
                                  "non-empty)")},
      {"strokeColor", Prop::string("Arrow color as hex (default #757575)")},
      {"strokeWeight", Prop::number("Full-scale shaft thickness in pixels (default 4); create_wireflow scales it "
                                    "internally with screen geometry")},
      {"labelColor", Prop::string("Label text color when showLabel is set (defaults to semantic green for YES, "
                                  "orange-red for NO, or a neutral color contrasting with the background behind the "
                                  "label)")},
      {"labelBackgroundColor", Prop::string("Color the label sits on, used only to pick readable label contrast — "
                                            "nothing is painted (default #FFFFFF; wireflows pass their own background "
                                            "color)")},
      {"fontFamily", Prop::string("Label font family (default Inter)")},
      {"fontStyle", Prop::string("Label font style (default Semi Bold)")},
      {"subLabelFontStyle", Prop::string("subLabel font style (default Regular)")},
      {"subLabelColor", Prop::string("subLabel text color as hex (defaults to the label color, drawn dimmed)")},
      {"fontSize", Prop::number("Full-scale label font size (default 18); the subLabel is drawn at 58% of it")},
      {"parentId", Prop::string("Parent node ID in colon format. Defaults to current page. Endpoints are always page "
                                "coordinates regardless of parent.")},
  };
}

// Every field is optional, and each description quotes the default used when it is omitted. For
// example, an empty argument object describes a 240 by 160 DIAMOND at 0,0 with a white fill.
tools::Params createShapeWithTextParams() {
  return {
      {"text", Prop::string("Label drawn inside the shape e.g. 'Camera permission?'")},
      {"shape", Prop::string("DIAMOND (default), ELLIPSE, ROUNDED_RECTANGLE, or SQUARE")},
      {"x", Prop::number("X in parent (default 0)")},
      {"y", Prop::number("Y in parent (default 0)")},
      {"width", Prop::number("Width in pixels (default 240)")},
      {"height", Prop::number("Height in pixels (default 160)")},
      {"fillColor", Prop::string("Shape fill as hex (default #FFFFFF)")},
      {"strokeColor", Prop::string("Shape stroke as hex (default #757575)")},
      {"strokeWeight", Prop::number("Stroke weight in pixels (default 4)")},
      {"cornerRadius", Prop::number("Corner radius; applies to every shape including the diamond's points")},
      {"textColor", Prop::string("Label color as hex (default #1A1A1A)")},
      {"fontFamily", Prop::string("Label font family (default Inter)")},
      {"fontStyle", Prop::string("Label font style (default Semi Bold)")},
      {"fontSize", Prop::number("Label font size (default 16)")},
      {"name", Prop::string("Frame name (default 'Decision · <text>')")},
      {"parentId", Prop::string("Parent node ID (colon format). Default: current page.")},
  };
}

// Text the agent reads for create_wireflow. Its ordering rules (setup_design_document and
// create_design_plan first) and its layout rules are instructions; nothing here checks them. It
// names create_connector and create_shape_with_text as repair primitives, which matches how those
// two tools describe themselves.
const char* kCreateWireflowDescription =
    "HIGH-FIDELITY product-UI flow map only. Creates ONE no-fill FRAME named 'Flow/<name>' on 'Screens, Frames and "
    "UIs', layered above the screens, holding arrows, labels, decision diamonds, process blocks, terminators and "
    "screen captions, plus a filled Backdrop/<name> rectangle behind the screens. Call setup_design_document and "
    "create_design_plan first.\n\nnodes use caller-defined ids; connections reference them. kind=screen requires "
    "screenFrameId: a completed high-fidelity UI FRAME registered in the required planId. Arrows connect that real "
    "FRAME (never a copy or scaled picture); it keeps its size, name and parent, so it can appear in many flows but "
    "only once per flow. screenScale/scale are errors; Low-fidelity wireframe nodes are not accepted. Other kinds: "
    "decision (diamond), process (rounded block), start/end (terminators). Layout ranks left-to-right; node x/y are "
    "offsets from the flow origin. A screen inside a Section (a swarm lane) or placed by an earlier flow stays put, "
    "and passing x/y for it is an error; other screens move but step past existing page nodes, and an explicit x/y "
    "that lands on one is an error.\n\nEvery connection needs a non-empty visible label (SUBMIT, YES, NO), drawn in "
    "a break cut into the arrow, plus optional caption. Connections leaving a screen also need actionId and "
    "sourceActionNodeId (a plan-registered action and its real CTA node). create_connector and "
    "create_shape_with_text are low-level repair primitives.";

// The defaults stated here (#757575, weight 4, Inter Semi Bold) repeat the ones in
// createConnectorParams, so a change to one should be made to the other as well.
const char* kCreateConnectorDescription =
    "Low-level flow arrow; prefer create_wireflow for a whole flow. When repairing a flow, set parentId to its "
    "Flow/<name> FRAME; never leave connectors loose on the page.\n\nDraws a stroked VECTOR route with an open "
    "chevron head (#757575, weight 4, 24px elbow radius, full scale), as a FRAME (native CONNECTOR is "
    "FigJam-only). It does not follow moved nodes: redraw after moving.\n\nEndpoints: fromNodeId + toNodeId (facing "
    "edges chosen automatically) or x, y, x2, y2 page coordinates. Routing is orthogonal: straight when aligned, "
    "else elbow; route forces the first leg.\n\nPass a concise label for every arrow: it is cut into the shaft as "
    "bare text. subLabel adds a smaller caption under it. YES is green, NO orange-red unless labelColor overrides. "
    "showLabel=false only for deliberate unlabelled repairs.";

// The stroke, fill and font defaults named here repeat those in createShapeWithTextParams, so keep
// the two in step.
const char* kCreateShapeWithTextDescription =
    "Low-level flow shape; prefer create_wireflow for a whole flow. When repairing a flow, set parentId to its "
    "Flow/<name> FRAME.\n\nEmits a FRAME with a shape and centred label (native SHAPE_WITH_TEXT is FigJam-only), "
    "named 'Decision · <text>'. DIAMOND = decision (label wraps to its waist), ELLIPSE = start/end, "
    "ROUNDED_RECTANGLE and SQUARE = process. Defaults match create_connector: white fill, #757575 stroke weight 4, "
    "Inter Semi Bold 16.";

// ---- design plans ----------------------------------------------------------

const char* kCreateDesignPlanDescription =
    "Create the product-UI coverage and validation plan before building screens. Stored as versioned plugin data "
    "and shown as Section \"Design plan & validation/<name>\" on \"Screens, Frames and UIs\". Call "
    "setup_design_document first.\n\nTriangulate repository routes/sidebar/permissions, existing Figma screens and "
    "written requirements. navigationInventory must list every sidebar/menu destination; each ID needs an exact "
    "expectedCoverage/screens row pair (navigationId for role/state variants). Record every required action/CTA "
    "with a structured outcome, and record action nodes and state FRAMEs as built. Screens start planned, then "
    "planned -> built -> wired -> verified. High-fidelity only; normal tools cannot waive a failure.";

// The registration below marks this tool as destructive and idempotent. That relies on the
// append-only and one-step rules described here, under which replaying the same patch leaves the
// plan as it was.
const char* kUpdateDesignPlanDescription =
    "Append navigation/expected coverage and update traceability or evidence in a design plan. navigationInventory "
    "and expectedCoverage are append-only: preserve every existing stable ID and add newly discovered destinations. "
    "Coverage transitions are monotonic and may advance only one step through planned -> built -> wired -> "
    "verified. New screen upserts must start planned. This tool refuses waived; only approve_design_waiver may "
    "waive a check after explicit user approval.";

// get_design_plan is the only one of the six design-plan tools registered as read-only. Its
// summary and screenIds inputs are declared by getDesignPlanParams.
const char* kGetDesignPlanDescription =
    "Read the versioned design plan, coverage statuses, validation checks, traceability sources, evidence, and "
    "waivers from Figma. The full plan is large: to resume, call with summary=true; a builder recovering its own "
    "screen passes screenIds.";

// run_design_audit takes only a planId (planIdOnlyParams), so the auditSpec it compares against
// must already be in the plan. That is why the text tells the agent to populate it before calling.
const char* kRunDesignAuditDescription =
    "Run a fresh deterministic structural audit against every covered high-fidelity FRAME. Checks layout "
    "alignment/spacing/sizing and clipping; typography consistency, baselines, and decoration; exact paints/token "
    "bindings; required states/interactions; responsive frames and Figma constraints (app breakpoints, otherwise "
    "1440/834/390); assets; and design-stage WCAG 2.2 AA contrast/target size. Populate auditSpec with real "
    "comparison groups before calling. Categories without adequate deterministic coverage or explicit non-structural "
    "review evidence remain pending instead of becoming false passes. Records findings and evidence in the visible "
    "plan Section. Screenshot evidence and manual review remain explicit plan fields.";

// approvedByUser is taken as the agent's assertion; nothing in this file asks the user to confirm
// it.
const char* kApproveDesignWaiverDescription =
    "Waive exactly one failed/pending design check. Use ONLY when the user explicitly approves this exact waiver; "
    "approvedByUser=true is an assertion of that approval. A concrete reason is stored permanently with the plan.";

// This is the same tool that endChangeSession sends for a product-ui session. Its refusal is
// therefore what keeps such a session open.
const char* kFinalizeDesignPlanDescription =
    "Run a fresh audit and finalize only when every planned screen is verified, every validation check is pass or "
    "explicitly waived, screenshot evidence exists, and manual review passed. Refuses uncovered sidebar "
    "destinations, pending checks, and failures.";

// ---- change sessions -------------------------------------------------------

const char* kBeginChangeSessionDescription =
    "Start a named change session before making a batch of design edits. Saves a named restore point in Figma "
    "version history and journals every subsequent write operation so the batch can be undone with "
    "rollback_changes. workflow=product-ui is high-fidelity-only: build and plan-register every real screen/action, "
    "then connect those screens with create_wireflow. It cannot be silently superseded, and will not close until "
    "its design plan passes a fresh final audit. Use workflow=generic for ordinary edits.";

// Matches endChangeSession: for product-ui it sends finalize_design_plan, with the session's
// planId when it has one. Any failure returns an error while the session stays active.
const char* kEndChangeSessionDescription =
    "End the active change session and return a summary. For workflow=product-ui, first runs a fresh "
    "finalize_design_plan audit and refuses to close while any screen is uncovered/not verified, a check is "
    "pending/failing, screenshot evidence is missing, or manual review has not passed. rollback_changes remains the "
    "explicit escape hatch.";

// The order comes from SessionManager::list: the active session first, then ended sessions newest
// first. Each ended session is one of at most kSessionHistoryLimit kept per file.
const char* kListChangeSessionsDescription =
    "List recent change sessions (newest first) with operation counts, so a specific session can be rolled back.";

// Matches deleteCreations and rollbackNote: creations are deleted, modifications are counted as
// skipped, and a note points to the checkpoint. With no sessionId, claimRollback chooses the
// session.
const char* kRollbackChangesDescription =
    "Roll back a change session: deletes every node, page, variable, and variable collection created during the "
    "session (in reverse order). Modifications to pre-existing nodes are NOT reverted — restore the session's "
    "version-history checkpoint in Figma for a full restore. Defaults to the active or most recent session.";

// A tool whose handler takes the call's arguments.
template <typename Run>
std::function<mcp::ToolHandler(coord::Node&)> withArguments(Run run) {
  // The outer function is called with the node and returns the handler. That handler keeps a
  // reference to the node, so the node must outlive every handler registered with the server. run
  // is copied into both lambdas, so a plain function such as createWireflow is all it needs.
  return [run](coord::Node& node) -> mcp::ToolHandler {
    return [&node, run](const ContextPtr& ctx, const mcp::ToolRequest& req) { return run(node, ctx, req.arguments); };
  };
}

// A tool whose handler needs no arguments.
template <typename Run>
std::function<mcp::ToolHandler(coord::Node&)> withoutArguments(Run run) {
  // Same shape as withArguments, but the request is ignored. Any arguments sent to
  // end_change_session or list_change_sessions therefore have no effect.
  return [run](coord::Node& node) -> mcp::ToolHandler {
    return [&node, run](const ContextPtr& ctx, const mcp::ToolRequest&) { return run(node, ctx); };
  };
}

// One of the six design-plan tools: the shared handler bound to its name.
ToolDef designPlanTool(std::string name, std::string description, tools::Params params,
                       mcp::ToolAnnotations annotations) {
  // The handler captures its own copy of name before the initializer below moves name into the
  // ToolDef. Building the handler after that move would pass a moved-from name to
  // designPlanHandler.
  auto handler = [name](coord::Node& node) -> mcp::ToolHandler {
    return [&node, name](const ContextPtr& ctx, const mcp::ToolRequest& req) {
      // designPlanHandler receives the tool name along with the arguments, so it is where the
      // behaviour of each of the six tools is chosen.
      return designPlanHandler(node, name, ctx, req.arguments);
    };
  };
  // Designated initializers must follow ToolDef's member order, as the tool lists below do.
  return {
      .name = std::move(name),
      .description = std::move(description),
      .params = std::move(params),
      .annotations = std::move(annotations),
      .handler = std::move(handler),
  };
}

}  // namespace

void registerWireflowTools(mcp::Server& server, coord::Node& node) {
  // Each call draws new nodes; create_wireflow may also move the screens it
  // connects, which a later move can undo.
  const auto drawing = tools::writeTool({.destructive = false, .idempotent = false});
  // addTools is given the node that each entry's handler factory takes. All three entries share
  // the drawing annotation declared above.
  tools::addTools(server, node, {
    {
      .name = "create_wireflow",
      .description = kCreateWireflowDescription,
      .params = createWireflowParams(),
      .annotations = drawing,
      .handler = withArguments(createWireflow),
    },
    {
      .name = "create_connector",
      .description = kCreateConnectorDescription,
      .params = createConnectorParams(),
      .annotations = drawing,
      .handler = withArguments(createConnector),
    },
    {
      .name = "create_shape_with_text",
      .description = kCreateShapeWithTextDescription,
      .params = createShapeWithTextParams(),
      .annotations = drawing,
      .handler = withArguments(createShapeWithText),
    },
  });
}

// All six tools run through designPlanHandler and differ only in name, description, parameters and
// annotations. run_design_audit and finalize_design_plan share planIdOnlyParams.
void registerDesignPlanTools(mcp::Server& server, coord::Node& node) {
  using tools::writeTool;
  // create_design_plan is the only write here that is not marked idempotent, and get_design_plan
  // is the only read-only entry.
  tools::addTools(server, node, {
    designPlanTool("create_design_plan", kCreateDesignPlanDescription, createDesignPlanParams(),
                   writeTool({.destructive = false, .idempotent = false})),
    // Replaces the sources and merges over screen rows; the same patch again
    // leaves the plan as it was.
    designPlanTool("update_design_plan", kUpdateDesignPlanDescription, updateDesignPlanParams(),
                   writeTool({.destructive = true, .idempotent = true})),
    designPlanTool("get_design_plan", kGetDesignPlanDescription, getDesignPlanParams(), tools::readOnlyTool()),
    // The audit, the waiver and the finalization record their outcome in the
    // plan over the one it held; repeating one records the same outcome again.
    designPlanTool("run_design_audit", kRunDesignAuditDescription, planIdOnlyParams(),
                   writeTool({.destructive = true, .idempotent = true})),
    designPlanTool("approve_design_waiver", kApproveDesignWaiverDescription, approveDesignWaiverParams(),
                   writeTool({.destructive = true, .idempotent = true})),
    designPlanTool("finalize_design_plan", kFinalizeDesignPlanDescription, planIdOnlyParams(),
                   writeTool({.destructive = true, .idempotent = true})),
  });
}

// Registers the four change-session tools, with their parameters declared inline.
// end_change_session and list_change_sessions declare none and are wired through withoutArguments.
void registerSessionTools(mcp::Server& server, coord::Node& node) {
  // The workflow enum uses the same kWorkflowGeneric and kWorkflowProductUI constants that
  // beginChangeSession compares against, so the schema and the handler's check agree. The
  // checkpoint default of true described here matches value_or(true) in that handler.
  tools::addTools(server, node, {
    {
      .name = "begin_change_session",
      .description = kBeginChangeSessionDescription,
      .params = {
          {"name", Prop::string("Short description of the work e.g. 'login screen redesign'")},
          {"checkpoint", Prop::boolean("Save a Figma version-history restore point before starting (default true)")},
          {"workflow", Prop::string("generic (default) or product-ui for full coverage/audit gating")
                           .enumOf({kWorkflowGeneric, kWorkflowProductUI})},
          {"planId", Prop::string("Optional design-plan ID to finalize when workflow=product-ui; when omitted, exactly "
                                  "one plan must exist in Figma")},
      },
      // Every call saves another restore point and opens another session.
      .annotations = tools::writeTool({.destructive = false, .idempotent = false}),
      .handler = withArguments(beginChangeSession),
    },
    {
      .name = "end_change_session",
      .description = kEndChangeSessionDescription,
      // Once ended, a repeat finds no active session and changes nothing.
      .annotations = tools::writeTool({.destructive = false, .idempotent = true}),
      .handler = withoutArguments(endChangeSession),
    },
    {
      .name = "list_change_sessions",
      .description = kListChangeSessionsDescription,
      .annotations = tools::readOnlyTool(),
      .handler = withoutArguments(listChangeSessions),
    },
    {
      .name = "rollback_changes",
      .description = kRollbackChangesDescription,
      .params = {{"sessionId", Prop::string("Session to roll back (from list_change_sessions). Defaults to "
                                            "the active or most recent session.")}},
      // Deletes what the session created; a session is rolled back only once.
      .annotations = tools::writeTool({.destructive = true, .idempotent = true}),
      .handler = withArguments(rollbackChanges),
    },
  });
}

}  // namespace vd::workflow
