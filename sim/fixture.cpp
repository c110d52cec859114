/*
 * Builds a Document from a JSON fixture, checking every member. The first fault refuses the whole
 * fixture with an InvalidArgument error whose message names the JSON path, such as
 * "pages[0].children[2].fill". Loader walks file, pages and layers depth-first, creating each node
 * under its given ID through addPageWithId and createWithId and recording each INSTANCE. Once all
 * pages exist, linkInstances resolves each instance to its COMPONENT and copies the component's
 * layers under it, so a component may appear after its instances. The current page and selection
 * are then checked against the finished tree.
 */
#include "sim/fixture.hpp"

#include <algorithm>
#include <regex>
#include <set>

#include "sim/ops_common.hpp"
#include "util/utf8.hpp"

namespace vd::sim {

namespace {

// The layer types a fixture may use; any other type string is refused.
const std::set<std::string> kTypes = {"FRAME", "RECTANGLE", "ELLIPSE", "TEXT",
                                      "SECTION", "GROUP", "COMPONENT", "INSTANCE"};
// Layers that take children from the fixture; an INSTANCE takes its component's.
const std::set<std::string> kContainers = {"FRAME", "SECTION", "GROUP", "COMPONENT"};
// Types that accept cornerRadius. kAutoLayout plays the same role for layoutMode and itemSpacing.
const std::set<std::string> kCornered = {"RECTANGLE", "FRAME", "COMPONENT", "INSTANCE"};
const std::set<std::string> kAutoLayout = {"FRAME", "COMPONENT", "INSTANCE"};
// Every key a layer object may hold; onlyKeys refuses any other. A new layer member must be listed
// here as well as handled in layer.
const std::set<std::string> kLayerKeys = {
    "id",        "type",       "name",       "x",          "y",           "width",           "height",
    "fill",      "cornerRadius", "visible",  "characters", "fontSize",    "fontFamily",      "fontStyle",
    "layoutMode", "itemSpacing", "mainComponentId", "pluginData", "children"};
const std::set<std::string> kPageKeys = {"id", "name", "children"};
// Top-level keys: fileName and pages are required, currentPage and selection are optional.
const std::set<std::string> kFileKeys = {"fileName", "pages", "currentPage", "selection"};

// Text without a given size: 0.6 em per character of the longest line, 1.2 em
// per line (the plugin's fake Figma sizes text the same way).
constexpr double kCharWidthEm = 0.6;
constexpr double kLineHeightEm = 1.2;
// Used when a TEXT layer gives no fontSize, both for the stored size and for the measured box.
constexpr double kDefaultFontSize = 12;  // Figma's default

// Every fixture error is InvalidArgument, prefixed with "fixture " and the path. The file object
// itself uses an empty path, giving "fixture : ...".
Error bad(const std::string& path, const std::string& what) {
  return Error("fixture " + path + ": " + what, ErrorKind::InvalidArgument);
}

// The length of UTF-8 text in UTF-16 code units, as JavaScript counts it.
size_t utf16Length(const std::string& s) {
  size_t n = 0;
  // A code point above U+FFFF counts twice, so "a😀" gives 1 + 2 = 3 units.
  for (size_t i = 0; i < s.size();) n += utf8::next(s, i) >= 0x10000 ? 2 : 1;  // a surrogate pair above U+FFFF
  return n;
}

std::pair<double, double> textBox(const std::string& text, double size) {
  size_t lines = 1, longest = 0, start = 0;
  // The loop runs to i == text.size() inclusive so that the last line, which has no newline after
  // it, is measured too. "ab\ncde" gives 2 lines with a longest line of 3.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      longest = std::max(longest, utf16Length(text.substr(start, i - start)));
      if (i < text.size()) ++lines;
      start = i + 1;
    }
  }
  // Same operation order as the fake's, so both round alike.
  double w = static_cast<double>(longest) * size * kCharWidthEm;
  double h = static_cast<double>(lines) * size * kLineHeightEm;
  // Both sides are at least 1, so empty text still gets a 1×1 box. For "ab\ncde" at size 10: w =
  // 3·10·0.6 = 18 and h = 2·10·1.2 = 24.
  return {std::max(1.0, w), std::max(1.0, h)};
}

