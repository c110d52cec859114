/*
 * Turns tool definitions into MCP tools. Small target and copy pieces combine into a
 * RequestShaper, which maps a call's arguments to a PluginRequest of node IDs and parameters.
 * toTool picks the handler: the definition's own builder if it has one, otherwise relayHandler,
 * which shapes, optionally runs validateRPC, sends, optionally checks the answer and renders. When
 * a definition has neither its own handler nor an answer check, toTool also attaches relayAsync,
 * so the send can wait for the plugin without a worker. The file also holds annotation presets,
 * shared parameter props, the auto-layout parameter set, and the text-property enumerations built
 * from the validate tables.
 */
#include "tools/tool_def.hpp"

#include <cctype>
#include <exception>
#include <span>

#include "validate/text_props.hpp"
#include "validate/validate.hpp"

namespace vd::tools {

namespace {

std::string asNodeId(std::string id, Ids ids) {
  return ids == Ids::Normalised ? validate::normalizeNodeID(id) : id;
}

}  // namespace

Targets noTargets() {
  // Each call returns an empty list, so the request has no target IDs whatever the arguments hold.
  return [](const Args&) { return std::vector<std::string>{}; };
}

Targets idList(std::string key, Ids ids) {
  // The key is moved into the capture, so the returned Targets owns it after the caller's string
  // is gone; each kept element is normalised in place.
  return [key = std::move(key), ids](const Args& a) {
    auto list = a.strings(key);
    for (auto& id : list) id = asNodeId(std::move(id), ids);
    return list;
  };
}

Targets oneId(std::string key, Ids ids) {
  return [key = std::move(key), ids](const Args& a) {
    // Always exactly one target: a missing or non-string argument still yields a single "" ID,
    // unlike optionalId, which yields none.
    return std::vector<std::string>{asNodeId(a.strOr(key), ids)};
  };
}

Targets optionalId(std::string key, Ids ids) {
  return [key = std::move(key), ids](const Args& a) {
    std::vector<std::string> out;
    // An empty string counts as absent, so {"nodeId": ""} gives zero targets rather than one ""
    // target.
    if (auto s = a.str(key); s && !s->empty()) out.push_back(asNodeId(*s, ids));
    return out;
  };
}

namespace copy {

Copy ifString(std::string key, Ids ids) {
  return [key = std::move(key), ids](const Args& a, Json& p) {
    // An empty string is still copied here; ifNonEmptyString below is the variant that leaves ""
    // out.
    if (auto s = a.str(key)) p[key] = asNodeId(*s, ids);
  };
}

Copy ifNonEmptyString(std::string key, Ids ids) {
  return [key = std::move(key), ids](const Args& a, Json& p) {
    if (auto s = a.str(key); s && !s->empty()) p[key] = asNodeId(*s, ids);
  };
}

Copy ifNumber(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) {
    // Any number is copied, including 0 and negatives; ifPositiveNumber below drops both, so for
    // example -5 or 0 leaves the key out of params.
    if (auto n = a.num(key)) p[key] = *n;
  };
}

Copy ifPositiveNumber(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) {
    if (auto n = a.num(key); n && *n > 0) p[key] = *n;
  };
}

Copy ifBoolean(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) {
    if (auto b = a.boolean(key)) p[key] = *b;
  };
}

Copy ifTrue(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) {
    // Only true is written; false and an absent key both leave the key out, whereas ifBoolean also
    // sends an explicit false.
    if (a.boolean(key).value_or(false)) p[key] = true;
  };
}

Copy ifObject(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) {
    if (const Json* o = a.object(key)) p[key] = *o;
  };
}

Copy ifNonEmptyArray(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) {
    // An empty array is skipped, so [] and a missing key look the same in params.
    if (const Json* arr = a.array(key); arr && !arr->empty()) p[key] = *arr;
  };
}

Copy stringOrEmpty(std::string key, Ids ids) {
  return [key = std::move(key), ids](const Args& a, Json& p) { p[key] = asNodeId(a.strOr(key), ids); };
}

Copy numberOrZero(std::string key) {
  // The key is written even when the argument is absent or not a number, so 0.0 in params cannot
  // be told apart from a missing value.
  return [key = std::move(key)](const Args& a, Json& p) { p[key] = a.num(key).value_or(0.0); };
}

Copy booleanOrFalse(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) { p[key] = a.boolean(key).value_or(false); };
}

Copy arrayOrNull(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) {
    const Json* arr = a.array(key);
    // A missing or non-array argument becomes an explicit null under the key, not an absent key.
    p[key] = arr ? *arr : Json(nullptr);
  };
}

Copy unchanged(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) {
    const Json* v = a.raw(key);
    // Unlike whenPresent below, a missing key is still written, as null; whenNotNull further down
    // also skips a present null.
    p[key] = v ? *v : Json(nullptr);
  };
}

Copy whenPresent(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) {
    if (const Json* v = a.raw(key)) p[key] = *v;
  };
}

Copy whenNotNull(std::string key) {
  return [key = std::move(key)](const Args& a, Json& p) {
    if (const Json* v = a.raw(key); v && !v->is_null()) p[key] = *v;
  };
}

}  // namespace copy

