/*
 * Holds two static tables keyed by tool name: the set of write tools the change journal records,
 * and the smaller map of those tools whose result names a created object, with that object's kind.
 * Both tables use the transparent comparator std::less<>, so lookups by string_view need no
 * temporary std::string. Every key in the created-kind map also appears in the journalled set,
 * which matters because the session manager consults the map only for calls it has already
 * accepted as journalled.
 */
#include "workflow/journal.hpp"

#include <map>
#include <set>
#include <string>

namespace vd::workflow {
namespace {

// Function-local statics are built once, on first use, with thread-safe initialisation. Tool names
// missing from this set are never journalled and cannot auto-open a session.
const std::set<std::string, std::less<>>& journaledWriteTools() {
  static const std::set<std::string, std::less<>> tools = {
      "create_frame", "create_rectangle", "create_ellipse", "create_text", "import_image",
      "import_svg", "create_component", "create_section", "create_instance", "clone_node",
      "set_text", "set_text_properties", "set_fills", "set_strokes", "move_nodes",
      "resize_nodes", "rename_node", "set_opacity", "set_corner_radius", "set_auto_layout",
      "set_layout_sizing", "delete_nodes", "set_visible", "lock_nodes", "unlock_nodes",
      "rotate_nodes", "reorder_nodes", "set_blend_mode", "set_constraints", "reparent_nodes",
      "batch_rename_nodes", "find_replace_text", "create_paint_style", "create_text_style",
      "create_effect_style", "create_grid_style", "update_paint_style", "delete_style",
      "apply_style_to_node", "set_effects", "bind_variable_to_node",
      "create_variable_collection", "add_variable_mode", "create_variable",
      "set_variable_value", "delete_variable", "group_nodes", "ungroup_nodes",
      "swap_component", "detach_instance", "set_instance_properties", "combine_as_variants",
      "set_reactions", "remove_reactions", "create_wireflow", "create_design_plan",
      "update_design_plan", "run_design_audit", "approve_design_waiver",
      "finalize_design_plan", "setup_design_document", "add_page", "delete_page",
      "rename_page",
  };
  return tools;
}

const std::map<std::string, ChangeKind, std::less<>>& createdKinds() {
  // create_component turns an existing frame into a component in place, so it
  // creates nothing that a rollback should delete.
  static const std::map<std::string, ChangeKind, std::less<>> kinds = {
      {"create_frame", ChangeKind::Node},       {"create_rectangle", ChangeKind::Node},
      {"create_ellipse", ChangeKind::Node},     {"create_text", ChangeKind::Node},
      {"import_image", ChangeKind::Node},       {"import_svg", ChangeKind::Node},
      {"create_section", ChangeKind::Node},     {"create_wireflow", ChangeKind::Node},
      {"create_design_plan", ChangeKind::Node}, {"create_instance", ChangeKind::Node},
      {"clone_node", ChangeKind::Node},         {"add_page", ChangeKind::Page},
      {"create_variable", ChangeKind::Variable},
      {"create_variable_collection", ChangeKind::Collection},
  };
  return kinds;
}

}  // namespace

bool isJournaledWriteTool(std::string_view tool) {
  // count() on a set is 0 or 1, so this is a plain membership test.
  return journaledWriteTools().count(tool) > 0;
}

std::optional<ChangeKind> createdKindByTool(std::string_view tool) {
  const auto& kinds = createdKinds();
  // A tool absent from the map yields nullopt, which the recorder treats as a modification entry.
  auto it = kinds.find(tool);
  if (it == kinds.end()) return std::nullopt;
  return it->second;
}

}  // namespace vd::workflow