// State for one load: count_ totals layers plus instance copies against maxNodes, and instances_
// gathers INSTANCE layers until linkInstances runs. Loader holds the limits by reference, so it
// must not outlive them.
class Loader {
 public:
  explicit Loader(const FixtureLimits& limits) : limits_(limits) {}

  // The order matters. Pages and layers are created first, then instances are linked, then
  // currentPage and selection are checked. Because the selection is checked last, it can name
  // copied instance sublayers.
  Result<Document> load(const Json& f) {
    if (!f.is_object()) return bad("", "must be an object");
    if (auto st = onlyKeys(f, kFileKeys, "(file)"); !st) return st.error();
    auto fileName = text(f, "fileName", "fileName", true);
    if (!fileName) return fileName.error();
    Document d(*fileName);

    auto pages = f.find("pages");
    if (pages == f.end() || !pages->is_array() || pages->empty())
      return bad("pages", "must be a non-empty array");
    // Pages are capped here; layers are capped inside layer through count_.
    if (pages->size() > limits_.maxPages)
      return bad("pages", "more than " + std::to_string(limits_.maxPages) + " pages");
    for (size_t i = 0; i < pages->size(); ++i)
      if (auto st = page(d, (*pages)[i], "pages[" + std::to_string(i) + "]"); !st) return st.error();
    if (auto st = linkInstances(d); !st) return st.error();

    // Without currentPage, the first page listed becomes current.
    std::string current = d.pages().front();
    if (f.contains("currentPage")) {
      auto id = text(f, "currentPage", "currentPage", true);
      if (!id) return id.error();
      const Node* p = d.find(*id);
      if (!p || p->type != "PAGE") return bad("currentPage", "no page has the ID " + *id);
      current = *id;
    }
    d.setCurrentPage(current);

    Json selection = Json::array();
    if (auto sel = f.find("selection"); sel != f.end()) {
      if (!sel->is_array()) return bad("selection", "must be an array of layer IDs");
      for (size_t i = 0; i < sel->size(); ++i) {
        std::string path = "selection[" + std::to_string(i) + "]";
        const Json& id = (*sel)[i];
        if (!id.is_string()) return bad(path, "must be a layer ID");
        const Node* n = d.find(id.get<std::string>());
        // Entries must be layers, not pages or the root. The ID is dumped as JSON so it appears
        // quoted in the message.
        if (!n || n->type == "PAGE" || n->type == "DOCUMENT") return bad(path, "no layer has the ID " + id.dump());
        // The layer's page, as pageOf reports it, must be the page chosen as current.
        if (pageOf(d, n->id) != current) return bad(path, "layer " + n->id + " is not on the current page");
        selection.push_back(id);
      }
    }
    // The selection is stored in the root node's props, as an empty array when the fixture gives
    // none.
    d.find(d.rootId())->props["selection"] = std::move(selection);
    return d;
  }

 private:
  // One INSTANCE waiting for its component: its ID, the component's ID, its path for messages and
  // the members the fixture set on it.
  struct InstanceLink {
    std::string instance, component, path;
    Json given;  // the instance's own look, over its component's
  };

  // Reports only the first unknown key, in the object's iteration order.
  Status onlyKeys(const Json& obj, const std::set<std::string>& known, const std::string& path) {
    for (auto it = obj.begin(); it != obj.end(); ++it)
      if (!known.count(it.key())) return bad(path, "unknown key \"" + it.key() + "\"");
    return {};
  }

