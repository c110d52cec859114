// Layout numbers below are worked out by hand from the layout rules: boxes
// of short labels are 100 × 56, boxes of a layer sit 40 apart, layers 80
// apart, 24 units of margin all round (plus 40 / 80 when edges are routed).
#include "preview/layout.hpp"

#include <gtest/gtest.h>

namespace vd::preview {
namespace {

// The label repeats the id, so each box's text width is known from the id alone. The kind is set
// to "screen" explicitly, because these tests call layoutFlow directly and never go through
// parseFlow's defaults.
FlowNode node(std::string id, std::string nodeId = {}, std::string note = {}, std::string badge = {}) {
  FlowNode n;
  n.id = id;
  n.label = id;
  n.nodeId = std::move(nodeId);
  n.note = std::move(note);
  n.badge = std::move(badge);
  n.kind = "screen";
  return n;
}

// Test edges are never inferred; LegendAndLineStyles sets the flag by hand when it needs a dashed
// edge.
FlowEdge edge(std::string from, std::string to, std::string label = {}) {
  return FlowEdge{std::move(from), std::move(to), std::move(label), false};
}

// Nodes keep the order of ids, and that is the order of the boxes layoutFlow returns.
PreviewFlow flowOf(std::vector<std::string> ids, std::vector<FlowEdge> edges) {
  PreviewFlow f;
  for (auto& id : ids) f.nodes.push_back(node(id));
  f.edges = std::move(edges);
  return f;
}

struct Rect {
  double x, y, w, h;
};

// Compares all four sides with EXPECT, so one wrong case reports every mismatch instead of only
// the first.
void expectBox(const FlowBox& b, Rect r, const std::string& what) {
  EXPECT_DOUBLE_EQ(b.x, r.x) << what;
  EXPECT_DOUBLE_EQ(b.y, r.y) << what;
  EXPECT_DOUBLE_EQ(b.w, r.w) << what;
  EXPECT_DOUBLE_EQ(b.h, r.h) << what;
}

// Traced numbers: a single node gives 24 + 100 + 24 = 148 wide and 24 + 56 + 24 = 104 high. In "a
// to b and c", b and c sit at x 24 and 24 + 100 + 40 = 164, and a is centred over them at (24 +
// 264) / 2 − 50 = 94. The layers sit 80 apart, so the height is 24 + 56 + 80 + 56 + 24 = 240. The
// chain runs left to right at x 24, 204 and 384. In the cycle case the main margin becomes 64 and
// 80 is added at the far cross side, so the height is 184. In the skip case the same 80 goes on
// the near side, so the boxes sit at y 104.
TEST(LayoutFlow, PlacesLayersAndSizesTheCanvas) {
  struct Case {
    const char* name;
    PreviewFlow flow;
    bool topDown;
    double width, height;
    std::vector<Rect> boxes;
  } cases[] = {
      {"single node", flowOf({"home"}, {}), true, 148, 104, {{24, 24, 100, 56}}},
      {"a to b and c", flowOf({"a", "b", "c"}, {edge("a", "b"), edge("a", "c")}), true, 288, 240,
       {{94, 24, 100, 56}, {24, 160, 100, 56}, {164, 160, 100, 56}}},
      {"chain", flowOf({"a", "b", "c"}, {edge("a", "b"), edge("b", "c")}), false, 508, 104,
       {{24, 24, 100, 56}, {204, 24, 100, 56}, {384, 24, 100, 56}}},
      {"unconnected", flowOf({"a", "b", "c"}, {}), true, 428, 104,
       {{24, 24, 100, 56}, {164, 24, 100, 56}, {304, 24, 100, 56}}},
      // The back edge adds the 40 main margin and 80 on the far cross side.
      {"cycle", flowOf({"a", "b"}, {edge("a", "b"), edge("b", "a")}), false, 408, 184,
       {{64, 24, 100, 56}, {244, 24, 100, 56}}},
      // The skip edge adds the 40 main margin and the 80 cross margin.
      {"skip", flowOf({"a", "b", "c"}, {edge("a", "b"), edge("b", "c"), edge("a", "c")}), false, 588, 184,
       {{64, 104, 100, 56}, {244, 104, 100, 56}, {424, 104, 100, 56}}},
      // d's barycentre (a at 0) beats c's (b at 1): the lower layer becomes d, c.
      {"crossing", flowOf({"a", "b", "c", "d"}, {edge("a", "d"), edge("b", "c")}), true, 288, 240,
       {{24, 24, 100, 56}, {164, 24, 100, 56}, {164, 160, 100, 56}, {24, 160, 100, 56}}},
      // A 30-character label: 20 characters and "…", pill 16 + 6.6 × 21, gap 186.6.
      {"label widens gap", flowOf({"a", "b"}, {edge("a", "b", "Open the settings page quickly")}), false, 434.6, 104,
       {{24, 24, 100, 56}, {310.6, 24, 100, 56}}},
      // Repeating the target's label (other case, blanks around) hides it.
      {"hidden label", flowOf({"a", "settings"}, {edge("a", "settings", " Settings ")}), false, 328, 104,
       {{24, 24, 100, 56}, {204, 24, 100, 56}}},
      // A long label on a skip edge widens nothing.
      {"skip label", flowOf({"a", "b", "c"}, {edge("a", "b"), edge("b", "c"), edge("a", "c", "twenty-two characters!")}),
       false, 588, 184, {{64, 104, 100, 56}, {244, 104, 100, 56}, {424, 104, 100, 56}}},
  };
  // An empty image map means no box has a screenshot, so every box is a plain 100 × 56 label box.
  for (auto& c : cases) {
    FlowLayout l = layoutFlow(c.flow, {});
    EXPECT_EQ(l.topDown, c.topDown) << c.name;
    EXPECT_DOUBLE_EQ(l.width, c.width) << c.name;
    EXPECT_DOUBLE_EQ(l.height, c.height) << c.name;
    ASSERT_EQ(l.nodes.size(), c.boxes.size()) << c.name;
    for (size_t i = 0; i < c.boxes.size(); ++i) expectBox(l.nodes[i], c.boxes[i], std::string(c.name) + " box " + std::to_string(i));
    // Back edges and skip edges are laid out as well, so there is one laid-out edge for each input
    // edge.
    EXPECT_EQ(l.edges.size(), c.flow.edges.size()) << c.name;
  }
}

// Three label rules at once. A label longer than 21 code points keeps 20 and gets "…". A label
// equal to its target's label, ignoring case and the blanks around it, is hidden. Any other label
// is trimmed, so "  gear " is shown as "gear". The pill is 16 plus 6.6 for each shown code point:
// 16 + 6.6 × 4 = 42.4 for "gear".
TEST(LayoutFlow, ShownLabels) {
  FlowLayout l = layoutFlow(flowOf({"a", "b", "settings"}, {edge("a", "b", "Open the settings page quickly"),
                                                             edge("a", "settings", " Settings "),
                                                             edge("b", "settings", "  gear ")}),
                            {});
  ASSERT_EQ(l.edges.size(), 3u);
  EXPECT_EQ(l.edges[0].label, "Open the settings pa\u2026");
  EXPECT_DOUBLE_EQ(l.edges[0].pillW, 16 + 6.6 * 21);
  EXPECT_EQ(l.edges[1].label, "");
  EXPECT_EQ(l.edges[2].label, "gear");
  EXPECT_DOUBLE_EQ(l.edges[2].pillW, 16 + 6.6 * 4);
}

// The limit is counted in code points, not bytes: 22 two-byte Ä are cut to 20 plus "…", while 21
// are kept whole. The pill width of "Äb" likewise counts 2.
TEST(LayoutFlow, UnicodeLabelsCountCodePointsAndFoldCase) {
  EXPECT_EQ(flowShownLabel(edge("a", "b", "ÉCRAN"), node("écran")), "");
  EXPECT_EQ(flowShownLabel(edge("a", "b", "НАСТРОЙКИ"), node("настройки")), "");
  EXPECT_EQ(flowShownLabel(edge("a", "b", "Ωmega"), node("ωMEGA")), "");
  EXPECT_EQ(flowShownLabel(edge("a", "b", "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"), node("x")), "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ\u2026");
  EXPECT_EQ(flowShownLabel(edge("a", "b", "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"), node("x")), "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ");
  EXPECT_DOUBLE_EQ(flowPillWidth("Äb"), 16 + 6.6 * 2);
}

// A label hidden because it repeats its target's: folding covers every cased
// script, and white space around either is Unicode's.
TEST(LayoutFlow, LabelRepeatingTheTargetIsHiddenInEveryScript) {
  const struct {
    const char* label;
    const char* target;
    const char* shown;  // "" when hidden
  } cases[] = {
      {"\u00A0Settings\u3000", "settings", ""},
      {"Überfällig", "\u2003überfällig", ""},
      {"Ⰰⰱ", "ⰰⰱ", ""},                                      // Glagolitic
      {"ᲛᲔ", "მე", ""},                                  // Georgian Mtavruli
      {"\u13CC\u13CA", "\uAB9C\uAB9A", ""},                  // Cherokee
      {"\U00010400\U00010401", "\U00010428\U00010429", ""},  // Deseret
      {"\U0001E900", "\U0001E922", ""},                      // Adlam
      {"ΣΟΦΟΣ", "σοφος", ""},                                // final sigma
      {"ẞ", "ß", ""},
      {"İ", "i", "İ"},  // no locale: the dotted capital I has no simple folding
      {"STRASSE", "straße", "STRASSE"},
      {"\u200BSettings", "settings", "\u200BSettings"},  // zero width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(flowShownLabel(edge("a", "b", c.label), node(c.target)), c.shown) << c.label;
}

// A 1200 × 800 shot scales to 120 × 80 in a 140-wide box that is 138 high. A 300 × 2000 shot is
// capped at 200 high, which gives a width of 30 and a box height of 138 + 120 = 258, and a note
// adds 15. A missing shot, or one with a zero side, gives a failed 100 × 71 box. Its second line
// is the node's nodeId, unless a note is given, which then takes that line.
TEST(FlowBox, SizesFromScreenshotAndTexts) {
  FlowImages images = {{"1:1", {"f-0.png", 1200, 800}}, {"1:2", {"f-1.png", 300, 2000}}, {"1:3", {"f-2.png", 0, 50}}};
  struct Case {
    const char* name;
    FlowNode node;
    double w, h, imgW, imgH;
    bool failed;
    std::string image, line2, line3;
  } cases[] = {
      {"landscape shot", node("a", "1:1"), 140, 138, 120, 80, false, "f-0.png", "1:1", ""},
      {"tall shot", node("a", "1:2"), 140, 258, 30, 200, false, "f-1.png", "1:2", ""},
      {"tall shot with note", node("a", "1:2", "diff vs base"), 140, 273, 30, 200, false, "f-1.png", "1:2", "diff vs base"},
      {"zero-size shot counts as missing", node("a", "1:3"), 100, 71, 0, 0, true, "", "1:3", ""},
      {"missing shot", node("a", "9:9"), 100, 71, 0, 0, true, "", "9:9", ""},
      {"missing shot with note", node("a", "9:9", "n"), 100, 71, 0, 0, true, "", "n", ""},
      {"plain", node("a"), 100, 56, 0, 0, false, "", "", ""},
  };
  for (const auto& c : cases) {
    FlowBox b = flowSizeBox(c.node, images);
    EXPECT_DOUBLE_EQ(b.w, c.w) << c.name;
    EXPECT_DOUBLE_EQ(b.h, c.h) << c.name;
    EXPECT_DOUBLE_EQ(b.imgW, c.imgW) << c.name;
    EXPECT_DOUBLE_EQ(b.imgH, c.imgH) << c.name;
    EXPECT_EQ(b.failed, c.failed) << c.name;
    EXPECT_EQ(b.image, c.image) << c.name;
    EXPECT_EQ(b.line2, c.line2) << c.name;
    EXPECT_EQ(b.line3, c.line3) << c.name;
  }
}

// The width is 24 plus 7.2 for each code point, clamped to 100…200: "Home" stays at 100, 20
// characters give 168, and 40 give 200. Only in the capped case is the title cut, to 24 characters
// plus "…".
TEST(FlowBox, WidthFollowsTheLabelBetween100And200) {
  struct Case {
    std::string label;
    double w;
    std::string title;
  } cases[] = {
      {"Home", 100, "Home"},
      {"Settings and privacy", 24 + 7.2 * 20, "Settings and privacy"},
      {std::string(40, 'x'), 200, std::string(24, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    FlowNode n = node("a");
    n.label = c.label;
    FlowBox b = flowSizeBox(n, {});
    EXPECT_DOUBLE_EQ(b.w, c.w) << c.label;
    EXPECT_EQ(b.title, c.title) << c.label;
  }
}

// The count that fits is (width − 16) / charW, truncated. A string longer than that keeps one code
// point fewer and adds "…". For example, 15 letters at width 100 fit 14, so 13 letters plus "…"
// remain. When nothing fits, only "…" is left, and an empty string stays empty.
TEST(FlowFit, CutsByCodePoints) {
  struct Case {
    std::string s;
    double width, charW;
    std::string out;
  } cases[] = {
      {"abcdefghijklmno", 100, 6, "abcdefghijklm\u2026"},  // (100 - 16) / 6 = 14 fits 14
      {"abcdefghijklmn", 100, 6, "abcdefghijklmn"},
      {"äöüäöüäöüäöüäöüä", 100, 6, "äöüäöüäöüäöüä\u2026"},
      {"ab", 16, 6, "\u2026"},
      {"", 16, 6, ""},
      {"abc", 33.9, 6, "a\u2026"},  // 17.9 / 6 truncates to 2
  };
  // flowTextWidth multiplies the code point count by charW: "äb" is 2 × 7.2 = 14.4.
  for (const auto& c : cases) EXPECT_EQ(flowFit(c.s, c.width, c.charW), c.out) << c.s;
  EXPECT_DOUBLE_EQ(flowTextWidth("äb", 7.2), 14.4);
}

// These positions come only from layoutFlow, which finishes each sized box after placing it. With
// the box at (24, 24) and 140 wide, the image is inset 10 to (34, 34), and the centre cx is 24 +
// 70 = 94.
TEST(FlowBox, FinishPlacesTextImageAndBadge) {
  FlowImages images = {{"1:1", {"f-0.png", 1200, 800}}};
  PreviewFlow shot;
  shot.nodes = {node("a", "1:1", "note")};
  FlowBox b = layoutFlow(shot, images).nodes[0];
  expectBox(b, {24, 24, 140, 153}, "shot");
  EXPECT_DOUBLE_EQ(b.imgX, 34);
  EXPECT_DOUBLE_EQ(b.imgY, 34);
  EXPECT_DOUBLE_EQ(b.titleY, 136);
  EXPECT_DOUBLE_EQ(b.line2Y, 152);
  EXPECT_DOUBLE_EQ(b.line3Y, 167);
  EXPECT_DOUBLE_EQ(b.cx, 94);

  // The badge is 32 wide and ends 26 left of the box's right edge at 124, so badgeX is 98 and
  // badgeCx is 98 + 16 = 114. It rides 8 above the box top at y 16.
  PreviewFlow badge;
  badge.nodes = {node("home", "", "", "NEW")};
  b = layoutFlow(badge, {}).nodes[0];
  EXPECT_DOUBLE_EQ(b.badgeW, 32);
  EXPECT_DOUBLE_EQ(b.badgeX, 98);  // 26 left of the right edge at 124
  EXPECT_DOUBLE_EQ(b.badgeY, 16);
  EXPECT_DOUBLE_EQ(b.badgeCx, 114);
  EXPECT_DOUBLE_EQ(b.badgeTy, 27.5);
  EXPECT_DOUBLE_EQ(b.titleY, 57);  // a single centred line

  // A failed box has no image, so its three text lines move up to 48, 66 and 81.
  PreviewFlow failed;
  failed.nodes = {node("a", "3:4")};
  b = layoutFlow(failed, {}).nodes[0];
  EXPECT_TRUE(b.failed);
  EXPECT_DOUBLE_EQ(b.titleY, 48);
  EXPECT_DOUBLE_EQ(b.line2Y, 66);
  EXPECT_DOUBLE_EQ(b.line3Y, 81);

  // An empty badge text gives no badge: badgeW is 0.
  PreviewFlow empty;
  empty.nodes = {node("a", "", "", "")};
  EXPECT_DOUBLE_EQ(layoutFlow(empty, {}).nodes[0].badgeW, 0);
}

// The legend lists only the kinds that occur, and in a fixed order that is not node order. Overlay
// comes before external, though the external node comes first. solid and dashed record which line
// styles occur among the edges.
TEST(LayoutFlow, LegendAndLineStyles) {
  PreviewFlow f = flowOf({"a", "b", "c"}, {edge("a", "b")});
  f.nodes[1].kind = "external";
  f.nodes[2].kind = "overlay";
  FlowLayout l = layoutFlow(f, {});
  ASSERT_EQ(l.kinds.size(), 3u);
  EXPECT_EQ(l.kinds[0].kind, "screen");
  EXPECT_EQ(l.kinds[1].label, "Sheet / overlay");
  EXPECT_EQ(l.kinds[2].label, "Not on this board");
  EXPECT_TRUE(l.solid);
  EXPECT_FALSE(l.dashed);

  // Making the only edge inferred turns the legend from solid to dashed, with no solid entry left.
  f.edges[0].inferred = true;
  l = layoutFlow(f, {});
  EXPECT_FALSE(l.solid);
  EXPECT_TRUE(l.dashed);
  EXPECT_TRUE(l.edges[0].inferred);
}

// Two runs on a graph with a cycle, a skip edge and labels must give identical paths and pill
// positions, so nothing in the layout depends on hash order or other run-to-run state.
TEST(LayoutFlow, SameInputSameDrawing) {
  PreviewFlow f = flowOf({"a", "b", "c", "d", "e"}, {edge("a", "b", "x"), edge("b", "c", "y"), edge("c", "a", "z"),
                                                     edge("a", "d"), edge("d", "e", "w"), edge("a", "e", "skip")});
  FlowLayout one = layoutFlow(f, {});
  FlowLayout two = layoutFlow(f, {});
  ASSERT_EQ(one.edges.size(), two.edges.size());
  for (size_t i = 0; i < one.edges.size(); ++i) {
    EXPECT_EQ(one.edges[i].d, two.edges[i].d);
    EXPECT_EQ(one.edges[i].pillX, two.edges[i].pillX);
    EXPECT_EQ(one.edges[i].pillY, two.edges[i].pillY);
  }
}

}  // namespace
}  // namespace vd::preview
