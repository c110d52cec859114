// Documents loaded from a JSON description: given IDs, properties as the
// request handlers keep them, and clear refusals of broken descriptions.
#include <gtest/gtest.h>

#include "sim/fixture.hpp"
#include "sim/ops.hpp"

using namespace vd;
using namespace vd::sim;

namespace {

// A parse failure is recorded against the test but still yields a default Json, so the caller goes
// on and fails on its own checks.
Json parse(const char* text) {
  auto j = json::parse(text);
  EXPECT_TRUE(j) << text;
  return j ? *j : Json();
}

// Two pages: a frame holding an instance on the first; the component it
// comes from on the second, which is current and holds the selection.
Json sampleFixture() {
  // Raw string so the escaped pluginData text and the non-ASCII characters reach the parser
  // unchanged.
  return parse(R"({
    "fileName": "Shop",
    "currentPage": "5:1",
    "selection": ["7:8", "7:9"],
    "pages": [
      {"id": "0:1", "name": "Screens", "children": [
        {"id": "1:2", "type": "FRAME", "name": "Home", "x": 10, "y": 20, "width": 390, "height": 844,
         "fill": "#FF8000", "layoutMode": "VERTICAL", "itemSpacing": 8,
         "pluginData": {"designPlan": "{\"version\":1}"},
         "children": [
           {"id": "1:3", "type": "RECTANGLE", "name": "Card", "cornerRadius": 12, "visible": false},
           {"id": "1:4", "type": "TEXT", "name": "Title", "characters": "héllo\n😀", "fontFamily": "Roboto",
            "fontStyle": "Bold"},
           {"id": "1:5", "type": "TEXT", "name": "Sized", "characters": "x", "fontSize": 20, "width": 50},
           {"id": "1:6", "type": "INSTANCE", "name": "Buy", "mainComponentId": "7:8", "x": 5, "height": 30}
         ]}
      ]},
      {"id": "5:1", "name": "Components", "children": [
        {"id": "7:8", "type": "COMPONENT", "name": "Button", "x": 300, "width": 120, "height": 40, "fill": "#0000FF",
         "layoutMode": "HORIZONTAL", "children": [
          {"id": "7:9", "type": "GROUP", "name": "Inside"}
        ]}
      ]}
    ]})");
}

}  // namespace