RequestShaper request(Targets targets, std::vector<Copy> copies) {
  return [targets = std::move(targets), copies = std::move(copies)](const Args& a) -> Result<PluginRequest> {
    PluginRequest r;
    // Targets are computed first; the copies then run in list order into params, which starts as
    // an empty object, so a later copy of the same key overwrites an earlier one.
    r.nodeIds = targets(a);
    for (const auto& c : copies) c(a, r.params);
    return r;
  };
}

RequestShaper wholeArguments(Targets targets) {
  return [targets = std::move(targets)](const Args& a) -> Result<PluginRequest> {
    PluginRequest r;
    r.nodeIds = targets(a);
    // A non-object argument value leaves params as the empty object. Keys used for the targets are
    // forwarded in params too.
    if (a.all().is_object()) r.params = a.all();
    return r;
  };
}

mcp::ToolAnnotations readOnlyTool() {
  mcp::ToolAnnotations an;
  an.readOnlyHint = true;
  an.destructiveHint = false;
  an.idempotentHint = true;  // reading again changes nothing
  an.openWorldHint = false;
  return an;
}

mcp::ToolAnnotations writeTool(WriteHints hints) {
  mcp::ToolAnnotations an;
  an.readOnlyHint = false;
  // openWorldHint stays false as in readOnlyTool; only the destructive and idempotent hints vary
  // per tool.
  an.destructiveHint = hints.destructive;
  an.idempotentHint = hints.idempotent;
  an.openWorldHint = false;
  return an;
}

namespace {

mcp::ToolResult sendAndRender(const ContextPtr& ctx, coord::Node& node, const std::string& type,
                              PluginRequest& req, const AnswerCheck& check) {
  // Without a check the answer only passes through: it stays text.
  if (!check) return renderText(node.sendText(ctx, type, std::move(req.nodeIds), std::move(req.params)));
  // The check compares the answer with the request as the plugin saw it.
  coord::normalizeTargets(req.nodeIds, req.params);
  // The IDs and params are passed without moving, because req must still hold exactly what was
  // sent when the check runs below.
  auto outcome = node.send(ctx, type, req.nodeIds, req.params);
  if (outcome.ok()) {
    // The check runs only on a successful outcome; a non-empty refusal replaces the whole answer
    // with an error result.
    std::string refusal = check(req, *outcome);
    if (!refusal.empty()) return mcp::ToolResult::error(std::move(refusal));
  }
  // Failed sends and accepted answers both render here, so send errors are never passed to the
  // check.
  return renderResponse(outcome);
}

}  // namespace

mcp::ToolHandler makeHandler(coord::Node& node, std::string tool) {
  // The call's arguments are ignored; an empty request and a null check take the text pass-through
  // path. The node is captured by reference and must outlive the handler.
  return [&node, tool = std::move(tool)](const ContextPtr& ctx, const mcp::ToolRequest&) {
    PluginRequest none;
    return sendAndRender(ctx, node, tool, none, nullptr);
  };
}

mcp::ToolHandler relayHandler(coord::Node& node, const ToolDef& def) {
  // Without a shaper, this falls back to makeHandler, so validate and checkAnswer are not
  // consulted for such a definition.
  if (!def.shape) return makeHandler(node, def.name);
  // Name, shaper, flag and check are captured by value, so the handler does not refer to def,
  // whose fields toTool moves from afterwards.
  return [&node, name = def.name, shape = def.shape, validate = def.validate, check = def.checkAnswer](
             const ContextPtr& ctx, const mcp::ToolRequest& call) {
    Args args(call.arguments);
    auto shaped = shape(args);
    // A shaper's refusal becomes the tool's error text, and nothing is sent to the plugin.
    if (!shaped) return mcp::ToolResult::error(shaped.error().message());
    if (validate) {
      std::string refusal = validate::validateRPC(name, shaped->nodeIds, shaped->params);
      if (!refusal.empty()) return mcp::ToolResult::error(std::move(refusal));
    }
    return sendAndRender(ctx, node, name, *shaped, check);
  };
}

mcp::AsyncToolHandler relayAsync(coord::Node& node, const ToolDef& def) {
  return [&node, name = def.name, shape = def.shape, validate = def.validate](
             const ContextPtr& ctx, const mcp::ToolRequest& call, mcp::ToolCompletion done) {
    // With no shaper, the request stays empty, matching makeHandler's no targets and no
    // parameters; validation below still applies to that empty request.
    PluginRequest shaped;
    if (shape) {
      auto made = shape(Args(call.arguments));
      if (!made) {
        done(mcp::ToolResult::error(made.error().message()));
        // The refusal is delivered through done before returning, so no send starts.
        return true;
      }
      shaped = std::move(*made);
    }
    if (validate) {
      std::string refusal = validate::validateRPC(name, shaped.nodeIds, shaped.params);
      if (!refusal.empty()) {
        done(mcp::ToolResult::error(std::move(refusal)));
        return true;
      }
    }
    // Called by the thread that ends the wait, which must not see a throw.
    auto answered = [done](Result<std::string> text) {
      mcp::ToolResult result;
      // Catching here guarantees that done is called exactly once per answer, even when rendering
      // throws.
      try {
        result = renderText(std::move(text));
      } catch (const std::exception& e) {
        result = mcp::ToolResult::error(std::string("render response: ") + e.what());
      }
      done(std::move(result));
    };
    // There is no answer check on this path, which is why toTool attaches it only when checkAnswer
    // is empty; sendTextAsync's return value becomes the handler's own.
    return node.sendTextAsync(ctx, name, std::move(shaped.nodeIds), std::move(shaped.params), std::move(answered));
  };
}

