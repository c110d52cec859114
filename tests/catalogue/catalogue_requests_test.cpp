// What each relayed tool sends to the plugin for given arguments, and what it
// refuses without sending.
#include <gtest/gtest.h>

#include "catalogue_support.hpp"

namespace vd::tools::testing {
namespace {

// One expected request: the tool, its raw arguments, the target ids that must leave (in order),
// and the parameters.
struct RequestCase {
  const char* tool;
  const char* args;
  std::vector<std::string> nodeIds;
  const char* params;  // the parameter object that leaves; {} means none
};

// gtest uses this to name a failing parameter by its tool and arguments instead of printing the
// struct's bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.tool << " " << c.args; }

class Requests : public CatalogueTest, public ::testing::WithParamInterface<RequestCase> {};

// Each case must succeed and send exactly one request, typed with the tool's own name, with
// targets and parameters as listed.
TEST_P(Requests, ShapesTheRequestAsTheToolDefines) {
  const auto& c = GetParam();
  auto result = call(c.tool, args(c.args));
  ASSERT_FALSE(result.isError) << result.firstText();
  auto sent = link->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, c.tool);
  EXPECT_EQ(sent[0].nodeIds, c.nodeIds);
  EXPECT_EQ(sent[0].params, args(c.params)) << json::encode(sent[0].params);
}

// Tools without parameters ignore whatever arguments come.
INSTANTIATE_TEST_SUITE_P(NoParameters, Requests, ::testing::Values(
    RequestCase{"get_document", R"({"nodeId":"1:2"})", {}, "{}"},
    RequestCase{"get_pages", "{}", {}, "{}"},
    RequestCase{"get_metadata", "{}", {}, "{}"},
    RequestCase{"get_selection", "{}", {}, "{}"},
    RequestCase{"get_viewport", "{}", {}, "{}"},
    RequestCase{"get_fonts", "{}", {}, "{}"},
    RequestCase{"get_styles", R"({"limit":3})", {}, "{}"},
    RequestCase{"get_variable_defs", "{}", {}, "{}"},
    RequestCase{"get_local_components", "{}", {}, "{}"},
    RequestCase{"setup_design_document", R"({"force":true})", {}, "{}"}));

// get_node without a nodeId still sends one empty target; get_nodes_info keeps its string ids,
// normalised, and a non-list gives none. search_nodes always sends query, null when absent, and
// drops an empty nodeId, empty types and limit 0. scan_text_nodes always sends nodeId and drops a
// negative limit, and scan_nodes_by_types sends a non-list types as null. get_design_context
// renames dedupe_components to dedupeComponents, keeping false and dropping a string, and sends
// includeReactions only when true, depth only when positive and detail only when non-empty.
INSTANTIATE_TEST_SUITE_P(Reading, Requests, ::testing::Values(
    RequestCase{"get_node", R"({"nodeId":"12-34"})", {"12:34"}, "{}"},
    RequestCase{"get_node", "{}", {""}, "{}"},
    RequestCase{"get_reactions", R"({"nodeId":"1:2"})", {"1:2"}, "{}"},
    RequestCase{"get_nodes_info", R"({"nodeIds":["1:2",5,"3-4"]})", {"1:2", "3:4"}, "{}"},
    RequestCase{"get_nodes_info", R"({"nodeIds":"1:2"})", {}, "{}"},
    RequestCase{"search_nodes", R"({"query":"btn","nodeId":"","types":[],"limit":0})", {}, R"({"query":"btn"})"},
    RequestCase{"search_nodes", "{}", {}, R"({"query":null})"},
    RequestCase{"search_nodes", R"({"query":"a","nodeId":"1-2","types":["TEXT"],"limit":10})", {},
                R"({"query":"a","nodeId":"1:2","types":["TEXT"],"limit":10})"},
    RequestCase{"scan_text_nodes", "{}", {}, R"({"nodeId":""})"},
    RequestCase{"scan_text_nodes", R"({"nodeId":"1:2","limit":-5})", {}, R"({"nodeId":"1:2"})"},
    RequestCase{"scan_nodes_by_types", R"({"nodeId":"1:2","types":"TEXT"})", {}, R"({"nodeId":"1:2","types":null})"},
    RequestCase{"scan_nodes_by_types", R"({"nodeId":"1:2","types":["FRAME",3],"limit":5})", {},
                R"({"nodeId":"1:2","types":["FRAME",3],"limit":5})"},
    RequestCase{"get_annotations", R"({"nodeId":""})", {}, "{}"},
    RequestCase{"get_annotations", R"({"nodeId":"1:2"})", {}, R"({"nodeId":"1:2"})"},
    RequestCase{"export_tokens", R"({"format":""})", {}, "{}"},
    RequestCase{"export_tokens", R"({"format":"css"})", {}, R"({"format":"css"})"},
    RequestCase{"get_design_context", R"({"dedupe_components":false,"includeReactions":false})", {},
                R"({"dedupeComponents":false})"},
    RequestCase{"get_design_context", R"({"depth":0,"detail":""})", {}, "{}"},
    RequestCase{"get_design_context", R"({"depth":-2,"detail":"full","includeReactions":true,"dedupe_components":"yes"})",
                {}, R"({"detail":"full","includeReactions":true})"},
    RequestCase{"get_design_context", R"({"depth":3})", {}, R"({"depth":3})"}));

// Most creators pass their arguments through, with parentId normalised and even extra or a string
// cornerRadius kept. import_image keeps only some keys: a string width, an empty name and extra
// are dropped, and imageData is always sent, as null when absent. import_svg likewise always sends
// svg and drops asGroup when false and an empty name. create_component moves nodeId into the
// targets, giving an empty target when absent; create_section drops a string y and an empty
// parentId.
INSTANTIATE_TEST_SUITE_P(Creating, Requests, ::testing::Values(
    RequestCase{"create_frame", R"({"name":"Card","extra":{"a":1},"parentId":"1-2"})", {},
                R"({"name":"Card","extra":{"a":1},"parentId":"1:2"})"},
    RequestCase{"create_rectangle", R"({"width":10,"cornerRadius":"4"})", {}, R"({"width":10,"cornerRadius":"4"})"},
    RequestCase{"create_ellipse", R"({"x":1})", {}, R"({"x":1})"},
    RequestCase{"create_text", R"({"text":"Hi","fontSize":12})", {}, R"({"text":"Hi","fontSize":12})"},
    RequestCase{"import_image", R"({"imageData":"AAA","width":"40","name":"","extra":1,"x":3,"scaleMode":"FIT"})", {},
                R"({"imageData":"AAA","x":3,"scaleMode":"FIT"})"},
    RequestCase{"import_image", "{}", {}, R"({"imageData":null})"},
    RequestCase{"import_svg", R"({"svg":"<svg/>","asGroup":false,"name":""})", {}, R"({"svg":"<svg/>"})"},
    RequestCase{"import_svg", R"({"asGroup":true,"parentId":"1-2","height":8,"extra":1})", {},
                R"({"svg":null,"asGroup":true,"parentId":"1:2","height":8})"},
    RequestCase{"create_component", R"({"nodeId":"12-34","name":"Btn"})", {"12:34"}, R"({"name":"Btn"})"},
    RequestCase{"create_component", "{}", {""}, "{}"},
    RequestCase{"create_section", R"({"name":"S","x":5,"y":"1","parentId":""})", {}, R"({"name":"S","x":5})"}));

// create_screen_state always sends both ids, normalised, and an absent or non-string id becomes
// "". arrange_frames fills in mode grid, gutter 120 and sortBy position when these are absent or
// empty, and gutter also when it is not a number; a gutter of 0 is kept. columns is passed as
// given, even the string "x", which the refusals below do not reject the way they reject 0.
// nodeIds become string targets and also travel unchanged in params, 5 included.
INSTANTIATE_TEST_SUITE_P(Screens, Requests, ::testing::Values(
    RequestCase{"create_screen_state", R"({"hostFrameId":"10-20","scrim":true,"placement":"top"})", {},
                R"({"hostFrameId":"10:20","stateNodeId":"","scrim":true,"placement":"top"})"},
    RequestCase{"create_screen_state", R"({"hostFrameId":7,"stateNodeId":"3-4"})", {},
                R"({"hostFrameId":"","stateNodeId":"3:4"})"},
    RequestCase{"arrange_frames", "{}", {}, R"({"mode":"grid","gutter":120,"sortBy":"position"})"},
    RequestCase{"arrange_frames", R"({"gutter":0,"mode":"detect"})", {}, R"({"mode":"detect","gutter":0,"sortBy":"position"})"},
    RequestCase{"arrange_frames", R"({"gutter":"40"})", {}, R"({"mode":"grid","gutter":120,"sortBy":"position"})"},
    RequestCase{"arrange_frames", R"({"sortBy":"","mode":""})", {}, R"({"mode":"grid","gutter":120,"sortBy":"position"})"},
    RequestCase{"arrange_frames", R"({"columns":1,"mode":"row","sortBy":"name","fitParent":true,"maxWidth":900})", {},
                R"({"columns":1,"mode":"row","sortBy":"name","fitParent":true,"maxWidth":900,"gutter":120})"},
    RequestCase{"arrange_frames", R"({"columns":"x","mode":"column","sortBy":"none"})", {},
                R"({"columns":"x","mode":"column","sortBy":"none","gutter":120})"},
    RequestCase{"arrange_frames", R"({"nodeIds":["1:2",5]})", {"1:2"},
                R"({"nodeIds":["1:2",5],"mode":"grid","gutter":120,"sortBy":"position"})"}));

// Defaults fill required values: text "", opacity 0, visible false, order "", and strokes send
// color null. A non-string name or parentId becomes "", and a string rotation becomes 0.
// clearMaxLines true sends maxLines null over any given maxLines and is itself never sent. Wrongly
// typed or empty optional values are dropped (opacity "0.5", topLeftRadius "2", an empty space or
// vertical, width null, find 5), yet set_fills keeps an empty mode and batch_rename_nodes an empty
// prefix. set_auto_layout forwards all its arguments, nodeId included.
INSTANTIATE_TEST_SUITE_P(Modifying, Requests, ::testing::Values(
    RequestCase{"set_text", R"({"nodeId":"1:2"})", {"1:2"}, R"({"text":""})"},
    RequestCase{"set_text_properties", R"({"nodeId":"1-2","clearMaxLines":true,"maxLines":3,"color":"#fff","fontSize":12})",
                {"1:2"}, R"({"maxLines":null,"fontSize":12})"},
    RequestCase{"set_text_properties", R"({"nodeId":"1:2","clearMaxLines":true})", {"1:2"}, R"({"maxLines":null})"},
    RequestCase{"set_text_properties", R"({"nodeId":"1:2","clearMaxLines":false,"maxLines":2,"textTruncation":"ENDING"})",
                {"1:2"}, R"({"maxLines":2,"textTruncation":"ENDING"})"},
    RequestCase{"set_fills", R"({"nodeId":"1:2","color":"#fff","mode":"","opacity":"0.5"})", {"1:2"},
                R"({"color":"#fff","mode":""})"},
    RequestCase{"set_fills", R"({"nodeId":"1:2","color":"#fff","mode":"append","opacity":0.5})", {"1:2"},
                R"({"color":"#fff","mode":"append","opacity":0.5})"},
    RequestCase{"set_strokes", R"({"nodeId":"1:2","strokeWeight":2})", {"1:2"}, R"({"color":null,"strokeWeight":2})"},
    RequestCase{"move_nodes", R"({"nodeIds":["1:2",7,"3:4"],"x":1,"space":""})", {"1:2", "3:4"}, R"({"x":1})"},
    RequestCase{"move_nodes", R"({"nodeIds":["1:2"],"y":0,"space":"parent"})", {"1:2"}, R"({"y":0,"space":"parent"})"},
    RequestCase{"resize_nodes", R"({"nodeIds":["1:2"],"height":5,"width":null})", {"1:2"}, R"({"height":5})"},
    RequestCase{"rename_node", R"({"nodeId":"1:2","name":5})", {"1:2"}, R"({"name":""})"},
    RequestCase{"clone_node", R"({"nodeId":"1:2","parentId":"","x":0})", {"1:2"}, R"({"x":0})"},
    RequestCase{"clone_node", R"({"nodeId":"1:2","parentId":"3-4"})", {"1:2"}, R"({"parentId":"3:4"})"},
    RequestCase{"set_opacity", R"({"nodeIds":["1:2"]})", {"1:2"}, R"({"opacity":0})"},
    RequestCase{"set_corner_radius", R"({"nodeIds":["1:2"],"cornerRadius":4,"topLeftRadius":"2","bottomRightRadius":1})",
                {"1:2"}, R"({"cornerRadius":4,"bottomRightRadius":1})"},
    RequestCase{"set_auto_layout", R"({"nodeId":"1-2","layoutMode":"VERTICAL","extra":1})", {"1:2"},
                R"({"nodeId":"1:2","layoutMode":"VERTICAL","extra":1})"},
    RequestCase{"set_layout_sizing", R"({"nodeIds":["1:2"],"horizontal":"FILL","vertical":""})", {"1:2"},
                R"({"horizontal":"FILL"})"},
    RequestCase{"delete_nodes", R"({"nodeIds":["1:2"],"force":true})", {"1:2"}, "{}"},
    RequestCase{"set_visible", R"({"nodeIds":["1:2"]})", {"1:2"}, R"({"visible":false})"},
    RequestCase{"set_visible", R"({"nodeIds":["1:2"],"visible":true})", {"1:2"}, R"({"visible":true})"},
    RequestCase{"lock_nodes", R"({"nodeIds":["1:2"]})", {"1:2"}, "{}"},
    RequestCase{"unlock_nodes", R"({"nodeIds":["1-2"]})", {"1:2"}, "{}"},
    RequestCase{"rotate_nodes", R"({"nodeIds":["1:2"],"rotation":"45"})", {"1:2"}, R"({"rotation":0})"},
    RequestCase{"reorder_nodes", R"({"nodeIds":["1:2"]})", {"1:2"}, R"({"order":""})"},
    RequestCase{"set_blend_mode", R"({"nodeIds":["1:2"],"blendMode":"MULTIPLY"})", {"1:2"}, R"({"blendMode":"MULTIPLY"})"},
    RequestCase{"set_constraints", R"({"nodeIds":["1:2"],"horizontal":"MIN","vertical":""})", {"1:2"},
                R"({"horizontal":"MIN"})"},
    RequestCase{"reparent_nodes", R"({"nodeIds":["1:2"],"parentId":"3-4","preservePosition":false})", {"1:2"},
                R"({"parentId":"3:4","preservePosition":false})"},
    RequestCase{"reparent_nodes", R"({"nodeIds":["1:2"],"parentId":9})", {"1:2"}, R"({"parentId":""})"},
    RequestCase{"batch_rename_nodes", R"({"nodeIds":["1:2"],"prefix":"","useRegex":true,"find":5,"regexFlags":"gi"})",
                {"1:2"}, R"({"prefix":"","useRegex":true,"regexFlags":"gi"})"},
    RequestCase{"find_replace_text", R"({"find":"a","replace":""})", {}, R"({"find":"a","replace":""})"},
    RequestCase{"find_replace_text", R"({"nodeId":"12-34","regexFlags":"","useRegex":false})", {"12:34"},
                R"({"find":null,"replace":null,"useRegex":false})"}));

// Style and variable tools forward their arguments as given, including an unknown key such as
// extra and a string value "16". Where a nodeId is taken it becomes the single target, normalised,
// and leaves params. apply_style_to_node always sends styleId, as null when absent, and keeps a
// null target; set_effects sends effects as null when absent.
INSTANTIATE_TEST_SUITE_P(StylesAndVariables, Requests, ::testing::Values(
    RequestCase{"create_paint_style", R"({"name":"A","color":"#fff"})", {}, R"({"name":"A","color":"#fff"})"},
    RequestCase{"create_text_style", R"({"name":"H1","fontSize":32})", {}, R"({"name":"H1","fontSize":32})"},
    RequestCase{"create_effect_style", R"({"name":"E","type":"LAYER_BLUR"})", {}, R"({"name":"E","type":"LAYER_BLUR"})"},
    RequestCase{"create_grid_style", R"({"name":"G","extra":true})", {}, R"({"name":"G","extra":true})"},
    RequestCase{"update_paint_style", R"({"styleId":"S:1","color":"#000"})", {}, R"({"styleId":"S:1","color":"#000"})"},
    RequestCase{"delete_style", R"({"styleId":"S:1"})", {}, R"({"styleId":"S:1"})"},
    RequestCase{"apply_style_to_node", R"({"nodeId":"1:2","styleId":"S:1"})", {"1:2"}, R"({"styleId":"S:1"})"},
    RequestCase{"apply_style_to_node", R"({"nodeId":"1:2","target":null})", {"1:2"}, R"({"styleId":null,"target":null})"},
    RequestCase{"set_effects", R"({"nodeId":"1:2","effects":[]})", {"1:2"}, R"({"effects":[]})"},
    RequestCase{"set_effects", R"({"nodeId":"1:2"})", {"1:2"}, R"({"effects":null})"},
    RequestCase{"bind_variable_to_node", R"({"nodeId":"12-34","variableId":"V:1","field":"opacity"})", {"12:34"},
                R"({"variableId":"V:1","field":"opacity"})"},
    RequestCase{"create_variable_collection", R"({"name":"Tokens"})", {}, R"({"name":"Tokens"})"},
    RequestCase{"add_variable_mode", R"({"collectionId":"C:1","modeName":"Dark"})", {}, R"({"collectionId":"C:1","modeName":"Dark"})"},
    RequestCase{"create_variable", R"({"name":"c","collectionId":"C:1","type":"COLOR","value":"#fff"})", {},
                R"({"name":"c","collectionId":"C:1","type":"COLOR","value":"#fff"})"},
    RequestCase{"set_variable_value", R"({"variableId":"V:1","modeId":"M:1","value":"16"})", {},
                R"({"variableId":"V:1","modeId":"M:1","value":"16"})"},
    RequestCase{"delete_variable", R"({"collectionId":"C:1"})", {}, R"({"collectionId":"C:1"})"}));

// An empty pageId or name and a string index are dropped; rename_page keeps an empty newName but
// drops a numeric one. create_instance normalises componentId and parentId, drops a non-object
// variantProperties and a non-string componentId, and sends no targets. combine_as_variants turns
// componentIds into targets and drops the non-strings, while detach_instance sends "x" unchecked.
// remove_reactions sends no indices when they are absent or null but sends an empty list;
// set_reactions drops an empty mode and sends reactions as null when absent.
INSTANTIATE_TEST_SUITE_P(ComponentsPagesReactions, Requests, ::testing::Values(
    RequestCase{"navigate_to_page", R"({"pageId":"","pageName":"P"})", {}, R"({"pageName":"P"})"},
    RequestCase{"group_nodes", R"({"nodeIds":["1:2","1:3"],"name":""})", {"1:2", "1:3"}, "{}"},
    RequestCase{"ungroup_nodes", R"({"nodeIds":["1:2"]})", {"1:2"}, "{}"},
    RequestCase{"create_instance",
                R"({"componentId":"4-5","variantProperties":"x","componentProperties":{"Label":"Hi"},"parentId":"1-2","x":1,"name":""})",
                {}, R"({"componentId":"4:5","componentProperties":{"Label":"Hi"},"parentId":"1:2","x":1})"},
    RequestCase{"create_instance", R"({"componentId":7,"variantProperties":{"State":"On"}})", {},
                R"({"variantProperties":{"State":"On"}})"},
    RequestCase{"set_instance_properties", R"({"nodeId":"1-2","variantProperties":{"State":"On"},"componentProperties":[]})",
                {"1:2"}, R"({"variantProperties":{"State":"On"}})"},
    RequestCase{"combine_as_variants", R"({"componentIds":["1-2",3,"1:5"],"parentId":"9-9","name":"Set"})", {"1:2", "1:5"},
                R"({"parentId":"9:9","name":"Set"})"},
    RequestCase{"swap_component", R"({"nodeId":"1:2"})", {"1:2"}, R"({"componentId":""})"},
    RequestCase{"swap_component", R"({"nodeId":"1:2","componentId":"4-5"})", {"1:2"}, R"({"componentId":"4:5"})"},
    RequestCase{"detach_instance", R"({"nodeIds":["1-2","x"]})", {"1:2", "x"}, "{}"},
    RequestCase{"add_page", R"({"name":"P","index":0})", {}, R"({"name":"P","index":0})"},
    RequestCase{"add_page", R"({"name":"","index":"1"})", {}, "{}"},
    RequestCase{"delete_page", R"({"pageId":"","pageName":"Old"})", {}, R"({"pageName":"Old"})"},
    RequestCase{"rename_page", R"({"newName":""})", {}, R"({"newName":""})"},
    RequestCase{"rename_page", R"({"pageId":"0:1","newName":3})", {}, R"({"pageId":"0:1"})"},
    RequestCase{"set_reactions",
                R"({"nodeId":"1-2","reactions":[{"trigger":{"type":"ON_CLICK"},"actions":[{"type":"BACK"}]}],"mode":""})",
                {"1:2"}, R"({"reactions":[{"trigger":{"type":"ON_CLICK"},"actions":[{"type":"BACK"}]}]})"},
    RequestCase{"set_reactions", R"({"nodeId":"1:2","mode":"append"})", {"1:2"}, R"({"reactions":null,"mode":"append"})"},
    RequestCase{"remove_reactions", R"({"nodeId":"1:2"})", {"1:2"}, "{}"},
    RequestCase{"remove_reactions", R"({"nodeId":"1:2","indices":null})", {"1:2"}, "{}"},
    RequestCase{"remove_reactions", R"({"nodeId":"1:2","indices":[]})", {"1:2"}, R"({"indices":[]})"},
    RequestCase{"remove_reactions", R"({"nodeId":"1:2","indices":[0,2]})", {"1:2"}, R"({"indices":[0,2]})"}));

// A call the tool must refuse, with the exact message expected.
struct RefusalCase {
  const char* tool;
  const char* args;
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.tool << " " << c.args; }

class Refusals : public CatalogueTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused call returns the message as an error and sends nothing to the plugin.
TEST_P(Refusals, RefuseLocallyAndSendNothing) {
  const auto& c = GetParam();
  auto result = call(c.tool, args(c.args));
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.firstText(), c.message);
  EXPECT_TRUE(link->sent().empty());
}

// Checks run in a fixed order: gutter comes before columns, and 0.5 counts as below 1 just as 0
// does.
INSTANTIATE_TEST_SUITE_P(ArrangeFrames, Refusals, ::testing::Values(
    RefusalCase{"arrange_frames", R"({"mode":"diagonal"})", "mode must be detect, grid, row, or column (got diagonal)"},
    RefusalCase{"arrange_frames", R"({"gutter":-1})", "gutter cannot be negative"},
    RefusalCase{"arrange_frames", R"({"columns":0})", "columns must be at least 1"},
    RefusalCase{"arrange_frames", R"({"columns":0.5})", "columns must be at least 1"},
    RefusalCase{"arrange_frames", R"({"sortBy":"date"})", "sortBy must be position, name, or none (got date)"},
    // The mode is checked first.
    RefusalCase{"arrange_frames", R"({"mode":"diagonal","gutter":-1,"sortBy":"date"})",
                "mode must be detect, grid, row, or column (got diagonal)"},
    RefusalCase{"arrange_frames", R"({"gutter":-1,"columns":0})", "gutter cannot be negative"}));

// Refusals of the tool-parameter validation, which these tools run before
// sending.
TEST_F(CatalogueTest, ValidatingToolsRefuseBadArgumentsBeforeSending) {
  // These tools apply their parameter rules locally, so an empty text and a color for
  // set_text_properties are refused with some message; only create_text's exact text is fixed
  // here.
  struct Case {
    const char* tool;
    const char* args;
  } cases[] = {
      {"create_text", R"({"text":""})"},
      {"set_text_properties", R"({"nodeId":"1:2","color":"#fff"})"},
  };
  for (const auto& c : cases) {
    auto result = call(c.tool, args(c.args));
    EXPECT_TRUE(result.isError) << c.tool;
    EXPECT_FALSE(result.firstText().empty()) << c.tool;
  }
  EXPECT_EQ(call("create_text", args(R"({"text":""})")).firstText(), "text is required");
  // Neither refusal reached the plugin.
  EXPECT_TRUE(link->sent().empty());
}

// Data is rendered as compact JSON with keys in sorted order ("a" before "z") and "<" left
// unescaped. A plugin error and a transport failure each become an error result whose text is
// exactly their message.
TEST_F(CatalogueTest, RendersAnswersErrorsAndSendFailures) {
  link->answerOthers(FakePluginLink::withData(args(R"({"z":1,"a":"x<y"})")));
  auto ok = call("get_node", args(R"({"nodeId":"1:2"})"));
  EXPECT_FALSE(ok.isError);
  EXPECT_EQ(ok.firstText(), R"({"a":"x<y","z":1})");

  link->answerOthers(FakePluginLink::withPluginError("node not found: 1:2"));
  auto refused = call("set_text", args(R"({"nodeId":"1:2","text":"a"})"));
  EXPECT_TRUE(refused.isError);
  EXPECT_EQ(refused.firstText(), "node not found: 1:2");

  link->answerOthers(FakePluginLink::withTransportError("request timed out"));
  auto failed = call("get_pages", Json::object());
  EXPECT_TRUE(failed.isError);
  EXPECT_EQ(failed.firstText(), "request timed out");
}

}  // namespace
}  // namespace vd::tools::testing