  // A string member; "" when absent and not required.
  Result<std::string> text(const Json& obj, const char* key, const std::string& path, bool required,
                           size_t maxLength = 0) {
    auto it = obj.find(key);
    if (it == obj.end()) {
      if (required) return bad(path, "is required");
      return std::string();
    }
    if (!it->is_string()) return bad(path, "must be a string");
    std::string s = it->get<std::string>();
    // A maxLength of 0 means the general maxTextLength; IDs, font names and the instance's
    // component ID pass the smaller maxIdLength. Lengths are counted in bytes.
    size_t max = maxLength ? maxLength : limits_.maxTextLength;
    if (s.size() > max) return bad(path, "longer than " + std::to_string(max) + " bytes");
    return s;
  }

  // IDs are required, non-empty and at most maxIdLength bytes. Uniqueness is left to the Document,
  // whose refusal is reported as "used twice".
  Result<std::string> id(const Json& obj, const std::string& path) {
    auto s = text(obj, "id", path + ".id", true, limits_.maxIdLength);
    if (!s) return s.error();
    if (s->empty()) return bad(path + ".id", "must not be empty");
    return s;
  }

  Status page(Document& d, const Json& desc, const std::string& path) {
    if (!desc.is_object()) return bad(path, "must be an object");
    if (auto st = onlyKeys(desc, kPageKeys, path); !st) return st;
    auto pageId = id(desc, path);
    if (!pageId) return pageId.error();
    auto name = text(desc, "name", path + ".name", true);
    if (!name) return name.error();
    auto made = d.addPageWithId(*pageId, *name);
    // addPageWithId refuses only empty or taken IDs, and empty ones were refused above, so a
    // failure here means a duplicate.
    if (!made) return bad(path + ".id", "the ID " + *pageId + " is used twice");
    // A page's direct layers are at depth 1.
    return children(d, desc, *pageId, path, 1);
  }

  Status children(Document& d, const Json& desc, const std::string& parentId, const std::string& path,
                  size_t depth) {
    auto kids = desc.find("children");
    if (kids == desc.end()) return {};
    if (!kids->is_array()) return bad(path + ".children", "must be an array");
    for (size_t i = 0; i < kids->size(); ++i)
      if (auto st = layer(d, (*kids)[i], parentId, path + ".children[" + std::to_string(i) + "]", depth); !st)
        return st;
    return {};
  }