mcp::Tool toTool(coord::Node& node, ToolDef def) {
  mcp::Tool tool;
  tool.handler = def.handler ? def.handler(node) : relayHandler(node, def);
  // A relayed answer that is only passed on waits for the plugin without a
  // worker.
  if (!def.handler && !def.checkAnswer) tool.startAsync = relayAsync(node, def);
  // Fields are moved out of def only after both handlers are built, since they copy def.name;
  // moving earlier would leave the handlers with an empty tool name.
  tool.name = std::move(def.name);
  tool.description = std::move(def.description);
  tool.inputSchema = mcp::objectSchema(std::move(def.params));
  tool.annotations = std::move(def.annotations);
  return tool;
}

void addTools(mcp::Server& server, coord::Node& node, std::vector<ToolDef> defs) {
  // Definitions are registered in vector order, each moved into its tool.
  for (auto& def : defs) server.addTool(toTool(node, std::move(def)));
}

mcp::Prop nodeIdParam(std::string description) { return mcp::Prop::string(std::move(description)); }

mcp::Prop nodeIdsParam(std::string description) { return mcp::Prop::stringArray(std::move(description)); }

mcp::Prop parentIdParam() { return mcp::Prop::string("Parent node ID (colon format). Default: current page."); }

}  // namespace vd::tools

namespace vd::tools {

namespace {
// Copies each string_view into an owned std::string, keeping table order.
std::vector<std::string> enumValues(std::span<const std::string_view> values) { return {values.begin(), values.end()}; }
}  // namespace

// The checks in validate/text_props read the same tables.
const std::vector<std::string> kTextAutoResize = enumValues(validate::kTextAutoResizeValues);
const std::vector<std::string> kTextTruncation = enumValues(validate::kTextTruncationValues);
const std::vector<std::string> kLineHeightUnits = enumValues(validate::kLineHeightUnitValues);
const std::vector<std::string> kLetterSpacingUnits = enumValues(validate::kLetterSpacingUnitValues);
const std::vector<std::string> kTextAlignHorizontal = enumValues(validate::kTextAlignHorizontalValues);
const std::vector<std::string> kTextAlignVertical = enumValues(validate::kTextAlignVerticalValues);
const std::vector<std::string> kTextCases = enumValues(validate::kTextCaseValues);
const std::vector<std::string> kTextDecorations = enumValues(validate::kTextDecorationValues);

Params autoLayoutParams(bool creating) {
  using mcp::Prop;
  const std::string lead = creating ? "Auto-layout " : "";
  auto padding = [&](const std::string& side) {
    std::string text = lead + side + " padding in pixels";
    // Capitalises the first letter, because the text starts with the side when lead is empty: "top
    // padding in pixels" becomes "Top padding in pixels", while "Auto-layout top padding in
    // pixels" is unchanged.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return Prop::number(text);
  };
  std::string gap = creating ? "Auto-layout gap between children in pixels" : "Gap between children in pixels";
  return {
      {"layoutMode", Prop::string("Auto-layout direction: HORIZONTAL, VERTICAL, or NONE")},
      {"paddingTop", padding("top")},
      {"paddingRight", padding("right")},
      {"paddingBottom", padding("bottom")},
      {"paddingLeft", padding("left")},
      {"itemSpacing", Prop::number(gap)},
      {"primaryAxisAlignItems", Prop::string("Main-axis alignment: MIN, CENTER, MAX, or SPACE_BETWEEN")},
      {"counterAxisAlignItems", Prop::string("Cross-axis alignment: MIN, CENTER, MAX, or BASELINE")},
      {"primaryAxisSizingMode", Prop::string("Main-axis sizing: FIXED or AUTO (hug)")},
      {"counterAxisSizingMode", Prop::string("Cross-axis sizing: FIXED or AUTO (hug)")},
      {"layoutWrap", Prop::string("Wrap children onto new rows/columns: NO_WRAP or WRAP")},
      {"counterAxisSpacing", Prop::number("Gap between wrapped rows/columns (only when layoutWrap is WRAP)")},
      {"layoutSizingHorizontal",
       Prop::string("Child sizing on the horizontal axis: FIXED, HUG, or FILL (fill container — requires an "
                    "auto-layout parent). Use FILL for responsive children.")},
      {"layoutSizingVertical",
       Prop::string("Child sizing on the vertical axis: FIXED, HUG, or FILL (fill container — requires an "
                    "auto-layout parent). Use FILL for responsive children.")},
  };
}

}  // namespace vd::tools