TEST(SimFixture, LoadsPagesAndLayersWithTheirIdsAndProperties) {
  // Uses the default limits; BoundsSizeAndDepth passes smaller ones.
  auto loaded = loadFixture(sampleFixture());
  ASSERT_TRUE(loaded) << loaded.error().message();
  Document& d = *loaded;

  EXPECT_EQ(d.fileName(), "Shop");
  EXPECT_EQ(d.pages(), (std::vector<std::string>{"0:1", "5:1"}));
  EXPECT_EQ(d.currentPage(), "5:1");
  // The selection is kept in the props of the document's root node, not on a page.
  EXPECT_EQ(d.find(d.rootId())->props["selection"], Json({"7:8", "7:9"}));

  const Node* frame = d.find("1:2");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->parentId, "0:1");
  EXPECT_EQ(frame->children, (std::vector<std::string>{"1:3", "1:4", "1:5", "1:6"}));
  EXPECT_EQ(frame->props["x"], 10);
  EXPECT_EQ(frame->props["height"], 844);
  EXPECT_EQ(frame->props["layoutMode"], "VERTICAL");
  EXPECT_EQ(frame->props["itemSpacing"], 8);
  // The single "fill" string turns into a fills array holding one SOLID paint with channels scaled
  // to 0..1: "#FF8000" gives r 255/255 = 1, g 128/255 and b 0, and opacity defaults to 1.
  const Json& paint = frame->props["fills"][0];
  EXPECT_EQ(paint["type"], "SOLID");
  EXPECT_DOUBLE_EQ(paint["color"]["r"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(paint["color"]["g"].get<double>(), 128 / 255.0);
  EXPECT_DOUBLE_EQ(paint["color"]["b"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(paint["opacity"].get<double>(), 1.0);
  // Plan data sits where the workflow handlers read it.
  EXPECT_EQ(frame->pluginData.at("designPlan"), R"({"version":1})");

  const Node* card = d.find("1:3");
  EXPECT_EQ(card->props["cornerRadius"], 12);
  EXPECT_EQ(card->props["visible"], false);
  // A rectangle given no fill gets an empty fills array rather than no key; position defaults to
  // 0.
  EXPECT_EQ(card->props["fills"], Json::array());
  EXPECT_EQ(card->props["width"], 100);  // a layer without a size
  EXPECT_EQ(card->props["x"], 0);

  // Text: the default size, the given font, black; sized by its longest line
  // in UTF-16 units ("héllo": 5; the emoji: 2) and its line count.
  const Node* title = d.find("1:4");
  EXPECT_EQ(title->props["fontSize"], 12);
  EXPECT_EQ(title->props["fontName"], Json({{"family", "Roboto"}, {"style", "Bold"}}));
  EXPECT_EQ(title->props["fills"][0]["color"], Json({{"r", 0.0}, {"g", 0.0}, {"b", 0.0}}));
  // Worked: five units at size 12 and a factor of 0.6 give a width of 36; two lines at 12 and a
  // line-height factor of 1.2 give a height of 28.8.
  EXPECT_DOUBLE_EQ(title->props["width"].get<double>(), 5 * 12 * 0.6);
  EXPECT_DOUBLE_EQ(title->props["height"].get<double>(), 2 * 12 * 1.2);
  const Node* sized = d.find("1:5");
  // A given width is kept as is, while the height is still worked out from the font size: 20 * 1.2
  // = 24.
  EXPECT_EQ(sized->props["width"], 50);
  EXPECT_DOUBLE_EQ(sized->props["height"].get<double>(), 20 * 1.2);
  // With no font given, the text gets Inter Regular.
  EXPECT_EQ(sized->props["fontName"], Json({{"family", "Inter"}, {"style", "Regular"}}));

  // The instance looks like its component but for what the fixture gives it,
  // and holds a copy of the component's layers, under new IDs.
  const Node* inst = d.find("1:6");
  EXPECT_EQ(inst->type, "INSTANCE");
  EXPECT_EQ(inst->props["mainComponentId"], "7:8");
  // Width, fill and layout mode come from component 7:8, but the height 30 and the x of 5 given on
  // the instance win over the component's 40 and 300.
  EXPECT_EQ(inst->props["width"], 120);
  EXPECT_EQ(inst->props["height"], 30);
  EXPECT_EQ(inst->props["fills"][0]["color"]["b"], 1.0);
  EXPECT_EQ(inst->props["layoutMode"], "HORIZONTAL");
  EXPECT_EQ(inst->props["x"], 5);
  // A copied layer's ID is "I", the instance ID, ";" and the source layer's ID.
  ASSERT_EQ(inst->children, std::vector<std::string>{"I1:6;7:9"});
  const Node* copy = d.find("I1:6;7:9");
  EXPECT_EQ(copy->name, "Inside");
  EXPECT_EQ(copy->type, "GROUP");
  // The copy is a GROUP like its source, and the source group has no fills key at all.
  EXPECT_FALSE(d.find("7:9")->props.contains("fills"));  // groups have none
}

// Card instance 2:1 is listed before both components, so the loader must expand Icon 1 inside Card
// before copying Card into 2:1.
TEST(SimFixture, InstancesInsideComponentsAreFilledFirst) {
  // Card holds an instance of Icon; a Card instance on the page must then
  // hold the icon's layer too, whatever order the fixture lists them in.
  auto loaded = loadFixture(parse(R"({"fileName": "F", "pages": [{"id": "0:1", "name": "P", "children": [
      {"id": "2:1", "type": "INSTANCE", "name": "Card 1", "mainComponentId": "2:2"},
      {"id": "2:2", "type": "COMPONENT", "name": "Card", "children": [
        {"id": "2:3", "type": "INSTANCE", "name": "Icon 1", "mainComponentId": "2:4"}]},
      {"id": "2:4", "type": "COMPONENT", "name": "Icon", "children": [
        {"id": "2:5", "type": "ELLIPSE", "name": "Dot", "fill": "#FF0000"}]}]}]})"));
  ASSERT_TRUE(loaded) << loaded.error().message();
  Document& d = *loaded;
  // Sublayer IDs chain the instances down to the source layer, as in Figma.
  EXPECT_EQ(d.find("2:3")->children, std::vector<std::string>{"I2:3;2:5"});
  // The copy of Icon 1 keeps its own name and mainComponentId, and its child's ID extends the
  // chain with the source ID 2:5 rather than with "I2:3;2:5".
  EXPECT_EQ(d.find("2:1")->children, std::vector<std::string>{"I2:1;2:3"});
  const Node* icon = d.find("I2:1;2:3");
  EXPECT_EQ(icon->name, "Icon 1");
  EXPECT_EQ(icon->props["mainComponentId"], "2:4");
  ASSERT_EQ(icon->children, std::vector<std::string>{"I2:1;2:3;2:5"});
  EXPECT_EQ(d.find("I2:1;2:3;2:5")->name, "Dot");
}