  Status layer(Document& d, const Json& desc, const std::string& parentId, const std::string& path, size_t depth) {
    // Depth is checked before counting. With maxDepth 2, the layer at
    // pages[0].children[0].children[0].children[0] has depth 3 and is refused.
    if (depth > limits_.maxDepth) return bad(path, "nested deeper than " + std::to_string(limits_.maxDepth) + " levels");
    // count_ is raised before the comparison, so exactly maxNodes layers are allowed and the next
    // one is refused.
    if (++count_ > limits_.maxNodes) return bad(path, "more than " + std::to_string(limits_.maxNodes) + " layers");
    if (!desc.is_object()) return bad(path, "must be an object");
    if (auto st = onlyKeys(desc, kLayerKeys, path); !st) return st;
    auto nodeId = id(desc, path);
    if (!nodeId) return nodeId.error();
    auto type = text(desc, "type", path + ".type", true);
    if (!type) return type.error();
    if (!kTypes.count(*type)) return bad(path + ".type", "unknown layer type " + *type);
    auto name = text(desc, "name", path + ".name", true);
    if (!name) return name.error();

    // Members that only some types have.
    auto only = [&](const char* key, const std::set<std::string>& types) -> Status {
      // Refuses a member set on a type it does not apply to, such as fontSize on a RECTANGLE.
      if (desc.contains(key) && !types.count(*type)) return bad(path + "." + key, "does not apply to a " + *type);
      return {};
    };
    for (const char* key : {"characters", "fontSize", "fontFamily", "fontStyle"})
      if (auto st = only(key, {"TEXT"}); !st) return st;
    if (auto st = only("cornerRadius", kCornered); !st) return st;
    for (const char* key : {"layoutMode", "itemSpacing"})
      if (auto st = only(key, kAutoLayout); !st) return st;
    if (auto st = only("mainComponentId", {"INSTANCE"}); !st) return st;
    // Tested before the generic children rule so that an INSTANCE gets its own message.
    if (*type == "INSTANCE" && desc.contains("children"))
      return bad(path + ".children", "an INSTANCE takes its layers from its component");
    if (auto st = only("children", kContainers); !st) return st;
    if (*type == "GROUP" && desc.contains("fill")) return bad(path + ".fill", "a GROUP has no fills");
    // Walks the parent chain up to the root. Layers are built top-down, so every ancestor already
    // exists here.
    if (*type == "COMPONENT")
      for (const Node* p = d.find(parentId); p; p = d.find(p->parentId))
        if (p->type == "COMPONENT") return bad(path, "a COMPONENT cannot sit inside another component");

    Json props = Json::object();
    auto number = [&](const char* key, double min) -> Status {
      auto it = desc.find(key);
      if (it == desc.end()) return {};
      if (!it->is_number()) return bad(path + "." + key, "must be a number");
      // Below the minimum is refused; the value is stored as given, so integers stay integers.
      if (it->get<double>() < min) return bad(path + "." + key, "must be at least " + json::encode(Json(min)));
      props[key] = *it;
      return {};
    };
    // Positions and item spacing accept any value down to -1e12. Width and height must be at least
    // 0.01, cornerRadius at least 0 and fontSize at least 1.
    constexpr double kAny = -1e12;
    static const std::pair<const char*, double> kNumbers[] = {
        {"x", kAny}, {"y", kAny}, {"width", 0.01}, {"height", 0.01}, {"cornerRadius", 0}, {"itemSpacing", kAny},
        {"fontSize", 1}};
    for (const auto& [key, min] : kNumbers)
      if (auto st = number(key, min); !st) return st;
    // x and y default to 0, so every layer has a position that fill later copies onto instances.
    if (!props.contains("x")) props["x"] = 0;
    if (!props.contains("y")) props["y"] = 0;

    if (auto it = desc.find("visible"); it != desc.end()) {
      if (!it->is_boolean()) return bad(path + ".visible", "must be true or false");
      props["visible"] = *it;
    }
    if (auto it = desc.find("layoutMode"); it != desc.end()) {
      if (!it->is_string() || (*it != "NONE" && *it != "HORIZONTAL" && *it != "VERTICAL"))
        return bad(path + ".layoutMode", "must be NONE, HORIZONTAL or VERTICAL");
      props["layoutMode"] = *it;
    }

    auto fill = text(desc, "fill", path + ".fill", false);
    if (!fill) return fill.error();
    // An explicit "fill": "" still goes through the pattern and is refused; an absent fill skips
    // the check.
    if (!fill->empty() || desc.contains("fill")) {
      static const std::regex hex("#[0-9A-Fa-f]{6}");
      if (!std::regex_match(*fill, hex)) return bad(path + ".fill", "must be a colour as #RRGGBB");
    }
    if (*type != "GROUP") {
      // A given fill wins. Otherwise TEXT defaults to black and other types get an empty fills
      // array, while GROUP gets no fills member at all.
      std::string colour = !fill->empty() ? *fill : *type == "TEXT" ? "#000000" : "";
      // parseHexColor is dereferenced directly; the colour has either matched #RRGGBB above or is
      // the TEXT default. The paint has opacity 1.
      props["fills"] = colour.empty() ? Json::array() : Json::array({solidPaint(*parseHexColor(colour), 1)});
    }

    if (*type == "TEXT") {
      auto chars = text(desc, "characters", path + ".characters", false);
      if (!chars) return chars.error();
      auto family = text(desc, "fontFamily", path + ".fontFamily", false, limits_.maxIdLength);
      if (!family) return family.error();
      auto style = text(desc, "fontStyle", path + ".fontStyle", false, limits_.maxIdLength);
      if (!style) return style.error();
      if (desc.contains("fontFamily") && family->empty()) return bad(path + ".fontFamily", "must not be empty");
      if (desc.contains("fontStyle") && style->empty()) return bad(path + ".fontStyle", "must not be empty");
      // size is the given fontSize or 12 and drives the measured box. The font name defaults to
      // Inter Regular.
      double size = props.value("fontSize", kDefaultFontSize);
      props["characters"] = *chars;
      props["fontSize"] = props.value("fontSize", Json(kDefaultFontSize));
      props["fontName"] = {{"family", family->empty() ? "Inter" : *family},
                           {"style", style->empty() ? "Regular" : *style}};
      auto [w, h] = textBox(*chars, size);
      // The measured size fills in only a missing width or height; given ones are kept.
      if (!props.contains("width")) props["width"] = w;
      if (!props.contains("height")) props["height"] = h;
    } else {
      // Other layers default to 100×100, the same fallbacks describe uses for bounds.
      if (!props.contains("width")) props["width"] = 100;
      if (!props.contains("height")) props["height"] = 100;
    }

    if (*type == "INSTANCE") {
      // Whether the component exists is checked later, in linkInstances, because the component may
      // come later in the file.
      auto main = text(desc, "mainComponentId", path + ".mainComponentId", true, limits_.maxIdLength);
      if (!main) return main.error();
      props["mainComponentId"] = *main;
      props["componentProperties"] = Json::object();
      // What the fixture gives the instance itself; the rest comes from its component.
      Json given = Json::object();
      // Only members the fixture itself set are kept, not the defaults filled in above. A given
      // width therefore overrides the component's width, while a defaulted 100 does not.
      for (const char* key : {"width", "height", "cornerRadius", "itemSpacing", "visible", "layoutMode"})
        if (props.contains(key) && desc.contains(key)) given[key] = props[key];
      // Fills count as given only when the fixture set a fill colour.
      if (!fill->empty()) given["fills"] = props["fills"];
      instances_.push_back({*nodeId, *main, path, std::move(given)});
    }

    std::map<std::string, std::string> data;
    if (auto it = desc.find("pluginData"); it != desc.end()) {
      if (!it->is_object()) return bad(path + ".pluginData", "must be an object of strings");
      for (auto kv = it->begin(); kv != it->end(); ++kv) {
        std::string at = path + ".pluginData." + kv.key();
        // Plugin data keys must be 1 to maxIdLength bytes, and values must be strings of at most
        // maxTextLength bytes.
        if (kv.key().empty() || kv.key().size() > limits_.maxIdLength) return bad(at, "key must be 1 to " + std::to_string(limits_.maxIdLength) + " bytes");
        if (!kv->is_string()) return bad(at, "must be a string");
        if (kv->get_ref<const std::string&>().size() > limits_.maxTextLength) return bad(at, "too long");
        data[kv.key()] = kv->get<std::string>();
      }
    }

    // createWithId also re-checks the parent. Children are created afterwards, so their parent
    // already exists.
    auto made = d.createWithId(*nodeId, *type, parentId, *name, std::move(props));
    if (!made) return bad(path + ".id", "the ID " + *nodeId + " is used twice");
    (*made)->pluginData = std::move(data);
    return children(d, desc, *nodeId, path, depth + 1);
  }

