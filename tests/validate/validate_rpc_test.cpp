// ValidateRPC: each row's checks in order, with the exact messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cases.hpp"
#include "validate/workflow_validators.hpp"

namespace vd::validate {
namespace {

using testing::params;
using testing::RPCCase;
using testing::runRPCCases;

// Builds the exact text returned when a named field fails the colon format, so rows can compare
// whole messages. For example, colon("parentId", "5-6") gives "parentId must use colon format e.g.
// 4029:12345, got: 5-6". The value is echoed as given, leading spaces included.
std::string colon(const std::string& key, const std::string& got) {
  return key + " must use colon format e.g. 4029:12345, got: " + got;
}
// Builds the every-target rule's message for a bad list entry. The id sits before the dash and
// there is no "got:" suffix. For example, invalidID("") gives "invalid nodeId:" followed by two
// spaces and the dash.
std::string invalidID(const std::string& id) {
  return "invalid nodeId: " + id + " \u2014 must use colon format e.g. 4029:12345";
}

// Empty target list, used for tools whose ids come from the parameters or which need none.
const std::vector<std::string> kNone;
// A single well-formed id, enough for any first-target or every-target rule.
const std::vector<std::string> kOne = {"1:2"};
// Two distinct well-formed ids, so rules that need at least two nodes and have no duplicates are
// met.
const std::vector<std::string> kTwo = {"1:2", "3:4"};

// Rows for rules several tools share: target ids, parentId and sizes. Each row gives the tool
// name, the target ids, the parameter JSON text and the expected message, and an empty expected
// message marks an accepted call. First-target tools look only at ids[0]. An empty list or an
// empty first id gives "nodeId is required", and extra entries such as "junk" are never checked.
// Instance-style ids like "I5:6;7:8" pass, but a leading space or a trailing semicolon fails the
// colon format.
TEST(ValidateRPC, SharedTargetRules) {
  // Every-target tools report the first bad entry in list order, so {"1:2","x","y"} names x and an
  // empty entry is echoed as nothing. The strict tools use a longer missing-list message. parentId
  // is format-checked only when it is a non-empty string, so "" and 56 pass. For sizes, only
  // numbers are checked and width comes before height, so -1/-1 reports width. "0" and null are
  // skipped, and 0.5 passes, so any value above zero counts as positive.
  runRPCCases({
      // first-target rule
      {"get_node", {}, "{}", "nodeId is required"},
      {"get_node", {""}, "{}", "nodeId is required"},
      {"get_node", {"12-34"}, "{}", colon("nodeId", "12-34")},
      {"get_node", {normalizeNodeID("12-34")}, "{}", ""},
      {"get_node", {"1:2", "junk"}, "{}", ""},  // only the first is looked at
      {"get_node", {"I5:6;7:8"}, "{}", ""},
      {"get_reactions", {" 1:2"}, "{}", colon("nodeId", " 1:2")},
      {"create_component", {"1:2;"}, "{}", colon("nodeId", "1:2;")},
      {"create_component", kOne, "{}", ""},
      // every-target rule
      {"lock_nodes", {}, "{}", "nodeIds is required"},
      {"unlock_nodes", {"1:2", "x", "y"}, "{}", invalidID("x")},
      {"lock_nodes", {"1:2", ""}, "{}", invalidID("")},
      {"lock_nodes", kTwo, "{}", ""},
      // strict wording
      {"delete_nodes", {}, "{}", "nodeIds is required and must not be empty"},
      {"detach_instance", {}, "{}", "nodeIds is required and must not be empty"},
      {"export_frames_to_pdf", {}, "{}", "nodeIds is required and must not be empty"},
      {"get_nodes_info", {}, "{}", "nodeIds is required and must not be empty"},
      {"ungroup_nodes", {}, "{}", "nodeIds is required and must not be empty"},
      {"ungroup_nodes", {"1:2", "1-3"}, "{}", invalidID("1-3")},
      {"get_nodes_info", kTwo, "{}", ""},
      // optional targets
      {"get_screenshot", {}, "{}", ""},
      {"get_design_context", {"1:2", "bad"}, "{}", invalidID("bad")},
      // parentId rule
      {"clone_node", kOne, R"({"parentId": "5-6"})", colon("parentId", "5-6")},
      {"clone_node", kOne, R"({"parentId": ""})", ""},
      {"clone_node", kOne, R"({"parentId": 56})", ""},
      {"clone_node", kOne, R"({"parentId": "5:6"})", ""},
      // size rule
      {"create_rectangle", kNone, R"({"width": 0})", "width must be positive"},
      {"create_rectangle", kNone, R"({"width": -1, "height": -1})", "width must be positive"},
      {"create_rectangle", kNone, R"({"width": 1, "height": 0})", "height must be positive"},
      {"create_rectangle", kNone, R"({"width": "0", "height": null})", ""},
      {"create_rectangle", kNone, R"({"height": 0.5, "parentId": "x"})", colon("parentId", "x")},
  });
}

// Reading and export tools. An empty string usually counts as absent for enum fields: detail "" is
// skipped and diffAgainst is checked next. get_screenshot differs: format "" is refused with an
// empty value after "got:". Only the upper-case names pass there, so "png" fails, yet the number 1
// passes because non-string formats are not checked. export_tokens, in contrast, accepts an empty
// format.
TEST(ValidateRPC, ReadingAndExportTools) {
  // For search_nodes, an empty query counts as missing but a single space passes. An empty nodeId
  // skips its format check, and limit must be above zero only when it is a number. For
  // scan_nodes_by_types, a numeric nodeId counts as missing, and types must be a non-empty array
  // whose elements are not inspected, so [7] passes. For save_screenshots, a missing key and null
  // get different messages. Items are checked in order, with the index in each message. A
  // non-string nodeId fails without a "got:" suffix, and an empty outputPath counts as missing.
  runRPCCases({
      {"get_design_context", kOne, R"({"depth": -1})", "depth must be a non-negative number"},
      {"get_design_context", kOne, R"({"depth": 0, "detail": "tiny"})",
       "detail must be minimal, compact, or full, got: tiny"},
      {"get_design_context", kOne, R"({"detail": "", "diffAgainst": "12-34"})", colon("diffAgainst", "12-34")},
      {"get_design_context", kOne, R"({"detail": "full", "diffAgainst": "12:34", "depth": 3})", ""},
      {"get_screenshot", kOne, R"({"format": ""})", "format must be PNG, SVG, JPG, or PDF, got: "},
      {"get_screenshot", kOne, R"({"format": "png"})", "format must be PNG, SVG, JPG, or PDF, got: png"},
      {"get_screenshot", kOne, R"({"format": 1})", ""},
      {"get_screenshot", kOne, R"({"format": "PDF"})", ""},
      {"export_tokens", kNone, R"({"format": ""})", ""},
      {"export_tokens", kNone, R"({"format": "scss"})", "format must be json, css, shadcn, or tailwind, got: scss"},
      {"export_tokens", kNone, R"({"format": "tailwind"})", ""},
      {"search_nodes", kNone, "{}", "query is required"},
      {"search_nodes", kNone, R"({"query": ""})", "query is required"},
      {"search_nodes", kNone, R"({"query": " ", "nodeId": "x"})", colon("nodeId", "x")},
      {"search_nodes", kNone, R"({"query": "a", "nodeId": "", "limit": 0})", "limit must be a positive number"},
      {"search_nodes", kNone, R"({"query": "a", "limit": "0"})", ""},
      {"scan_text_nodes", kNone, "{}", "nodeId is required"},
      {"scan_text_nodes", kNone, R"({"nodeId": "12-34"})", colon("nodeId", "12-34")},
      {"scan_text_nodes", kNone, R"({"nodeId": "12:34"})", ""},
      {"scan_nodes_by_types", kNone, R"({"nodeId": 5})", "nodeId is required"},
      {"scan_nodes_by_types", kNone, R"({"nodeId": "1:2"})", "types must be a non-empty array"},
      {"scan_nodes_by_types", kNone, R"({"nodeId": "1:2", "types": []})", "types must be a non-empty array"},
      {"scan_nodes_by_types", kNone, R"({"nodeId": "1:2", "types": "TEXT"})", "types must be a non-empty array"},
      {"scan_nodes_by_types", kNone, R"({"nodeId": "1:2", "types": [7]})", ""},
      {"save_screenshots", kNone, "{}", "items is required"},
      {"save_screenshots", kNone, R"({"items": null})", "items must be a non-empty array"},
      {"save_screenshots", kNone, R"({"items": []})", "items must be a non-empty array"},
      {"save_screenshots", kNone, R"({"items": [{"nodeId": "1:2", "outputPath": "a.png"}, 3]})",
       "items[1] must be an object"},
      {"save_screenshots", kNone, R"({"items": [{"nodeId": 12, "outputPath": "a.png"}]})",
       "items[0].nodeId must use colon format e.g. 4029:12345"},
      {"save_screenshots", kNone, R"({"items": [{"nodeId": "1:2"}]})", "items[0].outputPath is required"},
      {"save_screenshots", kNone, R"({"items": [{"nodeId": "1:2", "outputPath": ""}]})",
       "items[0].outputPath is required"},
      {"save_screenshots", kNone, R"({"items": [{"nodeId": "1:2", "outputPath": "a.png"}]})", ""},
  });
}

// Node creation tools, where rows with two faults show the checking order. create_frame checks
// sizes, then parentId, then layoutMode, so width 0 with GRID reports width. create_section checks
// its size but has no parentId rule. For create_text, an empty text counts as missing.
// textAutoResize HEIGHT needs a width, and fontSize 0 is refused. import_image skips an empty
// scaleMode and then reports the bad parentId.
TEST(ValidateRPC, NodeCreationTools) {
  // import_svg needs an <svg> element somewhere in the markup, so a leading XML declaration is
  // fine. It then checks width before parentId, and "1:2:3" fails the colon format.
  // create_instance checks componentId, then parentId. Its x and y must be real numbers: the
  // string "10" and a present null are both refused, unlike the size rules, which skip
  // non-numbers. variantProperties must be a map, so an array fails. clone_node with no ids
  // reports nodeId before looking at parentId.
  runRPCCases({
      {"create_frame", kNone, R"({"width": 0, "layoutMode": "GRID"})", "width must be positive"},
      {"create_frame", kNone, R"({"parentId": "p", "layoutMode": "GRID"})", colon("parentId", "p")},
      {"create_frame", kNone, R"({"layoutMode": "GRID"})",
       "layoutMode must be HORIZONTAL, VERTICAL, or NONE, got: GRID"},
      {"create_frame", kNone, R"({"width": 100, "height": 50, "layoutMode": "VERTICAL", "parentId": "1:2"})", ""},
      {"create_ellipse", kNone, R"({"height": -3})", "height must be positive"},
      {"create_section", kNone, R"({"width": 0})", "width must be positive"},
      {"create_section", kNone, R"({"parentId": "garbage"})", ""},  // sections have no parentId rule
      {"create_text", kNone, "{}", "text is required"},
      {"create_text", kNone, R"({"text": ""})", "text is required"},
      {"create_text", kNone, R"({"text": "Hi", "parentId": "1"})", colon("parentId", "1")},
      {"create_text", kNone, R"({"text": "Hi", "textAutoResize": "HEIGHT"})",
       "width is required when textAutoResize=HEIGHT"},
      {"create_text", kNone, R"({"text": "Hi", "fontSize": 0})", "fontSize must be positive"},
      {"create_text", kNone, R"({"text": "Hi"})", ""},
      {"import_image", kNone, "{}", "imageData (base64) is required"},
      {"import_image", kNone, R"({"imageData": "AAAA", "scaleMode": "STRETCH"})",
       "scaleMode must be FILL, FIT, CROP, or TILE, got: STRETCH"},
      {"import_image", kNone, R"({"imageData": "AAAA", "scaleMode": "", "parentId": "x"})", colon("parentId", "x")},
      {"import_image", kNone, R"({"imageData": "AAAA", "scaleMode": "TILE"})", ""},
      {"import_svg", kNone, "{}", "svg (markup string) is required"},
      {"import_svg", kNone, R"({"svg": "<g/>"})", "svg must contain an <svg> element"},
      {"import_svg", kNone, R"({"svg": "<svg/>", "width": 0})", "width must be positive"},
      {"import_svg", kNone, R"({"svg": "<svg/>", "parentId": "1:2:3"})", colon("parentId", "1:2:3")},
      {"import_svg", kNone, R"({"svg": "<?xml?><svg></svg>"})", ""},
      {"create_instance", kNone, "{}", "componentId is required"},
      {"create_instance", kNone, R"({"componentId": "@card"})", colon("componentId", "@card")},
      {"create_instance", kNone, R"({"componentId": "1:2", "parentId": "p"})", colon("parentId", "p")},
      {"create_instance", kNone, R"({"componentId": "1:2", "x": "10"})", "x must be a number"},
      {"create_instance", kNone, R"({"componentId": "1:2", "x": 1, "y": null})", "y must be a number"},
      {"create_instance", kNone, R"({"componentId": "1:2", "variantProperties": []})",
       "variantProperties must be an object map"},
      {"create_instance", kNone, R"({"componentId": "1:2"})", ""},
      {"clone_node", {}, R"({"parentId": "x"})", "nodeId is required"},
  });
}

// Node modification tools. "At least one of" rules count a key as present even when it is null, so
// move_nodes with x:null passes. Unrelated keys such as depth do not count for resize_nodes. space
// and other enum-like fields skip the empty string. set_opacity treats the string "0.5" as
// missing, and both bounds are inclusive: 0 and 1 pass, 1.5 and -0.1 fail. set_fills refuses an
// empty mode, but set_strokes accepts the number 3, so only string modes are checked. The mode
// message here has no "got:" suffix.
TEST(ValidateRPC, NodeModificationTools) {
  // set_text needs a string but accepts "". For set_text_properties, maxLines null passes, while a
  // number needs textTruncation=ENDING. With no ids, nodeId is reported before any enum.
  // set_layout_sizing counts only non-empty strings and checks horizontal first. A missing reorder
  // order yields the enum message with nothing after "got:". blendMode is echoed in quotes with
  // quotes, newlines and non-printing characters written as escapes. batch_rename_nodes needs a
  // replace key, which may be null. find_replace_text checks both the parameter nodeId and the
  // target id, and passes when both are empty. group_nodes needs at least two ids.
  runRPCCases({
      {"move_nodes", kOne, "{}", "at least one of x or y is required"},
      {"move_nodes", kOne, R"({"x": null})", ""},  // present counts, null included
      {"move_nodes", kOne, R"({"y": 2, "space": "world"})", "space must be 'page' or 'parent', got: world"},
      {"move_nodes", kOne, R"({"y": 2, "space": ""})", ""},
      {"move_nodes", {}, R"({"y": 2})", "nodeIds is required"},
      {"resize_nodes", kOne, R"({"depth": 1})", "at least one of width or height is required"},
      {"resize_nodes", kOne, R"({"height": 1})", ""},
      {"rename_node", kOne, R"({"name": ""})", "name is required"},
      {"rename_node", kOne, R"({"name": "Card"})", ""},
      {"set_opacity", kOne, R"({"opacity": "0.5"})", "opacity is required"},
      {"set_opacity", kOne, R"({"opacity": 1.5})", "opacity must be between 0 and 1"},
      {"set_opacity", kOne, R"({"opacity": -0.1})", "opacity must be between 0 and 1"},
      {"set_opacity", kOne, R"({"opacity": 0})", ""},
      {"set_opacity", kOne, R"({"opacity": 1})", ""},
      {"set_corner_radius", kOne, "{}",
       "at least one of cornerRadius, topLeftRadius, topRightRadius, bottomLeftRadius, or bottomRightRadius is "
       "required"},
      {"set_corner_radius", kOne, R"({"bottomRightRadius": 4})", ""},
      {"set_fills", kOne, "{}", "color is required (hex string e.g. #FF5733)"},
      {"set_fills", kOne, R"({"color": "#fff", "mode": ""})", "mode must be 'replace' or 'append'"},
      {"set_strokes", kOne, R"({"color": "#fff", "mode": "merge"})", "mode must be 'replace' or 'append'"},
      {"set_strokes", kOne, R"({"color": "#fff", "mode": 3})", ""},
      {"set_fills", kOne, R"({"color": "#fff", "mode": "append"})", ""},
      {"set_fills", {"1-2"}, R"({"color": "#fff"})", colon("nodeId", "1-2")},
      {"set_text", kOne, "{}", "text is required"},
      {"set_text", kOne, R"({"text": 5})", "text is required"},
      {"set_text", kOne, R"({"text": ""})", ""},
      {"set_text_properties", kOne, "{}", "at least one text property is required"},
      {"set_text_properties", kOne, R"({"maxLines": null})", ""},
      {"set_text_properties", kOne, R"({"maxLines": 2})", "textTruncation=ENDING is required when maxLines is provided"},
      {"set_text_properties", kOne, R"({"textAutoResize": "HEIGHT"})", ""},
      {"set_text_properties", {}, R"({"fontSize": 12})", "nodeId is required"},
      {"set_auto_layout", kOne, R"({"layoutWrap": "YES"})", "layoutWrap must be NO_WRAP or WRAP, got: YES"},
      {"set_auto_layout", {}, R"({"layoutWrap": "YES"})", "nodeId is required"},
      {"set_auto_layout", kOne, R"({"layoutMode": "HORIZONTAL", "layoutWrap": "WRAP"})", ""},
      {"set_layout_sizing", kOne, R"({"horizontal": "", "vertical": ""})",
       "at least one of horizontal or vertical is required"},
      {"set_layout_sizing", kOne, R"({"horizontal": 1})", "at least one of horizontal or vertical is required"},
      {"set_layout_sizing", kOne, R"({"horizontal": "", "vertical": "HUG"})", ""},
      {"set_layout_sizing", kOne, R"({"horizontal": "AUTO", "vertical": "STRETCH"})",
       "horizontal must be FIXED, HUG, or FILL, got: AUTO"},
      {"set_layout_sizing", kOne, R"({"horizontal": "FILL", "vertical": "STRETCH"})",
       "vertical must be FIXED, HUG, or FILL, got: STRETCH"},
      {"set_visible", kOne, R"({"visible": "true"})", "visible (boolean) is required"},
      {"set_visible", kOne, R"({"visible": false})", ""},
      {"rotate_nodes", kOne, "{}", "rotation (degrees) is required"},
      {"rotate_nodes", kOne, R"({"rotation": -90})", ""},
      {"reorder_nodes", kOne, "{}", "order must be bringToFront, sendToBack, bringForward, or sendBackward, got: "},
      {"reorder_nodes", kOne, R"({"order": "top"})",
       "order must be bringToFront, sendToBack, bringForward, or sendBackward, got: top"},
      {"reorder_nodes", kOne, R"({"order": "sendBackward"})", ""},
      {"set_blend_mode", kOne, "{}", "blendMode is required"},
      {"set_blend_mode", kOne, R"({"blendMode": "normal"})", "blendMode \"normal\" is not a valid Figma blend mode"},
      {"set_blend_mode", kOne, R"({"blendMode": "A\"B\n"})", "blendMode \"A\\\"B\\n\" is not a valid Figma blend mode"},
      {"set_blend_mode", kOne, R"({"blendMode": "NORMAL\u200b\u0007"})",
       "blendMode \"NORMAL\\u200b\\a\" is not a valid Figma blend mode"},
      {"set_blend_mode", kOne, R"({"blendMode": "PASS_THROUGH"})", ""},
      {"set_blend_mode", kOne, R"({"blendMode": "LUMINOSITY"})", ""},
      {"set_constraints", kOne, "{}", "at least one of horizontal or vertical is required"},
      {"set_constraints", kOne, R"({"horizontal": "LEFT"})",
       "horizontal must be MIN, MAX, CENTER, STRETCH, or SCALE, got: LEFT"},
      {"set_constraints", kOne, R"({"horizontal": "", "vertical": "TOP"})",
       "vertical must be MIN, MAX, CENTER, STRETCH, or SCALE, got: TOP"},
      {"set_constraints", kOne, R"({"vertical": "SCALE"})", ""},
      {"reparent_nodes", kOne, "{}", "parentId is required"},
      {"reparent_nodes", kOne, R"({"parentId": "9-9"})", colon("parentId", "9-9")},
      {"reparent_nodes", kOne, R"({"parentId": "9:9"})", ""},
      {"batch_rename_nodes", kOne, "{}", "at least one of find/replace, prefix, or suffix is required"},
      {"batch_rename_nodes", kOne, R"({"find": "a"})", "replace is required when find is provided"},
      {"batch_rename_nodes", kOne, R"({"find": "a", "replace": null})", ""},
      {"batch_rename_nodes", kOne, R"({"suffix": "-x"})", ""},
      {"find_replace_text", kNone, "{}", "find is required"},
      {"find_replace_text", kNone, R"({"find": "a"})", "replace is required"},
      {"find_replace_text", kNone, R"({"find": "a", "replace": ""})", ""},
      {"find_replace_text", {"1:2"}, R"({"find": "a", "replace": "", "nodeId": "x"})", colon("nodeId", "x")},
      {"find_replace_text", {"y"}, R"({"find": "a", "replace": "", "nodeId": "1:2"})", colon("nodeId", "y")},
      {"find_replace_text", {""}, R"({"find": "a", "replace": "", "nodeId": ""})", ""},
      {"group_nodes", kOne, "{}", "nodeIds must contain at least 2 nodes to group"},
      {"group_nodes", {"1:2", "x"}, "{}", invalidID("x")},
      {"group_nodes", kTwo, "{}", ""},
  });
}

// Style and variable tools. create_paint_style checks name before color. Style enums skip empty
// strings and echo the bad value. update_paint_style counts description:null as a change, and
// delete_style treats an empty styleId as missing. apply_style_to_node checks styleId and target,
// and its first-target id is still format-checked. set_effects separates a missing key from a
// non-array. Elements are checked in order, a non-string type shows nothing after "got:", and an
// empty array passes.
TEST(ValidateRPC, StyleAndVariableTools) {
  // create_variable_collection needs a string name, and whitespace alone is enough.
  // create_variable reports a missing or non-string type through the enum message with an empty
  // value. set_variable_value needs the value key to be present, but null is accepted.
  // delete_variable needs either id, and an empty variableId counts as missing.
  runRPCCases({
      {"create_paint_style", kNone, R"({"color": "#fff"})", "name is required"},
      {"create_paint_style", kNone, R"({"name": "Brand"})", "color is required (hex string e.g. #FF5733)"},
      {"create_paint_style", kNone, R"({"name": "Brand", "color": "#fff"})", ""},
      {"create_text_style", kNone, R"({"name": "H1", "textDecoration": "OVERLINE"})",
       "textDecoration must be NONE, UNDERLINE, or STRIKETHROUGH, got: OVERLINE"},
      {"create_text_style", kNone, R"({"name": "H1", "lineHeightUnit": "AUTO"})",
       "lineHeightUnit must be PIXELS or PERCENT, got: AUTO"},
      {"create_text_style", kNone, R"({"name": "H1", "letterSpacingUnit": "EM"})",
       "letterSpacingUnit must be PIXELS or PERCENT, got: EM"},
      {"create_text_style", kNone, R"({"name": "H1", "textDecoration": "", "lineHeightUnit": ""})", ""},
      {"create_effect_style", kNone, R"({"name": "S", "type": "GLOW"})",
       "type must be DROP_SHADOW, INNER_SHADOW, LAYER_BLUR, or BACKGROUND_BLUR, got: GLOW"},
      {"create_effect_style", kNone, R"({"name": "S", "type": ""})", ""},
      {"create_grid_style", kNone, "{}", "name is required"},
      {"create_grid_style", kNone, R"({"name": "G", "pattern": "grid"})",
       "pattern must be GRID, COLUMNS, or ROWS, got: grid"},
      {"create_grid_style", kNone, R"({"name": "G", "pattern": "", "alignment": "LEFT"})",
       "alignment must be STRETCH, CENTER, MIN, or MAX, got: LEFT"},
      {"create_grid_style", kNone, R"({"name": "G", "pattern": "COLUMNS", "alignment": ""})", ""},
      {"update_paint_style", kNone, R"({"name": "x"})", "styleId is required"},
      {"update_paint_style", kNone, R"({"styleId": "S:1"})", "at least one of name, color, or description is required"},
      {"update_paint_style", kNone, R"({"styleId": "S:1", "description": null})", ""},
      {"delete_style", kNone, R"({"styleId": ""})", "styleId is required"},
      {"delete_style", kNone, R"({"styleId": "S:1"})", ""},
      {"apply_style_to_node", kOne, "{}", "styleId is required"},
      {"apply_style_to_node", kOne, R"({"styleId": "S:1", "target": "text"})",
       "target must be fill or stroke, got: text"},
      {"apply_style_to_node", kOne, R"({"styleId": "S:1", "target": ""})", ""},
      {"apply_style_to_node", {"x"}, R"({"styleId": "S:1"})", colon("nodeId", "x")},
      {"set_effects", kOne, "{}", "effects array is required"},
      {"set_effects", kOne, R"({"effects": {}})", "effects must be an array"},
      {"set_effects", kOne, R"({"effects": [{"type": "DROP_SHADOW"}, "x"]})", "effects[1] must be an object"},
      {"set_effects", kOne, R"({"effects": [{"type": 1}]})",
       "effects[0].type must be DROP_SHADOW, INNER_SHADOW, LAYER_BLUR, or BACKGROUND_BLUR, got: "},
      {"set_effects", kOne, R"({"effects": [{"type": "LAYER_BLUR"}, {"type": "GLOW"}]})",
       "effects[1].type must be DROP_SHADOW, INNER_SHADOW, LAYER_BLUR, or BACKGROUND_BLUR, got: GLOW"},
      {"set_effects", kOne, R"({"effects": []})", ""},
      {"bind_variable_to_node", kOne, "{}", "variableId is required"},
      {"bind_variable_to_node", kOne, R"({"variableId": "V:1"})", "field is required"},
      {"bind_variable_to_node", kOne, R"({"variableId": "V:1", "field": "fills"})", ""},
      {"create_variable_collection", kNone, R"({"name": 3})", "name is required"},
      {"create_variable_collection", kNone, R"({"name": " "})", ""},  // white space counts
      {"add_variable_mode", kNone, "{}", "collectionId is required"},
      {"add_variable_mode", kNone, R"({"collectionId": "C:1"})", "modeName is required"},
      {"add_variable_mode", kNone, R"({"collectionId": "C:1", "modeName": "Dark"})", ""},
      {"create_variable", kNone, R"({"name": "n"})", "collectionId is required"},
      {"create_variable", kNone, R"({"name": "n", "collectionId": "C:1"})",
       "type must be COLOR, FLOAT, STRING, or BOOLEAN, got: "},
      {"create_variable", kNone, R"({"name": "n", "collectionId": "C:1", "type": 2})",
       "type must be COLOR, FLOAT, STRING, or BOOLEAN, got: "},
      {"create_variable", kNone, R"({"name": "n", "collectionId": "C:1", "type": "NUMBER"})",
       "type must be COLOR, FLOAT, STRING, or BOOLEAN, got: NUMBER"},
      {"create_variable", kNone, R"({"name": "n", "collectionId": "C:1", "type": "BOOLEAN"})", ""},
      {"set_variable_value", kNone, "{}", "variableId is required"},
      {"set_variable_value", kNone, R"({"variableId": "V:1"})", "modeId is required"},
      {"set_variable_value", kNone, R"({"variableId": "V:1", "modeId": "M:1"})", "value is required"},
      {"set_variable_value", kNone, R"({"variableId": "V:1", "modeId": "M:1", "value": null})", ""},
      {"delete_variable", kNone, R"({"variableId": ""})", "variableId or collectionId is required"},
      {"delete_variable", kNone, R"({"collectionId": "C:1"})", ""},
  });
}

// Component, page and prototype tools. swap_component accepts instance-style ids.
// set_instance_properties refuses two targets with the same "nodeId is required" message it gives
// an empty list or empty id, and empty property maps do not count. combine_as_variants walks its
// ids once and reports the first problem by position. So in {"1:2","bad","1:2"} the bad id wins,
// while in {"1:2","3:4","1:2","zz"} the duplicate at index 2 is reported before zz.
TEST(ValidateRPC, ComponentPageAndPrototypeTools) {
  // For set_reactions, the mode message carries a "got:" suffix, unlike set_fills, and an empty
  // mode passes. null elements are refused, and each element's trigger must be an object. In
  // remove_reactions, list elements must be numbers, yet the string "all" is accepted as a whole.
  // For add_page, only numeric negatives are refused, so "-1" passes. The page tools need pageId
  // or a string pageName, and rename_page checks the page before newName.
  runRPCCases({
      {"swap_component", kOne, "{}", "componentId is required"},
      {"swap_component", kOne, R"({"componentId": "c"})", colon("componentId", "c")},
      {"swap_component", kOne, R"({"componentId": "I1:2;3:4"})", ""},
      {"set_instance_properties", kTwo, R"({"variantProperties": {"Size": "L"}})", "nodeId is required"},
      {"set_instance_properties", {""}, "{}", "nodeId is required"},
      {"set_instance_properties", {"1-2"}, "{}", colon("nodeId", "1-2")},
      {"set_instance_properties", kOne, R"({"variantProperties": {}, "componentProperties": {}})",
       "variantProperties or componentProperties is required"},
      {"set_instance_properties", kOne, R"({"componentProperties": {"Label": "OK"}})", ""},
      {"create_instance", kNone, R"({"componentId": "1:2", "variantProperties": {}})", ""},
      {"combine_as_variants", kOne, "{}", "componentIds must contain at least two node IDs"},
      {"combine_as_variants", {"1:2", "1:2"}, "{}", "componentIds must not contain duplicates: 1:2"},
      {"combine_as_variants", {"1:2", "bad", "1:2"}, "{}",
       "invalid componentId: bad \u2014 must use colon format e.g. 4029:12345"},
      {"combine_as_variants", {"1:2", "3:4", "1:2", "zz"}, "{}", "componentIds must not contain duplicates: 1:2"},
      {"combine_as_variants", kTwo, R"({"parentId": "p"})", colon("parentId", "p")},
      {"combine_as_variants", kTwo, "{}", ""},
      {"set_reactions", kOne, "{}", "reactions is required"},
      {"set_reactions", kOne, R"({"reactions": {}})", "reactions must be an array"},
      {"set_reactions", kOne, R"({"reactions": [], "mode": "merge"})",
       "mode must be 'replace' or 'append', got: merge"},
      {"set_reactions", kOne, R"({"reactions": [], "mode": ""})", ""},
      {"set_reactions", kOne, R"({"reactions": [null]})", "reactions[0] must be an object"},
      {"set_reactions", kOne,
       R"({"reactions": [{"trigger": {"type": "ON_CLICK"}, "action": {"type": "BACK"}}, {"trigger": 1}]})",
       "reactions[1].trigger is required and must be an object"},
      {"set_reactions", kOne,
       R"({"reactions": [{"trigger": {"type": "ON_CLICK"}, "actions": [{"type": "NODE", "navigation": "NAVIGATE"}]}]})",
       ""},
      {"remove_reactions", kOne, R"({"indices": [0, "1"]})", "indices[1] must be a number"},
      {"remove_reactions", kOne, R"({"indices": "all"})", ""},
      {"remove_reactions", kOne, R"({"indices": [0, 2]})", ""},
      {"add_page", kNone, R"({"index": -1})", "index must be non-negative"},
      {"add_page", kNone, R"({"index": 0})", ""},
      {"add_page", kNone, R"({"index": "-1"})", ""},
      {"delete_page", kNone, R"({"pageId": "", "pageName": 4})", "pageId or pageName is required"},
      {"delete_page", kNone, R"({"pageName": "Old"})", ""},
      {"navigate_to_page", kNone, "{}", "pageId or pageName is required"},
      {"navigate_to_page", kNone, R"({"pageId": "0:1"})", ""},
      {"rename_page", kNone, R"({"newName": "New"})", "pageId or pageName is required"},
      {"rename_page", kNone, R"({"pageId": "0:1"})", "newName is required"},
      {"rename_page", kNone, R"({"pageId": "0:1", "newName": "New"})", ""},
  });
}

// Screen states are checked in a fixed order: hostFrameId, stateNodeId, scrim, placement, custom
// coordinates, scrimOpacity, inset, gutter. Each id is format-checked right after its presence
// check. scrim must be a boolean, so null fails. A non-string placement such as 7 is skipped,
// which lets scrimOpacity 2 be the reported fault.
TEST(ValidateRPC, ScreenStates) {
  // Shared message prefix ending in "got: ", so each row appends the refused placement value.
  const std::string placements =
      "placement must be center, top, bottom, top-left, top-right, bottom-left, bottom-right, fullscreen, or custom, "
      "got: ";
  // The custom placement needs numeric x, then y. Without it, even non-numeric x and y are
  // ignored. scrimOpacity is bounded inclusively by 0 and 1, and inset and gutter may be 0 but not
  // negative.
  runRPCCases({
      {"create_screen_state", kNone, "{}", "hostFrameId is required"},
      {"create_screen_state", kNone, R"({"hostFrameId": "h"})", colon("hostFrameId", "h")},
      {"create_screen_state", kNone, R"({"hostFrameId": "1:2"})", "stateNodeId is required"},
      {"create_screen_state", kNone, R"({"hostFrameId": "1:2", "stateNodeId": "3-4"})", colon("stateNodeId", "3-4")},
      {"create_screen_state", kNone, R"({"hostFrameId": "1:2", "stateNodeId": "3:4"})",
       "scrim is required and must be true or false"},
      {"create_screen_state", kNone, R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": null})",
       "scrim is required and must be true or false"},
      {"create_screen_state", kNone, R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": true})", ""},
      {"create_screen_state", kNone,
       R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": true, "placement": "middle"})", placements + "middle"},
      {"create_screen_state", kNone,
       R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": true, "placement": 7, "scrimOpacity": 2})",
       "scrimOpacity must be between 0 and 1"},
      {"create_screen_state", kNone,
       R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": false, "placement": "custom"})",
       "x is required and must be a number when placement=custom"},
      {"create_screen_state", kNone,
       R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": false, "placement": "custom", "x": 4})",
       "y is required and must be a number when placement=custom"},
      {"create_screen_state", kNone,
       R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": false, "placement": "custom", "x": 4, "y": 5})", ""},
      {"create_screen_state", kNone,
       R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": false, "x": "no", "y": "no"})", ""},
      {"create_screen_state", kNone,
       R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": true, "scrimOpacity": -0.01})",
       "scrimOpacity must be between 0 and 1"},
      {"create_screen_state", kNone,
       R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": true, "scrimOpacity": 1, "inset": -1})",
       "inset cannot be negative"},
      {"create_screen_state", kNone,
       R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": true, "inset": 0, "gutter": -5})",
       "gutter cannot be negative"},
      {"create_screen_state", kNone,
       R"({"hostFrameId": "1:2", "stateNodeId": "3:4", "scrim": true, "placement": "bottom-right", "gutter": 0})", ""},
  });
}

// Tools with no rules accept any ids and parameters, including an empty name and empty parameter
// text.
TEST(ValidateRPC, ToolsWithoutRulesAreAccepted) {
  // Names match exactly: a different case, a trailing space or a near-miss name each counts as a
  // tool without rules and is accepted.
  runRPCCases({
      {"get_pages", kNone, "{}", ""},
      {"get_pages", {"not an id"}, R"({"anything": [1, 2]})", ""},
      {"apply_ops", kNone, "{}", ""},
      {"", kNone, "", ""},
      {"GET_NODE", {}, "{}", ""},     // dispatch is by exact name
      {"get_node ", {}, "{}", ""},
      {"set_fill", kOne, "{}", ""},   // a misspelt name
  });
}

// Every tool that has rules, for the properties that hold across rows.
const std::vector<std::string> kRuleTools = {
    "add_page", "add_variable_mode", "apply_style_to_node", "batch_rename_nodes", "bind_variable_to_node",
    "clone_node", "combine_as_variants", "create_component", "create_effect_style", "create_ellipse",
    "create_frame", "create_grid_style", "create_instance", "create_paint_style", "create_rectangle",
    "create_screen_state", "create_section", "create_text", "create_text_style", "create_variable",
    "create_variable_collection", "delete_nodes", "delete_page", "delete_style", "delete_variable",
    "detach_instance", "export_frames_to_pdf", "export_tokens", "find_replace_text", "get_design_context",
    "get_node", "get_nodes_info", "get_reactions", "get_screenshot", "group_nodes", "import_image", "import_svg",
    "lock_nodes", "unlock_nodes", "move_nodes", "navigate_to_page", "remove_reactions", "rename_node",
    "rename_page", "reorder_nodes", "reparent_nodes", "resize_nodes", "rotate_nodes", "save_screenshots",
    "scan_nodes_by_types", "scan_text_nodes", "search_nodes", "set_auto_layout", "set_blend_mode",
    "set_constraints", "set_corner_radius", "set_effects", "set_fills", "set_strokes", "set_instance_properties",
    "set_layout_sizing", "set_opacity", "set_reactions", "set_text", "set_text_properties", "set_variable_value",
    "set_visible", "swap_component", "ungroup_nodes",
};

// Absent, null and non-object parameters behave as an empty map.
TEST(ValidateRPC, ParametersThatAreNotAnObjectBehaveAsEmpty) {
  // No targets, one valid, two valid and one malformed id, so any target-rule outcome appears
  // alongside each kind of parameters.
  const std::vector<std::vector<std::string>> targetSets = {{}, {"1:2"}, {"1:2", "3:4"}, {"bad"}};
  // A null value, an array, a string, a number and a boolean, none of which is a JSON object.
  const Json notObjects[] = {Json(), params("[1, 2]"), params("\"text\""), params("3"), params("true")};
  // Every tool with rules is crossed with every target set and every non-object parameter.
  for (const auto& tool : kRuleTools) {
    for (const auto& ids : targetSets) {
      // The reference result uses an empty object. It may be an error or empty, but the non-object
      // cases must match it word for word.
      std::string empty = validateRPC(tool, ids, Json::object());
      for (const auto& p : notObjects) {
        // The failure output names the tool and the encoded parameters, so a mismatch can be
        // traced to its exact case.
        EXPECT_EQ(validateRPC(tool, ids, p), empty) << tool << " with " << json::encode(p);
      }
    }
  }
}

// Every row refuses an empty call with an instructive message, except those
// whose parameters are all optional.
TEST(ValidateRPC, EmptyCallsAreRefusedUnlessEverythingIsOptional) {
  // Tools whose parameters and targets are all optional, so a call with no ids and an empty object
  // must be accepted.
  const std::vector<std::string> allOptional = {"add_page", "create_ellipse", "create_frame",  "create_rectangle",
                                                "create_section", "export_tokens", "get_design_context",
                                                "get_screenshot"};
  // The check runs both ways: a listed tool must return an empty message, and any other tool in
  // kRuleTools must return a non-empty one.
  for (const auto& tool : kRuleTools) {
    // Membership test against the short list above; the result is true for the tools meant to
    // accept an empty call.
    bool optional = std::find(allOptional.begin(), allOptional.end(), tool) != allOptional.end();
    // Comparing the emptiness flag with membership makes one assertion cover both the accept and
    // the refuse direction.
    EXPECT_EQ(validateRPC(tool, {}, Json::object()).empty(), optional) << tool;
  }
}

// The design-plan tools and create_wireflow hand their parameters, and only
// those, to the workflow validators.
TEST(ValidateRPC, DesignPlanAndWireflowRowsDelegate) {
  // Tools whose whole result must come from the design-plan validator.
  const std::vector<std::string> planTools = {"approve_design_waiver", "create_design_plan", "finalize_design_plan",
                                              "get_design_plan",       "run_design_audit",   "update_design_plan"};
  // Samples range from null and an empty object to plans, ids and node shapes, so both error and
  // success paths are compared.
  const Json samples[] = {Json(), Json::object(), params(R"({"planId": "bad id"})"),
                          params(R"({"plan": {"screens": 3}})"), params(R"({"nodes": [], "connections": [{}]})")};
  // Every sample is run through each plan tool and through create_wireflow.
  for (const auto& p : samples) {
    for (const auto& tool : planTools) {
      // The target id is malformed on purpose; since the result must equal the plan validator's,
      // which never sees ids, the targets cannot change it.
      EXPECT_EQ(validateRPC(tool, {"not a node id"}, p), validate::validateDesignPlanRPC(tool, p)) << tool;
    }
    // create_wireflow's result must match the wireflow validator on the parameters alone, again
    // ignoring the malformed target id.
    EXPECT_EQ(validateRPC("create_wireflow", {"not a node id"}, p), validate::validateWireflowParams(p));
  }
}

}  // namespace
}  // namespace vd::validate
