// The catalogue's definitions as the agent sees them: order, schemas, required
// marks, enumerations, item and value schemas, and annotations.
#include <gtest/gtest.h>

#include <set>

#include "catalogue_support.hpp"
#include "mcp/mcp_harness.hpp"
#include "tools/tool_def.hpp"

namespace vd::tools::testing {
namespace {

// Keeps the registration order, so comparing two of these vectors checks order as well as
// membership.
std::vector<std::string> namesOf(const std::vector<mcp::Tool>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

// Each call builds its own node and server, so the names returned come from the one group passed
// in and not from groups registered by earlier calls.
std::vector<std::string> registered(void (*group)(mcp::Server&, coord::Node&)) {
  coord::Node node("127.0.0.1", 0, "test");
  mcp::Server server("vellumdock", "test");
  group(server, node);
  return namesOf(server.tools());
}

// Each entry pairs a registration function with the names it must add, in the order it adds them;
// vector equality fails on a missing, extra or reordered name.
TEST(CatalogueOrder, EachGroupRegistersItsToolsInOrder) {
  using V = std::vector<std::string>;
  struct Group {
    void (*registerGroup)(mcp::Server&, coord::Node&);
    V names;
  } groups[] = {
      {registerDocumentReadTools,
       V{"get_document", "get_pages", "get_metadata", "get_selection", "get_node", "get_nodes_info",
         "get_design_context", "search_nodes", "scan_text_nodes", "scan_nodes_by_types", "get_reactions",
         "get_viewport", "get_fonts"}},
      {registerStyleReadTools,
       V{"get_styles", "get_variable_defs", "get_local_components", "get_annotations", "export_tokens"}},
      {registerBatchTools, V{"apply_ops"}},
      {registerCreationTools,
       V{"create_frame", "create_rectangle", "create_ellipse", "create_text", "import_image", "import_svg",
         "create_component", "create_section"}},
      {registerScreenStateTools, V{"create_screen_state"}},
      {registerArrangementTools, V{"arrange_frames"}},
      {registerModificationTools,
       V{"set_text", "set_text_properties", "set_fills", "set_strokes", "move_nodes", "resize_nodes", "rename_node",
         "clone_node", "set_opacity", "set_corner_radius", "set_auto_layout", "set_layout_sizing", "delete_nodes",
         "set_visible", "lock_nodes", "unlock_nodes", "rotate_nodes", "reorder_nodes", "set_blend_mode",
         "set_constraints", "reparent_nodes", "batch_rename_nodes", "find_replace_text"}},
      {registerStyleTools,
       V{"create_paint_style", "create_text_style", "create_effect_style", "create_grid_style", "update_paint_style",
         "delete_style", "apply_style_to_node", "set_effects", "bind_variable_to_node"}},
      {registerVariableTools,
       V{"create_variable_collection", "add_variable_mode", "create_variable", "set_variable_value",
         "delete_variable"}},
      {registerComponentTools,
       V{"navigate_to_page", "group_nodes", "ungroup_nodes", "create_instance", "set_instance_properties",
         "combine_as_variants", "swap_component", "detach_instance"}},
      {registerReactionTools, V{"set_reactions", "remove_reactions"}},
      {registerPageTools, V{"setup_design_document", "add_page", "delete_page", "rename_page"}},
  };
  // The failure output shows both vectors in full, so the first differing position points at the
  // misplaced tool.
  for (const auto& g : groups) EXPECT_EQ(registered(g.registerGroup), g.names);
}

// What strict schema checks refuse, at any depth: a "required" naming a
// property not defined beside it (ajv's strict mode), and a schema that names
// no type and combines none, or whose type is a list (clients that drop the
// whole tool for it).
void collectPortabilityProblems(const Json& s, const std::string& where, std::vector<std::string>& out) {
  // Anything that isn't an object is reported and not descended into. A boolean items schema would
  // land here, while a boolean additionalProperties never reaches this point.
  if (!s.is_object()) {
    out.push_back(where + ": not a schema object");
    return;
  }
  // Records whether any combinator array is present, so a schema that only combines branches isn't
  // reported as untyped. An empty array such as "anyOf":[] still counts as combining.
  bool combined = false;
  for (const char* k : {"anyOf", "oneOf", "allOf"}) {
    // A combinator whose value isn't an array is skipped and doesn't count towards combined.
    if (!s.contains(k) || !s[k].is_array()) continue;
    combined = true;
    // Each branch is checked on its own, so its "required" is matched against the branch's own
    // properties and not the parent's. That is why the second test case flags a branch requiring
    // "a" even though the parent defines "a".
    for (size_t i = 0; i < s[k].size(); ++i)
      collectPortabilityProblems(s[k][i], where + "." + k + "[" + std::to_string(i) + "]", out);
  }
  // A schema is untyped only when it has neither a type nor any combinator array.
  if (!s.contains("type") && !combined) out.push_back(where + ": no type");
  // A list type such as ["string","null"] is reported even when the schema also combines branches.
  if (s.contains("type") && s["type"].is_array()) out.push_back(where + ": union type");
  // Without a properties member this is an empty object, so every required name in such a schema
  // is reported.
  const Json props = s.value("properties", Json::object());
  // Non-string entries are reported too. dump() quotes string names, giving messages like
  // `requires undefined "a"`.
  for (const auto& r : s.value("required", Json::array()))
    if (!r.is_string() || !props.contains(r.get<std::string>())) out.push_back(where + ": requires undefined " + r.dump());
  // Children are visited in the order items() yields them, and each child's path gets a ".name"
  // suffix.
  for (const auto& [name, p] : props.items()) collectPortabilityProblems(p, where + "." + name, out);
  // Array item schemas get a "[]" suffix, so items nested in items read as s[][].
  if (s.contains("items")) collectPortabilityProblems(s["items"], where + "[]", out);
  // Only an object-valued additionalProperties is descended into, with a ".*" suffix. A true or
  // false there passes unchecked, which the reaction schema relies on.
  if (s.contains("additionalProperties") && s["additionalProperties"].is_object())
    collectPortabilityProblems(s["additionalProperties"], where + ".*", out);
}

// The expected vectors fix both the messages and their order. Reports come out as branches first,
// then this schema's type, then its required names, then properties, items and value schemas. Case
// four traces s, then s[], then s[].*, and only the enum-only value schema lacks both a type and a
// combinator.
TEST(SchemaPortability, FlagsWhatStrictChecksRefuse) {
  struct Case {
    const char* name;
    Json schema;
    std::vector<std::string> want;
  } cases[] = {
      {"typed branches that define what they require",
       Json::parse(R"({"type":"object","properties":{"a":{"type":"array"}},
                      "anyOf":[{"type":"object","required":["a"],"properties":{"a":{"type":"array"}}}]})"),
       {}},
      {"a branch that requires without defining",
       Json::parse(R"({"type":"object","properties":{"a":{"type":"array"}},"anyOf":[{"required":["a"]}]})"),
       {"s.anyOf[0]: no type", "s.anyOf[0]: requires undefined \"a\""}},
      {"untyped and union-typed members",
       Json::parse(R"({"type":"object","properties":{"a":{"description":"x"},"b":{"type":["string","null"]}}})"),
       {"s.a: no type", "s.b: union type"}},
      {"deep in items and value schemas",
       Json::parse(R"({"type":"array","items":{"type":"object","additionalProperties":{"enum":[1]}}})"),
       {"s[].*: no type"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    collectPortabilityProblems(c.schema, "s", got);
    // Streaming the case name labels which case produced a mismatch.
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The catalogue as a client reads it from tools/list: what every tool must
// carry for real MCP clients to accept the list, and the annotation rule.
// Nothing in the catalogue reaches beyond the connected design file and the
// local machine, so no tool is open-world; a read-only tool makes no claim
// about destruction, and every other tool says whether it destroys and
// whether a repeat changes anything.
TEST_F(CatalogueTest, EveryListedToolIsWellFormedAndAnnotated) {
  // Reads the catalogue through a request and response, as a client would, so the check covers the
  // serialized form and not only the registered structures.
  mcp::testing::ServeHarness client(server);
  client.send(mcp::testing::request(1, "tools/list"));
  Json listed = client.read()["result"]["tools"];
  ASSERT_TRUE(listed.is_array());

  // Collects the names for two checks: the duplicate check inside the loop and the coverage check
  // after it.
  std::set<std::string> seen;
  for (const Json& tool : listed) {
    std::string name = tool.value("name", "");
    // Every failure raised later in this iteration is tagged with the tool's name.
    SCOPED_TRACE(name);
    // insert reports false in .second when the name was already seen, which is what marks a
    // duplicate.
    EXPECT_TRUE(seen.insert(name).second) << "registered twice";
    // ASSERT ends the whole test on a non-string, before the conversion on the next line could
    // throw.
    ASSERT_TRUE(tool["description"].is_string());
    std::string description = tool["description"];
    EXPECT_FALSE(description.empty());
    // Double spaces are refused, while single newlines inside a description stay allowed; the
    // paragraph test depends on them.
    EXPECT_EQ(description.find("  "), std::string::npos);
    EXPECT_NE(description.back(), '\n');

    const Json& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    ASSERT_TRUE(schema["properties"].is_object());
    for (const auto& [prop, definition] : schema["properties"].items()) {
      // A property passes here with a type or an anyOf. A property that only uses oneOf or allOf
      // would pass the portability walk but still fail this line.
      EXPECT_TRUE(definition.contains("type") || definition.contains("anyOf")) << prop;
      EXPECT_TRUE(definition.contains("description")) << prop;
    }
    std::vector<std::string> problems;
    // The tool name is the path root, so reports read like "create_text.textCase: no type".
    collectPortabilityProblems(schema, name, problems);
    // Comparing against an empty vector prints every problem found when the check fails.
    EXPECT_EQ(problems, std::vector<std::string>{});

    ASSERT_TRUE(tool.contains("annotations"));
    const Json& an = tool["annotations"];
    // The default is JSON null, so a missing openWorldHint fails just as a true one does: the hint
    // must be present and false.
    EXPECT_EQ(an.value("openWorldHint", Json()), false);
    for (const char* hint : {"readOnlyHint", "destructiveHint", "idempotentHint"})
      EXPECT_TRUE(an.contains(hint) && an[hint].is_boolean()) << tool["name"] << " " << hint;
    // If destructiveHint were missing, the true default would make this fail. A read-only tool
    // must say false outright.
    if (an.value("readOnlyHint", false)) EXPECT_EQ(an.value("destructiveHint", true), false) << tool["name"];
  }
  // The list is the whole catalogue: every way into it is represented.
  for (const char* name : {"get_document", "export_tokens", "get_screenshot", "show_preview", "apply_ops",
                           "create_wireflow", "rename_page", "finalize_design_plan", "rollback_changes",
                           "list_files", "select_file"})
    EXPECT_TRUE(seen.count(name)) << name;
}

// Pins the exact required list for a sample of tools.
TEST_F(CatalogueTest, RequiredMarksFollowTheDefinitions) {
  struct Case {
    const char* tool;
    std::vector<std::string> required;  // empty: no "required" member
  } cases[] = {
      {"get_document", {}},
      {"get_design_context", {}},
      {"search_nodes", {"query"}},
      {"scan_nodes_by_types", {"nodeId", "types"}},
      {"create_text", {"text"}},
      {"create_screen_state", {"hostFrameId", "stateNodeId", "scrim"}},
      {"arrange_frames", {}},
      {"apply_ops", {"parentId", "ops"}},
      {"set_fills", {"nodeId", "color"}},
      {"reparent_nodes", {"nodeIds", "parentId"}},
      {"find_replace_text", {"find", "replace"}},
      {"bind_variable_to_node", {"nodeId", "variableId", "field"}},
      {"delete_variable", {}},
      {"rename_page", {"newName"}},
      {"set_reactions", {"nodeId", "reactions"}},
  };
  for (const auto& c : cases) {
    auto tool = server.findTool(c.tool);
    ASSERT_TRUE(tool) << c.tool;
    const auto& schema = tool->inputSchema;
    // An empty expectation means the member must be absent altogether, not present as an empty
    // array.
    if (c.required.empty()) {
      EXPECT_FALSE(schema.contains("required")) << c.tool;
    } else {
      // Arrays compare element by element, so the order of the required names is part of what is
      // checked.
      EXPECT_EQ(schema["required"], OrderedJson(c.required)) << c.tool;
    }
  }
}

TEST_F(CatalogueTest, EnumerationsOnlyWhereTheSchemaEnforcesThem) {
  // Returns a copy of the properties object, so each later lookup works on that copy.
  auto props = [&](const char* tool) { return server.findTool(tool)->inputSchema["properties"]; };
  auto text = props("create_text");
  // Both the members of each enumeration and their order are checked.
  EXPECT_EQ(text["textAutoResize"]["enum"], OrderedJson({"NONE", "WIDTH_AND_HEIGHT", "HEIGHT"}));
  EXPECT_EQ(text["textCase"]["enum"],
            OrderedJson({"ORIGINAL", "UPPER", "LOWER", "TITLE", "SMALL_CAPS", "SMALL_CAPS_FORCED"}));
  EXPECT_EQ(text["lineHeightUnit"]["enum"], OrderedJson({"PIXELS", "PERCENT", "AUTO"}));
  // Free-text members such as font family must carry no enumeration.
  EXPECT_FALSE(text["fontFamily"].contains("enum"));
  auto typography = props("set_text_properties");
  EXPECT_EQ(typography["textDecoration"]["enum"], OrderedJson({"NONE", "UNDERLINE", "STRIKETHROUGH"}));
  // clearMaxLines is a boolean switch and not an enumerated value.
  EXPECT_EQ(typography["clearMaxLines"]["type"], "boolean");
  // Values the descriptions name but the plugin checks.
  EXPECT_FALSE(props("create_frame")["layoutMode"].contains("enum"));
  EXPECT_FALSE(props("arrange_frames")["mode"].contains("enum"));
  EXPECT_FALSE(props("create_screen_state")["placement"].contains("enum"));
  EXPECT_FALSE(props("bind_variable_to_node")["field"].contains("enum"));
}

TEST_F(CatalogueTest, ItemAndValueSchemas) {
  auto props = [&](const char* tool) { return server.findTool(tool)->inputSchema["properties"]; };

  auto variants = props("combine_as_variants")["componentIds"];
  EXPECT_EQ(variants["type"], "array");
  EXPECT_EQ(variants["items"]["type"], "string");
  // At least two component IDs are demanded, since combining needs more than one variant.
  EXPECT_EQ(variants["minItems"], 2);

  EXPECT_EQ(props("apply_ops")["ops"]["items"]["type"], "object");
  EXPECT_EQ(props("set_effects")["effects"]["items"]["type"], "object");
  // Indices are typed "number" rather than "integer".
  EXPECT_EQ(props("remove_reactions")["indices"]["items"]["type"], "number");

  auto instance = props("create_instance");
  EXPECT_EQ(instance["variantProperties"]["type"], "object");
  // variantProperties maps arbitrary names to string values through its value schema.
  EXPECT_EQ(instance["variantProperties"]["additionalProperties"], OrderedJson({{"type", "string"}}));
  auto values = instance["componentProperties"]["additionalProperties"];
  // Each value may be a string or a boolean, and each branch carries its own type so the
  // portability walk accepts it.
  EXPECT_EQ(values["anyOf"], OrderedJson::array({OrderedJson{{"type", "string"}}, OrderedJson{{"type", "boolean"}}}));
  // The whole componentProperties schema must be identical between the two tools, descriptions
  // included.
  EXPECT_EQ(props("set_instance_properties")["componentProperties"], instance["componentProperties"]);

  auto reaction = props("set_reactions")["reactions"]["items"];
  EXPECT_EQ(reaction["type"], "object");
  EXPECT_EQ(reaction["required"], OrderedJson({"trigger"}));
  // Lets reactions carry members beyond those listed. Being boolean, it passes the portability
  // walk unchecked.
  EXPECT_EQ(reaction["additionalProperties"], true);
  // Each branch is typed and defines the member it requires, or strict
  // validators refuse the whole schema.
  auto branch = [](const char* name, const char* type) {
    // For example, branch("actions", "array") yields an object schema requiring "actions" and
    // defining it as an array.
    return OrderedJson{{"type", "object"}, {"required", {name}}, {"properties", {{name, {{"type", type}}}}}};
  };
  // The plural branch comes first and the singular second; a schema whose two branches are swapped
  // fails this check.
  EXPECT_EQ(reaction["anyOf"], OrderedJson::array({branch("actions", "array"), branch("action", "object")}));
  auto trigger = reaction["properties"]["trigger"];
  EXPECT_EQ(trigger["required"], OrderedJson({"type"}));
  EXPECT_EQ(trigger["properties"]["timeout"]["type"], "number");
  auto actions = reaction["properties"]["actions"];
  // An empty actions array is refused by the schema itself.
  EXPECT_EQ(actions["minItems"], 1);
  EXPECT_EQ(actions["description"], "Actions (preferred)");
  EXPECT_EQ(actions["items"]["required"], OrderedJson({"type"}));
  // transition is an open object: its type is fixed and any members are accepted.
  EXPECT_EQ(actions["items"]["properties"]["transition"],
            OrderedJson({{"type", "object"}, {"additionalProperties", true}}));
  EXPECT_EQ(actions["items"]["properties"]["preserveScrollPosition"]["type"], "boolean");
  auto singular = reaction["properties"]["action"];
  EXPECT_EQ(singular["description"], "Deprecated singular action");
  // The deprecated singular action accepts exactly the members each entry of actions does.
  EXPECT_EQ(singular["properties"], actions["items"]["properties"]);
  EXPECT_EQ(singular["required"], OrderedJson({"type"}));
}

// The same padding member is described differently depending on whether a frame is being created
// or an existing one is being set.
TEST_F(CatalogueTest, AutoLayoutWordingDiffersBetweenCreatingAndSetting) {
  auto frame = server.findTool("create_frame")->inputSchema["properties"];
  auto layout = server.findTool("set_auto_layout")->inputSchema["properties"];
  EXPECT_EQ(frame["paddingTop"]["description"], "Auto-layout top padding in pixels");
  EXPECT_EQ(layout["paddingTop"]["description"], "Top padding in pixels");
  EXPECT_EQ(layout["itemSpacing"]["description"], "Gap between children in pixels");
  // The sizing member must be identical in both tools, description included.
  EXPECT_EQ(frame["layoutSizingHorizontal"], layout["layoutSizingHorizontal"]);
  EXPECT_EQ(layout["nodeId"]["description"],
            "FRAME, COMPONENT, COMPONENT_SET, or INSTANCE node ID in colon format e.g. '4029:12345'");
}

TEST_F(CatalogueTest, DescriptionsKeepTheirParagraphsAndLines) {
  struct Case {
    const char* tool;
    size_t paragraphs;
    size_t lineBreaks;
  } cases[] = {
      {"create_frame", 2, 2}, {"create_section", 3, 4}, {"apply_ops", 3, 4}, {"arrange_frames", 3, 4},
      {"create_screen_state", 2, 2}, {"setup_design_document", 2, 5}, {"set_reactions", 3, 6}, {"get_node", 1, 0},
  };
  for (const auto& c : cases) {
    std::string d = server.findTool(c.tool)->description;
    // breaks counts every newline, and blank counts each newline directly followed by another. For
    // example, "A\n\nB\nC" gives three breaks and one blank, so two paragraphs.
    size_t blank = 0, breaks = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      if (d[i] != '\n') continue;
      ++breaks;
      // The bounds check keeps a trailing newline from reading past the end; three newlines in a
      // row count as two blanks.
      if (i + 1 < d.size() && d[i + 1] == '\n') ++blank;
    }
    // A description without any blank line is one paragraph, as get_node's is, with zero breaks.
    EXPECT_EQ(blank + 1, c.paragraphs) << c.tool;
    EXPECT_EQ(breaks, c.lineBreaks) << c.tool;
  }
  // Checks that this exact wording, quotes included, survives in the description.
  EXPECT_NE(server.findTool("create_section")->description.find(R"(On "Screens, Frames and UIs", Sections)"),
            std::string::npos);
}

// Fixes the exact triple for each tool, where the listing test above only requires that read-only
// tools are not destructive.
TEST_F(CatalogueTest, AnnotationsMatchWhatEachToolDoes) {
  struct Case {
    const char* tool;
    bool readOnly;
    bool destructive;
    bool idempotent;
  } cases[] = {
      {"get_document", true, false, true},    {"export_tokens", true, false, true},
      {"apply_ops", false, true, false},      {"create_frame", false, false, false},
      {"create_component", false, true, false}, {"arrange_frames", false, true, true},
      {"set_text", false, true, true},        {"move_nodes", false, true, true},
      {"reorder_nodes", false, true, false},  {"delete_nodes", false, true, true},
      {"delete_page", false, true, true},     {"delete_style", false, true, true},
      {"delete_variable", false, true, true}, {"ungroup_nodes", false, true, true},
      {"detach_instance", false, true, true}, {"set_effects", false, true, true},
      {"set_fills", false, true, false},      {"batch_rename_nodes", false, true, false},
      {"rename_node", false, true, true},     {"resize_nodes", false, true, true},
      {"reparent_nodes", false, true, true},  {"update_paint_style", false, true, true},
      {"set_variable_value", false, true, true}, {"swap_component", false, true, true},
      {"group_nodes", false, true, false},    {"clone_node", false, false, false},
      {"create_instance", false, false, false}, {"add_page", false, false, false},
      {"navigate_to_page", false, false, true}, {"setup_design_document", false, true, true},
      // The tools registered outside the relayed groups.
      {"list_files", true, false, true},      {"select_file", true, false, true},
      {"get_screenshot", true, false, true},  {"save_screenshots", false, true, true},
      {"export_frames_to_pdf", false, true, true},
      {"show_preview", false, false, false},  {"create_wireflow", false, false, false},
      {"get_design_plan", true, false, true}, {"update_design_plan", false, true, true},
      {"run_design_audit", false, true, true}, {"create_design_plan", false, false, false},
      {"begin_change_session", false, false, false}, {"end_change_session", false, false, true},
      {"rollback_changes", false, true, true},
  };
  for (const auto& c : cases) {
    // Reads the annotations straight from the registered tool rather than from the tools/list
    // response.
    auto an = server.findTool(c.tool)->annotations;
    EXPECT_EQ(an.readOnlyHint, c.readOnly) << c.tool;
    EXPECT_EQ(an.destructiveHint, c.destructive) << c.tool;
    // Each mismatch names its tool, so one failing tool doesn't hide the rest.
    EXPECT_EQ(an.idempotentHint, c.idempotent) << c.tool;
  }
}

}  // namespace
}  // namespace vd::tools::testing
