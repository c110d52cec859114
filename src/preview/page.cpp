/*
 * Turns a PreviewPage into HTML by building kainjow mustache data (page, groups and cards, flow
 * edges, label pills, nodes and kind legend) and rendering the embedded preview template. The
 * template is parsed once and shared, and renderPreviewPage holds a mutex across each render. The
 * same file supplies px for one-decimal geometry, cleanStack for the stack chip and previewFileURL
 * for the browser link. decodeGroups turns the raw groups argument into PreviewGroup records and
 * stops at the first malformed group or item.
 */
#include "preview/page.hpp"

#include <kainjow/mustache.hpp>

#include <mutex>

#include "preview/decode.hpp"
#include "util/embedded.hpp"
#include "util/text.hpp"

namespace vd::preview {

const std::vector<EmbeddedFile>& previewTemplates();  // generated from templates/

namespace {

namespace mu = kainjow::mustache;

// Looks the template up among the embedded files by name; an empty text comes back when no file
// matches.
std::string_view templateText() {
  for (const auto& f : previewTemplates())
    if (f.path == "preview.html.mustache") return f.data;
  return {};
}

// Parsed once; rendering does not change the parsed template.
mu::mustache& pageTemplate() {
  // A function-local static: the first call parses the text, and later calls from any thread reuse
  // that same object.
  static mu::mustache tmpl{std::string(templateText())};
  return tmpl;
}

// Mustache sections iterate over these, so each collection is created with the list type before
// values are pushed onto it.
mu::data list() { return mu::data(mu::data::type::list); }

std::string tooltip(const FlowBox& b) { return b.note.empty() ? b.label : b.label + " \u00b7 " + b.note; }

mu::data boxView(const FlowBox& b) {
  mu::data d;
  d.set("Kind", b.kind);
  d.set("HasImage", !b.image.empty());
  d.set("Image", b.image);
  d.set("Tooltip", tooltip(b));
  // Every coordinate and size goes through px, so the template always receives strings such as
  // "24.0" rather than raw doubles.
  for (auto [key, value] : {std::pair{"X", b.x}, {"Y", b.y}, {"W", b.w}, {"H", b.h}, {"ImgX", b.imgX},
                            {"ImgY", b.imgY}, {"ImgW", b.imgW}, {"ImgH", b.imgH}, {"CX", b.cx},
                            {"TitleY", b.titleY}, {"Line2Y", b.line2Y}, {"Line3Y", b.line3Y},
                            {"BadgeX", b.badgeX}, {"BadgeY", b.badgeY}, {"BadgeW", b.badgeW},
                            {"BadgeCX", b.badgeCx}, {"BadgeTY", b.badgeTy}})
    d.set(key, px(value));
  d.set("Title", b.title);
  d.set("HasLine2", !b.line2.empty());
  d.set("Line2", b.line2);
  // Without a screenshot the second line is the note when there is one.
  d.set("Line2Class", b.image.empty() && !b.note.empty() ? "note" : "mono");
  d.set("Failed", b.failed);
  d.set("HasLine3", !b.line3.empty());
  d.set("Line3", b.line3);
  d.set("HasBadge", !b.badge.empty());
  d.set("Badge", b.badge);
  return d;
}

mu::data flowView(const FlowLayout& f) {
  mu::data d;
  d.set("Width", px(f.width));
  d.set("Height", px(f.height));
  // Pills are added only for labeled edges, so Pills can be shorter than Edges and the two do not
  // line up by index.
  mu::data edges = list(), pills = list(), nodes = list(), kinds = list();
  for (const auto& e : f.edges) {
    mu::data ed;
    ed.set("D", e.d);
    ed.set("Inferred", e.inferred);
    ed.set("Marker", e.inferred ? "arrow-inferred" : "arrow");
    edges.push_back(ed);
    if (e.label.empty()) continue;
    mu::data p;
    p.set("Inferred", e.inferred);
    p.set("PillX", px(e.pillX));
    p.set("PillY", px(e.pillY));
    p.set("PillW", px(e.pillW));
    p.set("LX", px(e.lx));
    p.set("LY", px(e.ly));
    p.set("Label", e.label);
    pills.push_back(p);
  }
  for (const auto& b : f.nodes) nodes.push_back(boxView(b));
  for (const auto& k : f.kinds) {
    mu::data kd;
    kd.set("Kind", k.kind);
    kd.set("Label", k.label);
    kinds.push_back(kd);
  }
  d.set("Edges", edges);
  d.set("Pills", pills);
  d.set("Nodes", nodes);
  d.set("Kinds", kinds);
  d.set("Solid", f.solid);
  d.set("Dashed", f.dashed);
  return d;
}

mu::data cardView(const PreviewCard& c) {
  mu::data d;
  d.set("HasImage", !c.image.empty());
  d.set("Image", c.image);
  d.set("Caption", c.caption);
  d.set("NodeId", c.nodeId);
  d.set("HasNote", !c.note.empty());
  d.set("Note", c.note);
  d.set("HasError", !c.error.empty());
  d.set("Error", c.error);
  return d;
}

mu::data pageView(const PreviewPage& page) {
  mu::data d;
  d.set("Title", page.title);
  d.set("Question", page.question);
  d.set("HasStack", !page.stack.empty());
  d.set("Stack", page.stack);
  d.set("HasFlow", page.flow.has_value());
  // Flow is set to empty data when there is no layout; HasFlow is what the template tests.
  d.set("Flow", page.flow ? flowView(*page.flow) : mu::data());
  // A blank source would draw an empty diagram under a second "Flow" heading.
  d.set("HasMermaid", !text::trim(page.mermaid).empty());
  d.set("Mermaid", page.mermaid);
  mu::data groups = list();
  for (const auto& g : page.groups) {
    mu::data gd;
    gd.set("Label", g.label);
    mu::data cards = list();
    for (const auto& c : g.cards) cards.push_back(cardView(c));
    gd.set("Cards", cards);
    groups.push_back(gd);
  }
  d.set("Groups", groups);
  return d;
}

// Letters, digits and the listed punctuation pass through. Everything else, including '%', space,
// '?', '#' and bytes from 0x80 up, is percent-encoded so the URL reads back as the same path.
bool isUnreservedInPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~/:$&+,;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

Result<PreviewItem> decodeItem(const Json& v, const std::string& where) {
  FieldReader r(v, where);
  PreviewItem item;
  // All four reader calls run before any status is checked, and the first failure in list order is
  // returned.
  for (Status s : {r.expectObject(), r.str("nodeId", item.nodeId), r.str("caption", item.caption),
                   r.str("note", item.note)}) {
    if (!s) return s.error();
  }
  return item;
}

Result<PreviewGroup> decodeGroup(const Json& v, const std::string& where) {
  FieldReader r(v, where);
  PreviewGroup g;
  if (auto s = r.expectObject(); !s) return s.error();
  if (auto s = r.str("label", g.label); !s) return s.error();
  // A missing items field yields no array and an empty group. Each element's error names its
  // position through r.at.
  auto items = r.array("items");
  if (!items) return items.error();
  if (*items) {
    for (size_t i = 0; i < (*items)->size(); ++i) {
      auto item = decodeItem((**items)[i], r.at("items", i));
      if (!item) return item.error();
      g.items.push_back(std::move(*item));
    }
  }
  return g;
}

}  // namespace

std::string px(double v) { return fixed1(v); }

std::string cleanStack(const std::string& stack) {
  std::string s = text::trim(stack);
  // Worked example: "  Target: Vue 3 " trims to "Target: Vue 3", its first seven characters
  // lower-case to "target:", and the rest trims to "Vue 3". Strings shorter than seven characters
  // are compared whole.
  if (text::startsWith(text::toLower(s.substr(0, 7)), "target:")) s = text::trim(s.substr(7));
  return s;
}

std::string previewFileURL(const std::string& path) {
  std::string p = path;
  for (auto& c : p)
    if (c == '\\') c = '/';
  if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : p) {
    if (isUnreservedInPath(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Result<std::vector<PreviewGroup>> decodeGroups(const Json& raw) {
  // A null argument means no groups and any other non-array is refused. Each group's error path
  // starts with its index, e.g. "[2]".
  if (raw.is_null()) return std::vector<PreviewGroup>{};
  if (!raw.is_array()) return kindError("", "array", raw);
  std::vector<PreviewGroup> groups;
  for (size_t i = 0; i < raw.size(); ++i) {
    auto g = decodeGroup(raw[i], "[" + std::to_string(i) + "]");
    if (!g) return g.error();
    groups.push_back(std::move(*g));
  }
  return groups;
}

Result<std::string> renderPreviewPage(const PreviewPage& page) {
  static std::mutex renderMu;  // kainjow keeps render state in the template object
  std::lock_guard lk(renderMu);
  mu::mustache& tmpl = pageTemplate();
  // A template parse error is reported before rendering. The second check catches an error the
  // render itself leaves on the template object.
  if (!tmpl.is_valid()) return Error("template: " + tmpl.error_message(), ErrorKind::Parse);
  std::string out = tmpl.render(pageView(page));
  if (!tmpl.is_valid()) return Error(tmpl.error_message(), ErrorKind::Parse);
  return out;
}

}  // namespace vd::preview
