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

std::string_view templateText() {
  for (const auto& f : previewTemplates())
    if (f.path == "preview.html.mustache") return f.data;
  return {};
}

// Parsed once; rendering does not change the parsed template.
mu::mustache& pageTemplate() {
  static mu::mustache tmpl{std::string(templateText())};
  return tmpl;
}

mu::data list() { return mu::data(mu::data::type::list); }

std::string tooltip(const flowBox& b) { return b.note.empty() ? b.label : b.label + " \u00b7 " + b.note; }

mu::data boxView(const flowBox& b) {
  mu::data d;
  d.set("Kind", b.kind);
  d.set("HasImage", !b.Image.empty());
  d.set("Image", b.Image);
  d.set("Tooltip", tooltip(b));
  for (auto [key, value] : {std::pair{"X", b.X}, {"Y", b.Y}, {"W", b.W}, {"H", b.H}, {"ImgX", b.ImgX},
                            {"ImgY", b.ImgY}, {"ImgW", b.ImgW}, {"ImgH", b.ImgH}, {"CX", b.CX},
                            {"TitleY", b.TitleY}, {"Line2Y", b.Line2Y}, {"Line3Y", b.Line3Y},
                            {"BadgeX", b.BadgeX}, {"BadgeY", b.BadgeY}, {"BadgeW", b.BadgeW},
                            {"BadgeCX", b.BadgeCX}, {"BadgeTY", b.BadgeTY}})
    d.set(key, px(value));
  d.set("Title", b.Title);
  d.set("HasLine2", !b.Line2.empty());
  d.set("Line2", b.Line2);
  // Without a screenshot the second line is the note when there is one.
  d.set("Line2Class", b.Image.empty() && !b.note.empty() ? "note" : "mono");
  d.set("Failed", b.Failed);
  d.set("HasLine3", !b.Line3.empty());
  d.set("Line3", b.Line3);
  d.set("HasBadge", !b.badge.empty());
  d.set("Badge", b.badge);
  return d;
}

mu::data flowView(const flowLayout& f) {
  mu::data d;
  d.set("Width", px(f.Width));
  d.set("Height", px(f.Height));
  mu::data edges = list(), pills = list(), nodes = list(), kinds = list();
  for (const auto& e : f.Edges) {
    mu::data ed;
    ed.set("D", e.D);
    ed.set("Inferred", e.Inferred);
    ed.set("Marker", e.Inferred ? "arrow-inferred" : "arrow");
    edges.push_back(ed);
    if (e.Label.empty()) continue;
    mu::data p;
    p.set("Inferred", e.Inferred);
    p.set("PillX", px(e.PillX));
    p.set("PillY", px(e.PillY));
    p.set("PillW", px(e.PillW));
    p.set("LX", px(e.LX));
    p.set("LY", px(e.LY));
    p.set("Label", e.Label);
    pills.push_back(p);
  }
  for (const auto& b : f.Nodes) nodes.push_back(boxView(b));
  for (const auto& k : f.Kinds) {
    mu::data kd;
    kd.set("Kind", k.Kind);
    kd.set("Label", k.Label);
    kinds.push_back(kd);
  }
  d.set("Edges", edges);
  d.set("Pills", pills);
  d.set("Nodes", nodes);
  d.set("Kinds", kinds);
  d.set("Solid", f.Solid);
  d.set("Dashed", f.Dashed);
  return d;
}

mu::data cardView(const previewCard& c) {
  mu::data d;
  d.set("HasImage", !c.Image.empty());
  d.set("Image", c.Image);
  d.set("Caption", c.caption);
  d.set("NodeId", c.nodeId);
  d.set("HasNote", !c.note.empty());
  d.set("Note", c.note);
  d.set("HasError", !c.Error.empty());
  d.set("Error", c.Error);
  return d;
}

mu::data pageView(const previewPage& page) {
  mu::data d;
  d.set("Title", page.Title);
  d.set("Question", page.Question);
  d.set("HasStack", !page.Stack.empty());
  d.set("Stack", page.Stack);
  d.set("HasFlow", page.Flow.has_value());
  d.set("Flow", page.Flow ? flowView(*page.Flow) : mu::data());
  // A blank source would draw an empty diagram under a second "Flow" heading.
  d.set("HasMermaid", !text::trim(page.Mermaid).empty());
  d.set("Mermaid", page.Mermaid);
  mu::data groups = list();
  for (const auto& g : page.Groups) {
    mu::data gd;
    gd.set("Label", g.Label);
    mu::data cards = list();
    for (const auto& c : g.Cards) cards.push_back(cardView(c));
    gd.set("Cards", cards);
    groups.push_back(gd);
  }
  d.set("Groups", groups);
  return d;
}

bool isUnreservedInPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~/:$&+,;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

Result<previewItem> decodeItem(const Json& v, const std::string& where) {
  FieldReader r(v, where);
  previewItem item;
  for (Status s : {r.expectObject(), r.str("nodeId", item.nodeId), r.str("caption", item.caption),
                   r.str("note", item.note)}) {
    if (!s) return s.error();
  }
  return item;
}

Result<previewGroup> decodeGroup(const Json& v, const std::string& where) {
  FieldReader r(v, where);
  previewGroup g;
  if (auto s = r.expectObject(); !s) return s.error();
  if (auto s = r.str("label", g.label); !s) return s.error();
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

Result<std::vector<previewGroup>> decodeGroups(const Json& raw) {
  if (raw.is_null()) return std::vector<previewGroup>{};
  if (!raw.is_array()) return kindError("", "array", raw);
  std::vector<previewGroup> groups;
  for (size_t i = 0; i < raw.size(); ++i) {
    auto g = decodeGroup(raw[i], "[" + std::to_string(i) + "]");
    if (!g) return g.error();
    groups.push_back(std::move(*g));
  }
  return groups;
}

Result<std::string> renderPreviewPage(const previewPage& page) {
  static std::mutex renderMu;  // kainjow keeps render state in the template object
  std::lock_guard lk(renderMu);
  mu::mustache& tmpl = pageTemplate();
  if (!tmpl.is_valid()) return Error("template: " + tmpl.error_message(), ErrorKind::Parse);
  std::string out = tmpl.render(pageView(page));
  if (!tmpl.is_valid()) return Error(tmpl.error_message(), ErrorKind::Parse);
  return out;
}

}  // namespace vd::preview