// Page 0:1 holds the given layers, page 0:2 is empty, and both must survive new creations.
TEST(SimFixture, RequestsRunOnTheLoadedDocumentAndNewIdsAvoidGivenOnes) {
  // The IDs the document would hand out first are taken by the fixture.
  auto loaded = loadFixture(parse(R"({"fileName": "F", "pages": [
      {"id": "0:1", "name": "A", "children": [{"id": "1:2", "type": "FRAME", "name": "Given"},
                                              {"id": "1:3", "type": "RECTANGLE", "name": "Also given"}]},
      {"id": "0:2", "name": "B"}]})"));
  ASSERT_TRUE(loaded) << loaded.error().message();
  Document& d = *loaded;
  // With no selection key the root's selection is an empty array.
  EXPECT_EQ(d.currentPage(), "0:1");  // the first page when none is named
  EXPECT_EQ(d.find(d.rootId())->props["selection"], Json::array());

  auto ops = defaultOps();
  // Built by hand with only type and params set.
  bridge::BridgeRequest create;
  create.type = "create_frame";
  create.params = {{"name", "New"}};
  auto made = ops.run(d, create);
  ASSERT_TRUE(made) << made.error().message();
  std::string newId = (*made)["id"].get<std::string>();
  EXPECT_NE(newId, "1:2");
  EXPECT_NE(newId, "1:3");
  EXPECT_EQ(d.find("1:2")->name, "Given");
  // addPage also avoids the given page ID, and page B keeps its name.
  EXPECT_NE(d.addPage("C").id, "0:2");
  EXPECT_EQ(d.find("0:2")->name, "B");

  bridge::BridgeRequest pages;
  pages.type = "get_pages";
  auto answer = ops.run(d, pages);
  ASSERT_TRUE(answer);
  // Three children: the two given layers plus the new frame, which went to the current page 0:1.
  EXPECT_EQ((*answer)["pages"][0]["childCount"], 3);
}