  // Every instance names a component of the file that does not hold it, and
  // gets a copy of the component's layers (with IDs of their own).
  Status linkInstances(Document& d) {
    // Every link is checked before any copying starts.
    for (const auto& link : instances_) {
      const Node* comp = d.find(link.component);
      if (!comp || comp->type != "COMPONENT")
        return bad(link.path + ".mainComponentId", "no COMPONENT has the ID " + link.component);
      // within walks up from the instance. An instance under its own component would contain a
      // copy of itself.
      if (within(d, link.instance, comp->id)) return bad(link.path, "an instance cannot sit inside its own component");
    }
    // filled marks finished instances and filling marks those in progress; meeting an in-progress
    // instance again means components hold each other.
    std::set<std::string> filled, filling;
    for (const auto& link : instances_)
      if (auto st = fill(d, link, filled, filling); !st) return st;
    return {};
  }

  static bool within(const Document& d, const std::string& id, const std::string& ancestorId) {
    for (const Node* p = d.find(id); p; p = d.find(p->parentId))
      if (p->id == ancestorId) return true;
    return false;
  }

  // An instance sublayer's ID as Figma forms it: I<instance>;<source layer>.
  static std::string sublayerId(const std::string& instanceId, const std::string& sourceId) {
    // A leading "I" is stripped from both parts so nested IDs stay flat: instance "I5:6;7:8" and
    // source "9:10" give "I5:6;7:8;9:10".
    auto bare = [](const std::string& id) { return !id.empty() && id[0] == 'I' ? id.substr(1) : id; };
    return "I" + bare(instanceId) + ";" + bare(sourceId);
  }

