// The per-tool rules: one function per row, dispatched by exact tool name.
// Rows are listed in tool-name order; within a row the checks run in order
// and the first failure is the message.
#include <algorithm>
#include <span>
#include <unordered_set>

#include "util/text.hpp"
#include "validate/auto_layout.hpp"
#include "validate/checks.hpp"
#include "validate/instance_props.hpp"
#include "validate/reactions.hpp"
#include "validate/text_props.hpp"
#include "validate/validate.hpp"
#include "validate/workflow_validators.hpp"

namespace vd::validate {
namespace {

// Bundles references to the tool name, the target IDs and the params so every check shares one
// signature. It owns nothing, so it must not outlive the validateRPC call that builds it.
struct Call {
  const std::string& tool;
  const Targets& ids;
  const Json& params;
};

using Check = std::string (*)(const Call&);

// Runs the checks in order; the first message wins.
std::string firstFailure(const Call& c, std::initializer_list<Check> checks) {
  // Checks run left to right and stop at the first non-empty message, so the order of each list
  // decides which error the caller sees. An empty list yields "".
  for (Check check : checks) {
    if (auto m = check(c); !m.empty()) return m;
  }
  return {};
}

// Checks used as steps of several rows.
std::string firstTarget(const Call& c) { return firstTargetRule(c.ids); }
// The rows use the strict variant only for delete_nodes, detach_instance, export_frames_to_pdf,
// get_nodes_info and ungroup_nodes; lock_nodes, unlock_nodes and most editing rows use
// everyTarget.
std::string everyTarget(const Call& c) { return everyTargetRule(c.ids); }
std::string everyTargetStrict(const Call& c) { return everyTargetRuleStrict(c.ids); }
std::string optionalTargets(const Call& c) { return optionalTargetsRule(c.ids); }
std::string parentId(const Call& c) { return parentIdRule(c.params); }
std::string size(const Call& c) { return sizeRule(c.params); }
std::string nameRequired(const Call& c) { return requireNonEmptyString(c.params, "name", "name is required"); }
std::string styleIdRequired(const Call& c) {
  return requireNonEmptyString(c.params, "styleId", "styleId is required");
}
std::string colorRequired(const Call& c) {
  return requireNonEmptyString(c.params, "color", "color is required (hex string e.g. #FF5733)");
}
std::string autoLayout(const Call& c) { return validateAutoLayoutParams(c.params); }
// The tool name is passed through, so this one step serves every design-plan row in kRows:
// approve_design_waiver, create/finalize/get/update_design_plan and run_design_audit.
std::string designPlan(const Call& c) { return validate::validateDesignPlanRPC(c.tool, c.params); }

// `key` must be a non-empty string in colon format.
std::string requiredNodeIDParam(const Json& params, std::string_view key) {
  // A value such as 12-34 is not normalised here, so it fails the colon check rather than passing
  // as 12:34.
  const std::string* v = stringAt(params, key);
  if (!v || v->empty()) return std::string(key) + " is required";
  if (!isNodeID(*v)) return colonFormatMessage(key, *v);
  return {};
}

// `key`, when a non-empty string, must be in colon format.
std::string optionalNodeIDParam(const Json& params, std::string_view key) {
  const std::string* v = stringAt(params, key);
  // Absent or empty values pass; only a non-empty string is held to colon format.
  if (v && !v->empty() && !isNodeID(*v)) return colonFormatMessage(key, *v);
  return {};
}

bool anyPresent(const Json& params, std::initializer_list<std::string_view> keys) {
  // Succeeds as soon as present reports any one key; the values themselves are not inspected here.
  return std::any_of(keys.begin(), keys.end(), [&](auto k) { return present(params, k); });
}

std::string pageRequired(const Call& c) {
  // Either key alone satisfies the rule, and an empty string counts the same as a missing key.
  if (hasNonEmptyString(c.params, "pageId") || hasNonEmptyString(c.params, "pageName")) return {};
  return "pageId or pageName is required";
}

// Builds element paths for messages; for example, indexed("items", 2, ".outputPath is required")
// gives items[2].outputPath is required.
std::string indexed(std::string_view key, size_t i, std::string_view rest) {
  return std::string(key) + "[" + std::to_string(i) + "]" + std::string(rest);
}

// ---- rows ----

std::string addPage(const Call& c) {
  double index = 0;
  // index is optional; 0 passes, and only a number below zero fails.
  if (numberAt(c.params, "index", index) && index < 0) return "index must be non-negative";
  return {};
}

std::string addVariableMode(const Call& c) {
  if (auto m = requireNonEmptyString(c.params, "collectionId", "collectionId is required"); !m.empty()) return m;
  return requireNonEmptyString(c.params, "modeName", "modeName is required");
}

std::string applyStyleToNode(const Call& c) {
  // The lambda captures nothing, so it converts to a Check function pointer and runs as the third
  // step after the target and styleId checks.
  return firstFailure(c, {firstTarget, styleIdRequired, [](const Call& c) {
                            return enumIfNonEmpty(c.params, "target", {"fill", "stroke"},
                                                  "target must be fill or stroke");
                          }});
}

std::string batchRenameNodes(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  // Any one of the four keys is enough to pass this step.
  if (!anyPresent(c.params, {"find", "replace", "prefix", "suffix"})) {
    return "at least one of find/replace, prefix, or suffix is required";
  }
  // find without replace fails, while replace, prefix or suffix alone passes.
  if (present(c.params, "find") && !present(c.params, "replace")) return "replace is required when find is provided";
  return {};
}

std::string bindVariableToNode(const Call& c) {
  if (auto m = firstTarget(c); !m.empty()) return m;
  if (auto m = requireNonEmptyString(c.params, "variableId", "variableId is required"); !m.empty()) return m;
  return requireNonEmptyString(c.params, "field", "field is required");
}

std::string cloneNode(const Call& c) { return firstFailure(c, {firstTarget, parentId}); }

std::string combineAsVariants(const Call& c) {
  // Reads the target IDs, not params. Two or more are needed, each in colon form and distinct; for
  // example, {1:2, 1:2} fails on the second entry as a duplicate.
  if (c.ids.size() < 2) return "componentIds must contain at least two node IDs";
  // The views point into c.ids, which stay alive for the whole call.
  std::unordered_set<std::string_view> seen;
  for (const auto& id : c.ids) {
    if (!isNodeID(id)) return "invalid componentId: " + id + " \u2014 must use colon format e.g. 4029:12345";
    if (!seen.insert(id).second) return "componentIds must not contain duplicates: " + id;
  }
  // parentId runs only after every component ID has passed.
  return parentId(c);
}

std::string createEffectStyle(const Call& c) {
  if (auto m = nameRequired(c); !m.empty()) return m;
  return enumIfString(c.params, "type", {"DROP_SHADOW", "INNER_SHADOW", "LAYER_BLUR", "BACKGROUND_BLUR"}, true,
                      "type must be DROP_SHADOW, INNER_SHADOW, LAYER_BLUR, or BACKGROUND_BLUR");
}

std::string createShape(const Call& c) { return firstFailure(c, {size, parentId}); }

// Size is checked first, then the parent, then any auto-layout parameters.
std::string createFrame(const Call& c) { return firstFailure(c, {size, parentId, autoLayout}); }

std::string createGridStyle(const Call& c) {
  if (auto m = nameRequired(c); !m.empty()) return m;
  if (auto m = enumIfNonEmpty(c.params, "pattern", {"GRID", "COLUMNS", "ROWS"},
                              "pattern must be GRID, COLUMNS, or ROWS");
      !m.empty()) {
    return m;
  }
  return enumIfString(c.params, "alignment", {"STRETCH", "CENTER", "MIN", "MAX"}, true,
                      "alignment must be STRETCH, CENTER, MIN, or MAX");
}

std::string createInstance(const Call& c) {
  if (auto m = requiredNodeIDParam(c.params, "componentId"); !m.empty()) return m;
  if (auto m = parentId(c); !m.empty()) return m;
  // x and y are optional, but when present they must be JSON numbers; the string "10" fails.
  for (std::string_view key : {"x", "y"}) {
    const Json* v = lookup(c.params, key);
    if (v && !v->is_number()) return std::string(key) + " must be a number";
  }
  // createInstance passes false here, while setInstanceProperties passes true to the same map
  // check.
  return validateInstancePropertyMaps(c.params, false);
}

std::string createPaintStyle(const Call& c) { return firstFailure(c, {nameRequired, colorRequired}); }

// A state (dialog, sheet, toast) placed on a copy of its host screen.
std::string createScreenState(const Call& c) {
  const Json& p = c.params;
  if (auto m = requiredNodeIDParam(p, "hostFrameId"); !m.empty()) return m;
  if (auto m = requiredNodeIDParam(p, "stateNodeId"); !m.empty()) return m;
  const Json* scrim = lookup(p, "scrim");
  // A missing scrim and a non-boolean such as 1 both fail with the same message.
  if (!scrim || !scrim->is_boolean()) return "scrim is required and must be true or false";
  std::string_view placement = stringOrEmpty(p, "placement");
  // A missing or empty placement is treated as center, so it always passes the list check below.
  if (placement.empty()) placement = "center";
  if (!isOneOf(placement, {"center", "top", "bottom", "top-left", "top-right", "bottom-left", "bottom-right",
                           "fullscreen", "custom"})) {
    return "placement must be center, top, bottom, top-left, top-right, bottom-left, bottom-right, fullscreen, or "
           "custom, got: " +
           std::string(placement);
  }
  double v = 0;
  // Only custom requires x and y; v is scratch, and the values themselves are not range-checked.
  if (placement == "custom") {
    if (!numberAt(p, "x", v)) return "x is required and must be a number when placement=custom";
    if (!numberAt(p, "y", v)) return "y is required and must be a number when placement=custom";
  }
  // The range is inclusive, so 0 and 1 pass and 1.5 fails.
  if (numberAt(p, "scrimOpacity", v) && !(v >= 0 && v <= 1)) return "scrimOpacity must be between 0 and 1";
  if (numberAt(p, "inset", v) && v < 0) return "inset cannot be negative";
  if (numberAt(p, "gutter", v) && v < 0) return "gutter cannot be negative";
  return {};
}

std::string createSection(const Call& c) { return size(c); }

std::string createText(const Call& c) {
  if (auto m = requireNonEmptyString(c.params, "text", "text is required"); !m.empty()) return m;
  if (auto m = parentId(c); !m.empty()) return m;
  // requireAny is false because a new text node need not set any property, and creating is true.
  return validateTextProperties(c.params, false, true);
}

std::string createTextStyle(const Call& c) {
  if (auto m = nameRequired(c); !m.empty()) return m;
  if (auto m = enumIfNonEmpty(c.params, "textDecoration", {"NONE", "UNDERLINE", "STRIKETHROUGH"},
                              "textDecoration must be NONE, UNDERLINE, or STRIKETHROUGH");
      !m.empty()) {
    return m;
  }
  // Styles have no AUTO line height, unlike text nodes.
  if (auto m = enumIfNonEmpty(c.params, "lineHeightUnit", {"PIXELS", "PERCENT"},
                              "lineHeightUnit must be PIXELS or PERCENT");
      !m.empty()) {
    return m;
  }
  return enumIfNonEmpty(c.params, "letterSpacingUnit", {"PIXELS", "PERCENT"},
                        "letterSpacingUnit must be PIXELS or PERCENT");
}

std::string createVariable(const Call& c) {
  if (auto m = nameRequired(c); !m.empty()) return m;
  if (auto m = requireNonEmptyString(c.params, "collectionId", "collectionId is required"); !m.empty()) return m;
  std::string_view type = stringOrEmpty(c.params, "type");
  // A missing type becomes "", which is not in the list, so the message ends with an empty got:
  // value.
  if (!isOneOf(type, {"COLOR", "FLOAT", "STRING", "BOOLEAN"})) {
    return "type must be COLOR, FLOAT, STRING, or BOOLEAN, got: " + std::string(type);
  }
  return {};
}

std::string createWireflow(const Call& c) { return validate::validateWireflowParams(c.params); }

std::string deleteVariable(const Call& c) {
  // Either ID alone is enough; both may also be given.
  if (hasNonEmptyString(c.params, "variableId") || hasNonEmptyString(c.params, "collectionId")) return {};
  return "variableId or collectionId is required";
}

std::string exportTokens(const Call& c) {
  return enumIfString(c.params, "format", {"json", "css", "shadcn", "tailwind"}, true,
                      "format must be json, css, shadcn, or tailwind");
}

std::string findReplaceText(const Call& c) {
  if (auto m = requireNonEmptyString(c.params, "find", "find is required"); !m.empty()) return m;
  // Unlike find, replace only has to be present, not non-empty.
  if (!present(c.params, "replace")) return "replace is required";
  if (auto m = optionalNodeIDParam(c.params, "nodeId"); !m.empty()) return m;
  // The scope may come as a nodeId param or as the first target. Only the first target is checked,
  // and an empty one is skipped.
  if (!c.ids.empty() && !c.ids.front().empty() && !isNodeID(c.ids.front())) {
    return colonFormatMessage("nodeId", c.ids.front());
  }
  return {};
}

std::string getDesignContext(const Call& c) {
  if (auto m = optionalTargets(c); !m.empty()) return m;
  double depth = 0;
  // depth is optional, and 0 is allowed.
  if (numberAt(c.params, "depth", depth) && depth < 0) return "depth must be a non-negative number";
  if (auto m = enumIfNonEmpty(c.params, "detail", {"minimal", "compact", "full"},
                              "detail must be minimal, compact, or full");
      !m.empty()) {
    return m;
  }
  return optionalNodeIDParam(c.params, "diffAgainst");
}

std::string getScreenshot(const Call& c) {
  if (auto m = optionalTargets(c); !m.empty()) return m;
  return enumIfString(c.params, "format", {"PNG", "SVG", "JPG", "PDF"}, false,
                      "format must be PNG, SVG, JPG, or PDF");
}

std::string groupNodes(const Call& c) {
  // The count is checked before target formats, so a single-ID call always gets this message
  // first.
  if (c.ids.size() < 2) return "nodeIds must contain at least 2 nodes to group";
  return optionalTargets(c);
}

std::string importImage(const Call& c) {
  if (auto m = requireNonEmptyString(c.params, "imageData", "imageData (base64) is required"); !m.empty()) return m;
  if (auto m = enumIfNonEmpty(c.params, "scaleMode", {"FILL", "FIT", "CROP", "TILE"},
                              "scaleMode must be FILL, FIT, CROP, or TILE");
      !m.empty()) {
    return m;
  }
  return parentId(c);
}

std::string importSvg(const Call& c) {
  const std::string* svg = stringAt(c.params, "svg");
  if (!svg || svg->empty()) return "svg (markup string) is required";
  // A plain substring test: any markup containing <svg passes, with no parsing.
  if (svg->find("<svg") == std::string::npos) return "svg must contain an <svg> element";
  return firstFailure(c, {size, parentId});
}

std::string moveNodes(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  if (!anyPresent(c.params, {"x", "y"})) return "at least one of x or y is required";
  return enumIfNonEmpty(c.params, "space", {"page", "parent"}, "space must be 'page' or 'parent'");
}

std::string removeReactions(const Call& c) {
  if (auto m = firstTarget(c); !m.empty()) return m;
  const Json* indices = lookup(c.params, "indices");
  // A missing or non-array indices passes; when it is an array, each element must be a number, so
  // [0, "1"] reports indices[1].
  if (!indices || !indices->is_array()) return {};
  for (size_t i = 0; i < indices->size(); ++i) {
    if (!(*indices)[i].is_number()) return indexed("indices", i, " must be a number");
  }
  return {};
}

std::string renameNode(const Call& c) { return firstFailure(c, {firstTarget, nameRequired}); }

std::string renamePage(const Call& c) {
  if (auto m = pageRequired(c); !m.empty()) return m;
  return requireNonEmptyString(c.params, "newName", "newName is required");
}

std::string reorderNodes(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  std::string_view order = stringOrEmpty(c.params, "order");
  // A missing order becomes "" and fails with an empty got: value.
  if (!isOneOf(order, {"bringToFront", "sendToBack", "bringForward", "sendBackward"})) {
    return "order must be bringToFront, sendToBack, bringForward, or sendBackward, got: " + std::string(order);
  }
  return {};
}

std::string reparentNodes(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  // Here parentId is required and must be in colon form, unlike the optional parentId step used by
  // the create rows.
  return requiredNodeIDParam(c.params, "parentId");
}

std::string resizeNodes(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  if (!anyPresent(c.params, {"width", "height"})) return "at least one of width or height is required";
  return {};
}

std::string rotateNodes(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  double rotation = 0;
  // rotation must be a number; 0 is allowed and no range is enforced.
  if (!numberAt(c.params, "rotation", rotation)) return "rotation (degrees) is required";
  return {};
}

std::string saveScreenshots(const Call& c) {
  const Json* items = lookup(c.params, "items");
  if (!items) return "items is required";
  // A present but non-array or empty items value fails with the same message.
  if (!items->is_array() || items->empty()) return "items must be a non-empty array";
  for (size_t i = 0; i < items->size(); ++i) {
    const Json& item = (*items)[i];
    if (!item.is_object()) return indexed("items", i, " must be an object");
    // A missing nodeId reads as "", which fails isNodeID, so it gets the same colon-format
    // message.
    if (!isNodeID(stringOrEmpty(item, "nodeId"))) {
      return indexed("items", i, ".nodeId must use colon format e.g. 4029:12345");
    }
    if (!hasNonEmptyString(item, "outputPath")) return indexed("items", i, ".outputPath is required");
  }
  return {};
}

std::string scanTextNodes(const Call& c) { return requiredNodeIDParam(c.params, "nodeId"); }

std::string scanNodesByTypes(const Call& c) {
  if (auto m = requiredNodeIDParam(c.params, "nodeId"); !m.empty()) return m;
  const Json* types = lookup(c.params, "types");
  // Only the array's presence and non-emptiness are checked; its elements are not inspected.
  if (!types || !types->is_array() || types->empty()) return "types must be a non-empty array";
  return {};
}

std::string searchNodes(const Call& c) {
  if (auto m = requireNonEmptyString(c.params, "query", "query is required"); !m.empty()) return m;
  if (auto m = optionalNodeIDParam(c.params, "nodeId"); !m.empty()) return m;
  double limit = 0;
  // limit 0 fails; any positive number, including a fraction, passes.
  if (numberAt(c.params, "limit", limit) && limit <= 0) return "limit must be a positive number";
  return {};
}

std::string setAutoLayout(const Call& c) { return firstFailure(c, {firstTarget, autoLayout}); }

std::string setBlendMode(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  const std::string* mode = stringAt(c.params, "blendMode");
  if (!mode || mode->empty()) return "blendMode is required";
  // The comparison is case-sensitive, so multiply fails and prints the given value quoted.
  if (!isOneOf(*mode, {"NORMAL", "MULTIPLY", "SCREEN", "OVERLAY", "DARKEN", "LIGHTEN", "COLOR_DODGE",
                       "COLOR_BURN", "HARD_LIGHT", "SOFT_LIGHT", "DIFFERENCE", "EXCLUSION", "HUE", "SATURATION",
                       "COLOR", "LUMINOSITY", "PASS_THROUGH"})) {
    return "blendMode " + text::quote(*mode) + " is not a valid Figma blend mode";
  }
  return {};
}

std::string setConstraints(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  // Either key is enough; each given key is then checked against the same five values.
  if (!anyPresent(c.params, {"horizontal", "vertical"})) return "at least one of horizontal or vertical is required";
  if (auto m = enumIfString(c.params, "horizontal", {"MIN", "MAX", "CENTER", "STRETCH", "SCALE"}, true,
                            "horizontal must be MIN, MAX, CENTER, STRETCH, or SCALE");
      !m.empty()) {
    return m;
  }
  return enumIfString(c.params, "vertical", {"MIN", "MAX", "CENTER", "STRETCH", "SCALE"}, true,
                      "vertical must be MIN, MAX, CENTER, STRETCH, or SCALE");
}

std::string setCornerRadius(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  if (!anyPresent(c.params,
                  {"cornerRadius", "topLeftRadius", "topRightRadius", "bottomLeftRadius", "bottomRightRadius"})) {
    return "at least one of cornerRadius, topLeftRadius, topRightRadius, bottomLeftRadius, or bottomRightRadius is "
           "required";
  }
  return {};
}

std::string setEffects(const Call& c) {
  if (auto m = firstTarget(c); !m.empty()) return m;
  const Json* effects = lookup(c.params, "effects");
  if (!effects) return "effects array is required";
  if (!effects->is_array()) return "effects must be an array";
  // An empty effects array passes. Each element must be an object whose type is in the list; its
  // other fields are not checked.
  for (size_t i = 0; i < effects->size(); ++i) {
    const Json& effect = (*effects)[i];
    if (!effect.is_object()) return indexed("effects", i, " must be an object");
    std::string_view type = stringOrEmpty(effect, "type");
    if (!isOneOf(type, {"DROP_SHADOW", "INNER_SHADOW", "LAYER_BLUR", "BACKGROUND_BLUR"})) {
      return indexed("effects", i, ".type must be DROP_SHADOW, INNER_SHADOW, LAYER_BLUR, or BACKGROUND_BLUR, got: ") +
             std::string(type);
    }
  }
  return {};
}

std::string setPaints(const Call& c) {
  // This row is shared by set_fills and set_strokes; both need a first target and a non-empty
  // color.
  if (auto m = firstFailure(c, {firstTarget, colorRequired}); !m.empty()) return m;
  const std::string* mode = stringAt(c.params, "mode");
  // A given mode must be replace or append, so an empty string fails too.
  if (mode && !isOneOf(*mode, {"replace", "append"})) return "mode must be 'replace' or 'append'";
  return {};
}

std::string setInstanceProperties(const Call& c) {
  // Exactly one target is required, so passing two IDs also fails with nodeId is required.
  if (c.ids.size() != 1 || c.ids.front().empty()) return "nodeId is required";
  if (!isNodeID(c.ids.front())) return colonFormatMessage("nodeId", c.ids.front());
  return validateInstancePropertyMaps(c.params, true);
}

std::string setLayoutSizing(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  // Empty strings count as absent; horizontal "" with vertical HUG passes.
  if (!hasNonEmptyString(c.params, "horizontal") && !hasNonEmptyString(c.params, "vertical")) {
    return "at least one of horizontal or vertical is required";
  }
  for (std::string_view key : {"horizontal", "vertical"}) {
    const std::string* v = stringAt(c.params, key);
    if (v && !v->empty() && !isOneOf(*v, {"FIXED", "HUG", "FILL"})) {
      return std::string(key) + " must be FIXED, HUG, or FILL, got: " + *v;
    }
  }
  return {};
}

std::string setOpacity(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  double opacity = 0;
  if (!numberAt(c.params, "opacity", opacity)) return "opacity is required";
  // The range is inclusive, so 1.2 fails.
  if (!(opacity >= 0 && opacity <= 1)) return "opacity must be between 0 and 1";
  return {};
}

std::string setReactions(const Call& c) {
  if (auto m = firstTarget(c); !m.empty()) return m;
  const Json* reactions = lookup(c.params, "reactions");
  if (!reactions) return "reactions is required";
  if (!reactions->is_array()) return "reactions must be an array";
  // mode is checked before the elements, so a bad mode is reported ahead of any reaction error.
  if (auto m = enumIfString(c.params, "mode", {"replace", "append"}, true, "mode must be 'replace' or 'append'");
      !m.empty()) {
    return m;
  }
  for (size_t i = 0; i < reactions->size(); ++i) {
    const Json& reaction = (*reactions)[i];
    if (!reaction.is_object()) return indexed("reactions", i, " must be an object");
    // The index is passed along so that validateReaction can name the failing element.
    if (auto m = validateReaction(i, reaction); !m.empty()) return m;
  }
  return {};
}

std::string setText(const Call& c) {
  if (auto m = firstTarget(c); !m.empty()) return m;
  // text only has to be a string; unlike create_text, an empty string is accepted.
  if (!stringAt(c.params, "text")) return "text is required";
  return {};
}

std::string setTextProperties(const Call& c) {
  if (auto m = firstTarget(c); !m.empty()) return m;
  // requireAny is true because an update with no text property does nothing, and creating is
  // false.
  return validateTextProperties(c.params, true, false);
}

std::string setVariableValue(const Call& c) {
  if (auto m = requireNonEmptyString(c.params, "variableId", "variableId is required"); !m.empty()) return m;
  if (auto m = requireNonEmptyString(c.params, "modeId", "modeId is required"); !m.empty()) return m;
  if (!present(c.params, "value")) return "value is required";
  return {};
}

std::string setVisible(const Call& c) {
  if (auto m = everyTarget(c); !m.empty()) return m;
  const Json* visible = lookup(c.params, "visible");
  // Both a missing key and a non-boolean such as "true" fail.
  if (!visible || !visible->is_boolean()) return "visible (boolean) is required";
  return {};
}

std::string swapComponent(const Call& c) {
  if (auto m = firstTarget(c); !m.empty()) return m;
  return requiredNodeIDParam(c.params, "componentId");
}

std::string updatePaintStyle(const Call& c) {
  if (auto m = styleIdRequired(c); !m.empty()) return m;
  // Any one of the three keys is enough alongside styleId.
  if (!anyPresent(c.params, {"name", "color", "description"})) {
    return "at least one of name, color, or description is required";
  }
  return {};
}

// Pairs an exact tool name with the check that rowFor returns for it.
struct Row {
  std::string_view tool;
  Check check;
};

// Sorted by tool name for the binary search below.
constexpr Row kRows[] = {
    {"add_page", addPage},
    {"add_variable_mode", addVariableMode},
    {"apply_style_to_node", applyStyleToNode},
    {"approve_design_waiver", designPlan},
    {"batch_rename_nodes", batchRenameNodes},
    {"bind_variable_to_node", bindVariableToNode},
    {"clone_node", cloneNode},
    {"combine_as_variants", combineAsVariants},
    {"create_component", firstTarget},
    {"create_design_plan", designPlan},
    {"create_effect_style", createEffectStyle},
    {"create_ellipse", createShape},
    {"create_frame", createFrame},
    {"create_grid_style", createGridStyle},
    {"create_instance", createInstance},
    {"create_paint_style", createPaintStyle},
    {"create_rectangle", createShape},
    {"create_screen_state", createScreenState},
    {"create_section", createSection},
    {"create_text", createText},
    {"create_text_style", createTextStyle},
    {"create_variable", createVariable},
    {"create_variable_collection", nameRequired},
    {"create_wireflow", createWireflow},
    {"delete_nodes", everyTargetStrict},
    {"delete_page", pageRequired},
    {"delete_style", styleIdRequired},
    {"delete_variable", deleteVariable},
    {"detach_instance", everyTargetStrict},
    {"export_frames_to_pdf", everyTargetStrict},
    {"export_tokens", exportTokens},
    {"finalize_design_plan", designPlan},
    {"find_replace_text", findReplaceText},
    {"get_design_context", getDesignContext},
    {"get_design_plan", designPlan},
    {"get_node", firstTarget},
    {"get_nodes_info", everyTargetStrict},
    {"get_reactions", firstTarget},
    {"get_screenshot", getScreenshot},
    {"group_nodes", groupNodes},
    {"import_image", importImage},
    {"import_svg", importSvg},
    {"lock_nodes", everyTarget},
    {"move_nodes", moveNodes},
    {"navigate_to_page", pageRequired},
    {"remove_reactions", removeReactions},
    {"rename_node", renameNode},
    {"rename_page", renamePage},
    {"reorder_nodes", reorderNodes},
    {"reparent_nodes", reparentNodes},
    {"resize_nodes", resizeNodes},
    {"rotate_nodes", rotateNodes},
    {"run_design_audit", designPlan},
    {"save_screenshots", saveScreenshots},
    {"scan_nodes_by_types", scanNodesByTypes},
    {"scan_text_nodes", scanTextNodes},
    {"search_nodes", searchNodes},
    {"set_auto_layout", setAutoLayout},
    {"set_blend_mode", setBlendMode},
    {"set_constraints", setConstraints},
    {"set_corner_radius", setCornerRadius},
    {"set_effects", setEffects},
    {"set_fills", setPaints},
    {"set_instance_properties", setInstanceProperties},
    {"set_layout_sizing", setLayoutSizing},
    {"set_opacity", setOpacity},
    {"set_reactions", setReactions},
    {"set_strokes", setPaints},
    {"set_text", setText},
    {"set_text_properties", setTextProperties},
    {"set_variable_value", setVariableValue},
    {"set_visible", setVisible},
    {"swap_component", swapComponent},
    {"ungroup_nodes", everyTargetStrict},
    {"unlock_nodes", everyTarget},
    {"update_design_plan", designPlan},
    {"update_paint_style", updatePaintStyle},
};

// The strict less-than comparison also rejects repeats. string_view ordering is lexicographic, so
// create_text sorts before create_text_style.
constexpr bool rowsSorted() {
  for (size_t i = 1; i < std::size(kRows); ++i) {
    if (!(kRows[i - 1].tool < kRows[i].tool)) return false;
  }
  return true;
}
// Evaluated at compile time, so adding a row out of order stops the build instead of breaking the
// lookup.
static_assert(rowsSorted(), "kRows must be sorted by tool name without repeats");

// lower_bound finds the first row not less than the tool name, and the equality test then rejects
// near misses such as create_tex.
Check rowFor(std::string_view tool) {
  auto it = std::lower_bound(std::begin(kRows), std::end(kRows), tool,
                             [](const Row& r, std::string_view t) { return r.tool < t; });
  return it != std::end(kRows) && it->tool == tool ? it->check : nullptr;
}

}  // namespace

std::string validateRPC(const std::string& tool, const std::vector<std::string>& nodeIds, const Json& params) {
  Check check = rowFor(tool);
  if (!check) return {};  // tools without rules are left to the plugin
  // The Call only borrows its arguments for the duration of this one check.
  return check(Call{tool, nodeIds, params});
}

}  // namespace vd::validate