// Messages are matched as substrings, so a case can name just the part of the path or text it
// cares about; full messages start with a JSON path such as pages[0].children[1].id.
TEST(SimFixture, RefusesBrokenDescriptionsNamingWhere) {
  struct Case {
    const char* what;
    std::string fixture;
    std::string wantError;
  };
  // extra goes just before "pages", so it must end with a comma and a space.
  auto page = [](const std::string& children, const std::string& extra = "") {
    return R"({"fileName": "F", )" + extra + R"("pages": [{"id": "0:1", "name": "P", "children": [)" + children +
           "]}]}";
  };
  // Each fixture is parsed before loading, so every case must be valid JSON that the loader then
  // refuses.
  const std::vector<Case> cases = {
      {"not an object", "[]", "must be an object"},
      {"no pages", R"({"fileName": "F", "pages": []})", "pages: must be a non-empty array"},
      {"no file name", R"({"pages": [{"id": "0:1", "name": "P"}]})", "fileName: is required"},
      {"unknown file key", page("", R"("zoom": 2, )"), "unknown key \"zoom\""},
      {"duplicate ID", page(R"({"id": "1:2", "type": "FRAME", "name": "a"}, {"id": "1:2", "type": "FRAME", "name": "b"})"),
       "pages[0].children[1].id: the ID 1:2 is used twice"},
      {"a layer with a page's ID", page(R"({"id": "0:1", "type": "FRAME", "name": "a"})"), "the ID 0:1 is used twice"},
      {"empty ID", page(R"({"id": "", "type": "FRAME", "name": "a"})"), "children[0].id: must not be empty"},
      {"unknown type", page(R"({"id": "1:2", "type": "STAR", "name": "a"})"), "unknown layer type STAR"},
      {"unknown layer key", page(R"({"id": "1:2", "type": "FRAME", "name": "a", "colour": "#000000"})"),
       "unknown key \"colour\""},
      {"bad fill", page(R"({"id": "1:2", "type": "FRAME", "name": "a", "fill": "red"})"), "fill: must be a colour"},
      {"fill on a group", page(R"({"id": "1:2", "type": "GROUP", "name": "a", "fill": "#000000"})"), "a GROUP has no fills"},
      {"text on a rectangle", page(R"({"id": "1:2", "type": "RECTANGLE", "name": "a", "characters": "x"})"),
       "characters: does not apply to a RECTANGLE"},
      {"layers of an instance",
       page(R"({"id": "1:2", "type": "COMPONENT", "name": "c"}, {"id": "1:3", "type": "INSTANCE", "name": "i", "mainComponentId": "1:2", "children": []})"),
       "children[1].children: an INSTANCE takes its layers from its component"},
      {"components holding instances of each other",
       page(R"({"id": "1:2", "type": "COMPONENT", "name": "a", "children": [{"id": "1:3", "type": "INSTANCE", "name": "b1", "mainComponentId": "1:4"}]},
               {"id": "1:4", "type": "COMPONENT", "name": "b", "children": [{"id": "1:5", "type": "INSTANCE", "name": "a1", "mainComponentId": "1:2"}]})"),
       "components hold instances of each other"},
      {"a component inside a component",
       page(R"({"id": "1:2", "type": "COMPONENT", "name": "a", "children": [{"id": "1:3", "type": "FRAME", "name": "f", "children": [{"id": "1:4", "type": "COMPONENT", "name": "b"}]}]})"),
       "children[0].children[0].children[0]: a COMPONENT cannot sit inside another component"},
      {"children of a rectangle",
       page(R"({"id": "1:2", "type": "RECTANGLE", "name": "a", "children": []})"), "children: does not apply"},
      {"zero width", page(R"({"id": "1:2", "type": "FRAME", "name": "a", "width": 0})"), "width: must be at least 0.01"},
      {"x as text", page(R"({"id": "1:2", "type": "FRAME", "name": "a", "x": "10"})"), "x: must be a number"},
      {"bad layout mode", page(R"({"id": "1:2", "type": "FRAME", "name": "a", "layoutMode": "GRID"})"),
       "layoutMode: must be NONE, HORIZONTAL or VERTICAL"},
      {"plugin data not text", page(R"({"id": "1:2", "type": "FRAME", "name": "a", "pluginData": {"k": 1}})"),
       "pluginData.k: must be a string"},
      {"instance without its component", page(R"({"id": "1:2", "type": "INSTANCE", "name": "a"})"),
       "mainComponentId: is required"},
      {"instance of a frame",
       page(R"({"id": "1:2", "type": "FRAME", "name": "f"}, {"id": "1:3", "type": "INSTANCE", "name": "i", "mainComponentId": "1:2"})"),
       "children[1].mainComponentId: no COMPONENT has the ID 1:2"},
      {"instance inside its own component",
       page(R"({"id": "1:2", "type": "COMPONENT", "name": "c", "children": [{"id": "1:3", "type": "INSTANCE", "name": "i", "mainComponentId": "1:2"}]})"),
       "cannot sit inside its own component"},
      {"current page not a page", page(R"({"id": "1:2", "type": "FRAME", "name": "a"})", R"("currentPage": "1:2", )"),
       "currentPage: no page has the ID 1:2"},
      {"selection of a missing layer", page("", R"("selection": ["9:9"], )"), "selection[0]: no layer has the ID"},
      {"selection of a page", page("", R"("selection": ["0:1"], )"), "selection[0]: no layer has the ID"},
      {"selection on another page",
       R"({"fileName": "F", "selection": ["1:2"], "pages": [{"id": "0:1", "name": "P"},
           {"id": "0:2", "name": "Q", "children": [{"id": "1:2", "type": "FRAME", "name": "a"}]}]})",
       "layer 1:2 is not on the current page"},
  };
  for (const auto& c : cases) {
    // A parse failure here means the fixture text itself is broken, which is reported by the
    // case's label.
    auto j = json::parse(c.fixture);
    ASSERT_TRUE(j) << c.what;
    auto loaded = loadFixture(*j);
    ASSERT_FALSE(loaded) << c.what;
    // On a mismatch the real message is printed next to the case label.
    EXPECT_NE(loaded.error().message().find(c.wantError), std::string::npos)
        << c.what << ": got " << loaded.error().message();
  }
}