  // A copy of a component's layer for an instance; copies count as layers.
  Status copyLayer(Document& d, const std::string& sourceId, const std::string& instanceId,
                   const std::string& parentId, const std::string& path) {
    if (++count_ > limits_.maxNodes) return bad(path, "more than " + std::to_string(limits_.maxNodes) + " layers");
    Node src = *d.find(sourceId);
    std::string id = sublayerId(instanceId, sourceId);
    // Copies keep the source's props unchanged, including its x and y within its parent.
    auto made = d.createWithId(id, src.type, parentId, src.name, src.props);
    if (!made) return bad(path, "the ID " + id + " is used twice");
    (*made)->pluginData = src.pluginData;
    // Recurses down the source subtree. Every copy below uses the same instance ID, so each ID
    // reads I<instance>;<source>.
    for (const auto& c : src.children)
      if (auto st = copyLayer(d, c, instanceId, id, path); !st) return st;
    return {};
  }

  // Instances inside the component are filled first, so the copy holds their layers.
  Status fill(Document& d, const InstanceLink& link, std::set<std::string>& filled, std::set<std::string>& filling) {
    // Already-filled instances are skipped, since fill is reached both from linkInstances and from
    // nested recursion.
    if (filled.count(link.instance)) return {};
    if (!filling.insert(link.instance).second)
      return bad(link.path, "components hold instances of each other");
    // Any instance inside this one's component is filled first, so the copied component layers
    // already include that inner instance's copies.
    for (const auto& inner : instances_)
      if (within(d, inner.instance, link.component))
        if (auto st = fill(d, inner, filled, filling); !st) return st;
    const Node* comp = d.find(link.component);
    Node* inst = d.find(link.instance);
    Json props = comp->props;
    // The instance takes the component's props minus these keys, then its own x and y, then the
    // members the fixture gave it, which override.
    for (const char* k : {"key", "componentPropertyDefinitions", "description", "visible"}) props.erase(k);
    props["x"] = inst->props["x"];
    props["y"] = inst->props["y"];
    for (auto it = link.given.begin(); it != link.given.end(); ++it) props[it.key()] = *it;
    props["mainComponentId"] = comp->id;
    props["componentProperties"] = Json::object();
    inst->props = std::move(props);
    std::vector<std::string> layers = comp->children;
    // Each top-level component layer is copied directly under the instance, with the instance's ID
    // as the prefix.
    for (const auto& c : layers)
      if (auto st = copyLayer(d, c, link.instance, link.instance, link.path); !st) return st;
    // The instance moves from in progress to finished, so later links that reach it skip it.
    filling.erase(link.instance);
    filled.insert(link.instance);
    return {};
  }

  const FixtureLimits& limits_;
  size_t count_ = 0;
  std::vector<InstanceLink> instances_;
};

}  // namespace

// Any exception thrown during loading becomes an InvalidArgument error with its text after
// "fixture: ".
Result<Document> loadFixture(const Json& fixture, const FixtureLimits& limits) {
  try {
    return Loader(limits).load(fixture);
  } catch (const std::exception& e) {
    return Error(std::string("fixture: ") + e.what(), ErrorKind::InvalidArgument);
  }
}

}  // namespace vd::sim
