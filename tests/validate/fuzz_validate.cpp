// libFuzzer target: arbitrary tool names, targets and JSON parameters through
// ValidateRPC, and arbitrary plugin answers through renderResponse. Beyond
// "no crash, no sanitizer report" it checks properties that must hold for
// any input: the hand-written node-ID matcher agrees with the pattern as a
// regular expression, normalisation only ever yields the input or a valid
// ID, and validation is deterministic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/messages.hpp"
#include "coord/plugin_link.hpp"
#include "tools/framework.hpp"
#include "util/json.hpp"
#include "validate/validate.hpp"

namespace {

using vd::Json;

// Tools with rules, so that most inputs reach a row rather than the
// "no rules" exit.
const char* const kTools[] = {
    "add_page", "add_variable_mode", "apply_style_to_node", "approve_design_waiver", "batch_rename_nodes",
    "bind_variable_to_node", "clone_node", "combine_as_variants", "create_component", "create_design_plan",
    "create_effect_style", "create_ellipse", "create_frame", "create_grid_style", "create_instance",
    "create_paint_style", "create_rectangle", "create_screen_state", "create_section", "create_text",
    "create_text_style", "create_variable", "create_variable_collection", "create_wireflow", "delete_nodes",
    "delete_page", "delete_style", "delete_variable", "detach_instance", "export_frames_to_pdf", "export_tokens",
    "finalize_design_plan", "find_replace_text", "get_design_context", "get_design_plan", "get_node",
    "get_nodes_info", "get_reactions", "get_screenshot", "group_nodes", "import_image", "import_svg", "lock_nodes",
    "move_nodes", "navigate_to_page", "remove_reactions", "rename_node", "rename_page", "reorder_nodes",
    "reparent_nodes", "resize_nodes", "rotate_nodes", "run_design_audit", "save_screenshots",
    "scan_nodes_by_types", "scan_text_nodes", "search_nodes", "set_auto_layout", "set_blend_mode",
    "set_constraints", "set_corner_radius", "set_effects", "set_fills", "set_instance_properties",
    "set_layout_sizing", "set_opacity", "set_reactions", "set_strokes", "set_text", "set_text_properties",
    "set_variable_value", "set_visible", "swap_component", "ungroup_nodes", "unlock_nodes", "update_design_plan",
    "update_paint_style",
};
constexpr size_t kToolCount = sizeof(kTools) / sizeof(kTools[0]);

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "property violated: %s\n", what);
    abort();
  }
}

void checkNodeID(const std::string& s) {
  static const std::regex pattern("^I?[0-9]+:[0-9]+(;[0-9]+:[0-9]+)*$");
  bool valid = vd::validate::isNodeID(s);
  // std::regex recurses per character; keep the reference to short inputs.
  if (s.size() <= 256) check(valid == std::regex_match(s, pattern), "isNodeID agrees with the pattern");
  std::string n = vd::validate::normalizeNodeID(s);
  check(n == s || vd::validate::isNodeID(n), "NormalizeNodeID yields the input or a valid ID");
  check(vd::validate::normalizeNodeID(n) == n, "NormalizeNodeID is idempotent");
  if (valid) check(n == s, "valid IDs are left alone");
}

// Targets as a handler would build them: the string elements of nodeIds,
// else a string nodeId.
std::vector<std::string> targetsOf(const Json& params) {
  std::vector<std::string> ids;
  if (!params.is_object()) return ids;
  if (auto it = params.find("nodeIds"); it != params.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_string()) ids.push_back(e.get<std::string>());
    }
  } else if (auto n = params.find("nodeId"); n != params.end() && n->is_string()) {
    ids.push_back(n->get<std::string>());
  }
  return ids;
}

void validateOnce(const std::string& tool, const std::vector<std::string>& ids, const Json& params) {
  std::string first = vd::validate::validateRPC(tool, ids, params);
  check(first == vd::validate::validateRPC(tool, ids, params), "ValidateRPC is deterministic");
  for (const auto& id : ids) checkNodeID(id);
}

void fuzzValidate(const std::string& tool, std::string_view text) {
  auto parsed = vd::json::parse(text);
  if (!parsed.ok()) {
    validateOnce(tool, {std::string(text)}, Json());
    return;
  }
  // Both as decoded tool arguments (doubles) and with integer kinds kept.
  for (const Json& params : {vd::json::numbersToDoubles(*parsed), *parsed}) {
    validateOnce(tool, targetsOf(params), params);
    // An array is treated like apply_ops: each element one operation.
    if (params.is_array()) {
      for (const auto& op : params) {
        std::string name = op.is_object() && op.contains("op") && op["op"].is_string() ? op["op"].get<std::string>()
                                                                                          : tool;
        validateOnce(name, targetsOf(op), op);
      }
    }
  }
}

void fuzzRender(std::string_view text, size_t cap) {
  // The answer as a link hands it to a tool: the plugin's error field becomes
  // a plugin error.
  auto answer = vd::coord::pluginAnswer(vd::bridge::decodeResponse(text));
  auto result = vd::tools::renderResponse(answer, cap);
  check(!result.content.empty(), "a tool result always has content");
  if (!answer.ok()) check(result.isError, "a failed outcome renders as an error result");
}

}  // namespace

// Layout: byte 0 chooses the mode and tool; the rest up to the first newline
// is a tool name (when the mode asks for one); the remainder is JSON text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t selector = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  checkNodeID(std::string(rest.substr(0, 64)));
  if (selector % 8 == 7) {
    fuzzRender(rest, selector < 128 ? 64 : 150000);
    return 0;
  }
  if (selector % 8 == 6) {
    size_t nl = rest.find('\n');
    std::string tool(rest.substr(0, nl));
    fuzzValidate(tool, nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1));
    return 0;
  }
  fuzzValidate(kTools[selector % kToolCount], rest);
  return 0;
}