TEST(SimFixture, BoundsSizeAndDepth) {
  // Limits small enough that the short fixtures below can cross each one.
  FixtureLimits small;
  small.maxNodes = 3;
  small.maxDepth = 2;
  small.maxIdLength = 8;
  small.maxPages = 1;
  // Each pair is a fixture and a fragment of the error it must produce under these limits.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"fileName": "F", "pages": [{"id": "0:1", "name": "P", "children": [
          {"id": "1:1", "type": "FRAME", "name": "a"}, {"id": "1:2", "type": "FRAME", "name": "b"},
          {"id": "1:3", "type": "FRAME", "name": "c"}, {"id": "1:4", "type": "FRAME", "name": "d"}]}]})",
       "more than 3 layers"},
      {R"({"fileName": "F", "pages": [{"id": "0:1", "name": "P", "children": [
          {"id": "1:1", "type": "FRAME", "name": "a", "children": [
            {"id": "1:2", "type": "FRAME", "name": "b", "children": [{"id": "1:3", "type": "FRAME", "name": "c"}]}]}]}]})",
       "nested deeper than 2 levels"},
      // Instance copies count: the component's layer copied into the instance is the fourth.
      {R"({"fileName": "F", "pages": [{"id": "0:1", "name": "P", "children": [
          {"id": "1:1", "type": "COMPONENT", "name": "c", "children": [{"id": "1:2", "type": "RECTANGLE", "name": "r"}]},
          {"id": "1:3", "type": "INSTANCE", "name": "i", "mainComponentId": "1:1"}]}]})",
       "pages[0].children[1]: more than 3 layers"},
      {R"({"fileName": "F", "pages": [{"id": "0:123456789", "name": "P"}]})", "longer than 8 bytes"},
      {R"({"fileName": "F", "pages": [{"id": "0:1", "name": "P"}, {"id": "0:2", "name": "Q"}]})", "more than 1 pages"},
  };
  // The first case has four frames, one more than maxNodes allows; in the second, frames a, b and
  // c sit three levels deep, one more than maxDepth; "0:123456789" is eleven bytes against
  // maxIdLength 8; and the last case has two pages against maxPages 1.
  for (const auto& [text, want] : cases) {
    auto loaded = loadFixture(*json::parse(text), small);
    ASSERT_FALSE(loaded) << want;
    EXPECT_NE(loaded.error().message().find(want), std::string::npos) << loaded.error().message();
  }
  // Within the limits the same shapes load.
  auto ok = loadFixture(*json::parse(R"({"fileName": "F", "pages": [{"id": "0:1", "name": "P", "children": [
      {"id": "1:1", "type": "FRAME", "name": "a", "children": [{"id": "1:2", "type": "FRAME", "name": "b"}]}]}]})"),
                        small);
  EXPECT_TRUE(ok) << ok.error().message();
}
