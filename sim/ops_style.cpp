// Local styles (paint, text, effect, grid), effects and variable bindings on
// nodes, variables with their collections and modes, and the export of all
// of it as design tokens. Styles and variables are not nodes: they live in
// registries on the document root.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "sim/ops.hpp"
#include "sim/ops_common.hpp"

namespace vd::sim {

namespace {

using bridge::BridgeRequest;

// Node fields a variable may be bound to, by the variable's resolved type. bindVariable picks one
// of these sets, and STRING variables get an empty set, so they cannot be bound to any field.
const std::set<std::string> kColorFields = {"fillColor", "strokeColor"};
const std::set<std::string> kBooleanFields = {"visible"};
const std::set<std::string> kFloatFields = {
    "opacity",          "rotation",         "width",         "height",        "cornerRadius",
    "topLeftRadius",    "topRightRadius",   "bottomLeftRadius", "bottomRightRadius", "strokeWeight",
    "itemSpacing",      "paddingTop",       "paddingRight",  "paddingBottom", "paddingLeft"};

// An empty value counts as missing, so "" is rejected just like an absent key.
Result<std::string> requiredString(const BridgeRequest& r, const std::string& key) {
  std::string v = paramString(r, key);
  if (v.empty()) return Error(key + " is required", ErrorKind::InvalidArgument);
  return v;
}

// Returns fallback when the key is empty or absent, and the value when it exactly matches one of
// allowed (case-sensitive). Otherwise it returns an error listing the choices, such as "pattern
// must be one of GRID, COLUMNS, ROWS, got: grid".
Result<std::string> choice(const BridgeRequest& r, const std::string& key, const std::string& fallback,
                           std::initializer_list<const char*> allowed) {
  std::string v = paramString(r, key);
  if (v.empty()) return fallback;
  for (const char* a : allowed)
    if (v == a) return v;
  std::string list;
  for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
  return Error(key + " must be one of " + list + ", got: " + v, ErrorKind::InvalidArgument);
}

// Gives the style an "S:"-prefixed ID and the fields common to all styles, but does not store it.
// Each create op adds its type-specific fields and then calls storeStyle.
Json newStyle(Document& d, const BridgeRequest& r, const std::string& type, const std::string& name) {
  std::string id = nextRegistryId(d, "S:");
  Json style = {{"id", id}, {"name", name}, {"type", type}, {"description", paramString(r, "description")}};
  return style;
}

// Writes the style under its ID, replacing any entry with that key, and answers with only id, name
// and type.
Result<Json> storeStyle(Document& d, Json style) {
  std::string id = style["id"];
  registry(d, "styles")[id] = style;
  return Json{{"id", id}, {"name", style["name"]}, {"type", style["type"]}};
}

// {type, radius, color, opacity, offsetX, offsetY, spread, visible} → the
// design tool's effect record.
Result<Json> effectOf(const Json& in, size_t index) {
  // index only labels error messages, so a set_effects caller can tell which list entry failed.
  if (!in.is_object()) return Error("effects[" + std::to_string(index) + "] must be an object", ErrorKind::InvalidArgument);
  std::string type = in.value("type", "DROP_SHADOW");
  bool shadow = type == "DROP_SHADOW" || type == "INNER_SHADOW";
  if (!shadow && type != "LAYER_BLUR" && type != "BACKGROUND_BLUR")
    return Error("effects[" + std::to_string(index) + "].type must be DROP_SHADOW, INNER_SHADOW, LAYER_BLUR or BACKGROUND_BLUR, got: " + type,
                 ErrorKind::InvalidArgument);
  // Non-numeric values fall back to the default instead of failing, so "radius": "8" gives the
  // default radius.
  auto number = [&](const char* k, double fallback) {
    return in.contains(k) && in[k].is_number() ? in[k].get<double>() : fallback;
  };
  // Shadows default to radius 8 and blurs to 4; blur effects keep only type, radius and visible.
  double radius = number("radius", shadow ? 8 : 4);
  if (radius < 0)
    return Error("effects[" + std::to_string(index) + "].radius must be at least 0", ErrorKind::InvalidArgument);
  Json e = {{"type", type}, {"radius", radius}, {"visible", in.value("visible", true)}};
  if (shadow) {
    auto color = parseHexColor(in.value("color", "#000000"));
    if (!color) return color.error();
    double opacity = number("opacity", 0.25);
    if (opacity < 0 || opacity > 1)
      return Error("effects[" + std::to_string(index) + "].opacity must be between 0 and 1", ErrorKind::InvalidArgument);
    (*color)["a"] = opacity * (*color)["a"].get<double>();
    e["color"] = *color;
    // The default offset moves the shadow 4 down and 0 across.
    e["offset"] = {{"x", number("offsetX", 0)}, {"y", number("offsetY", 4)}};
    e["spread"] = number("spread", 0);
    e["blendMode"] = "NORMAL";
  }
  return e;
}

// The colour is stored twice: as a solid paint that apply_style_to_node copies onto nodes, and as
// a hex string that export_tokens reads.
Result<Json> createPaintStyle(Document& d, const BridgeRequest& r) {
  auto name = requiredString(r, "name");
  if (!name) return name.error();
  auto color = parseHexColor(paramString(r, "color"));
  if (!color) return color.error();
  Json s = newStyle(d, r, "PAINT", *name);
  s["paints"] = Json::array({solidPaint(*color, 1)});
  s["color"] = toHex(*color);
  return storeStyle(d, s);
}

Result<Json> createTextStyle(Document& d, const BridgeRequest& r) {
  auto name = requiredString(r, "name");
  if (!name) return name.error();
  auto deco = choice(r, "textDecoration", "NONE", {"NONE", "UNDERLINE", "STRIKETHROUGH"});
  if (!deco) return deco.error();
  auto lhUnit = choice(r, "lineHeightUnit", "PIXELS", {"PIXELS", "PERCENT"});
  if (!lhUnit) return lhUnit.error();
  auto lsUnit = choice(r, "letterSpacingUnit", "PIXELS", {"PIXELS", "PERCENT"});
  if (!lsUnit) return lsUnit.error();
  Json s = newStyle(d, r, "TEXT", *name);
  s["fontSize"] = paramNumber(r, "fontSize", 16);
  s["fontName"] = {{"family", paramString(r, "fontFamily").empty() ? "Inter" : paramString(r, "fontFamily")},
                   {"style", paramString(r, "fontStyle").empty() ? "Regular" : paramString(r, "fontStyle")}};
  s["textDecoration"] = *deco;
  // lineHeight is AUTO unless lineHeightValue is present, although its unit is validated either
  // way. letterSpacing always carries a value, 0 by default.
  s["lineHeight"] = param(r, "lineHeightValue") ? Json{{"value", paramNumber(r, "lineHeightValue", 0)}, {"unit", *lhUnit}}
                                                 : Json{{"unit", "AUTO"}};
  s["letterSpacing"] = {{"value", paramNumber(r, "letterSpacingValue", 0)}, {"unit", *lsUnit}};
  return storeStyle(d, s);
}

Result<Json> createEffectStyle(Document& d, const BridgeRequest& r) {
  auto name = requiredString(r, "name");
  if (!name) return name.error();
  // Every parameter except name and description is passed on as the effect object, so the effect's
  // fields sit at the top level of the request. Index 0 appears only in error messages.
  auto e = effectOf(paramsExcept(r, {"name", "description"}), 0);
  if (!e) return e.error();
  Json s = newStyle(d, r, "EFFECT", *name);
  s["effects"] = Json::array({*e});
  return storeStyle(d, s);
}

Result<Json> createGridStyle(Document& d, const BridgeRequest& r) {
  auto name = requiredString(r, "name");
  if (!name) return name.error();
  auto pattern = choice(r, "pattern", "GRID", {"GRID", "COLUMNS", "ROWS"});
  if (!pattern) return pattern.error();
  Json grid = {{"pattern", *pattern}, {"visible", true}};
  // GRID layouts get a colour, red by default, whose alpha is set outright from opacity (default
  // 0.1), plus a section size of 8. COLUMNS and ROWS get count 12, gutter 16, offset 0 and an
  // alignment instead.
  if (*pattern == "GRID") {
    auto color = parseHexColor(paramString(r, "color").empty() ? "#FF0000" : paramString(r, "color"));
    if (!color) return color.error();
    (*color)["a"] = paramNumber(r, "opacity", 0.1);
    grid["sectionSize"] = paramNumber(r, "sectionSize", 8);
    grid["color"] = *color;
  } else {
    auto align = choice(r, "alignment", "STRETCH", {"STRETCH", "CENTER", "MIN", "MAX"});
    if (!align) return align.error();
    grid["count"] = paramNumber(r, "count", 12);
    grid["gutterSize"] = paramNumber(r, "gutterSize", 16);
    grid["offset"] = paramNumber(r, "offset", 0);
    grid["alignment"] = *align;
  }
  Json s = newStyle(d, r, "GRID", *name);
  s["layoutGrids"] = Json::array({grid});
  return storeStyle(d, s);
}

// The pointer points into the styles registry, so writes through it change the stored style
// directly.
Result<Json*> requireStyle(Document& d, const BridgeRequest& r) {
  auto id = requiredString(r, "styleId");
  if (!id) return id.error();
  Json& styles = registry(d, "styles");
  if (!styles.contains(*id)) return Error("Style not found: " + *id, ErrorKind::NotFound);
  return &styles[*id];
}

// Only parameters that are present are applied. An empty colour or name leaves the old value,
// while description may be set to "" because it is checked for type, not content. The answer is
// the whole updated style.
Result<Json> updatePaintStyle(Document& d, const BridgeRequest& r) {
  auto s = requireStyle(d, r);
  if (!s) return s.error();
  Json& style = **s;
  if (style["type"] != "PAINT")
    return Error("Style " + style["id"].get<std::string>() + " is a " + style["type"].get<std::string>() +
                     " style; only paint styles can be updated",
                 ErrorKind::InvalidArgument);
  if (std::string color = paramString(r, "color"); !color.empty()) {
    auto c = parseHexColor(color);
    if (!c) return c.error();
    style["paints"] = Json::array({solidPaint(*c, 1)});
    style["color"] = toHex(*c);
  }
  if (std::string name = paramString(r, "name"); !name.empty()) style["name"] = name;
  if (const Json* desc = param(r, "description"); desc && desc->is_string()) style["description"] = *desc;
  return style;
}

// The node records the style ID and takes the style's values. Nothing here ties the two together
// afterwards, so updating the style later changes only the registry entry.
Result<Json> applyStyle(Document& d, const BridgeRequest& r) {
  auto n = requireTarget(d, r);
  if (!n) return n.error();
  auto s = requireStyle(d, r);
  if (!s) return s.error();
  const Json& style = **s;
  Node& node = **n;
  std::string type = style["type"];
  std::string id = style["id"];
  if (type == "PAINT") {
    // Paint styles default to the fill target, and the style's paints replace the node's whole
    // fills or strokes list.
    std::string target = paramString(r, "target").empty() ? "fill" : paramString(r, "target");
    if (target != "fill" && target != "stroke")
      return Error("target must be fill or stroke, got: " + target, ErrorKind::InvalidArgument);
    node.props[target == "fill" ? "fillStyleId" : "strokeStyleId"] = id;
    node.props[target == "fill" ? "fills" : "strokes"] = style["paints"];
  } else if (type == "TEXT") {
    // Only fontSize and fontName reach the node; decoration, line height and letter spacing stay
    // in the style.
    if (node.type != "TEXT") return Error("Text styles apply to TEXT nodes; node " + node.id + " is a " + node.type, ErrorKind::InvalidArgument);
    node.props["textStyleId"] = id;
    node.props["fontSize"] = style["fontSize"];
    node.props["fontName"] = style["fontName"];
  } else if (type == "EFFECT") {
    node.props["effectStyleId"] = id;
    node.props["effects"] = style["effects"];
  } else {
    if (node.type != "FRAME" && node.type != "COMPONENT" && node.type != "INSTANCE")
      return Error("Grid styles apply to frames; node " + node.id + " is a " + node.type, ErrorKind::InvalidArgument);
    node.props["gridStyleId"] = id;
    node.props["layoutGrids"] = style["layoutGrids"];
  }
  return Json{{"id", node.id}, {"name", node.name}, {"styleId", id}, {"styleType", type}};
}

// ---- Variables --------------------------------------------------------------

// A collection ("collections") or a variable ("variables") by the ID in
// params[key].
Result<Json*> requireIn(Document& d, const std::string& reg, const std::string& id, const std::string& key) {
  // reg only chooses the wording of the not-found message, while key names the parameter in the
  // missing-value message.
  Json& all = registry(d, reg);
  if (id.empty()) return Error(key + " is required", ErrorKind::InvalidArgument);
  if (!all.contains(id))
    return Error((reg == "variables" ? "Variable not found: " : "Variable collection not found: ") + id, ErrorKind::NotFound);
  return &all[id];
}

// Converts a request value to its stored form. FLOAT accepts a number, or a string that parses
// completely: "12" gives 12, while "12px" fails because only two of its four characters are used.
// BOOLEAN accepts true or false in bool or string form. Every other type, STRING included, stores
// strings as given and other JSON as its dump, so 5 becomes "5".
Result<Json> variableValue(const std::string& type, const Json& raw) {
  if (type == "COLOR") {
    auto c = parseHexColor(raw.is_string() ? raw.get<std::string>() : "");
    if (!c) return c.error();
    return *c;
  }
  if (type == "FLOAT") {
    if (raw.is_number()) return raw;
    try {
      size_t used = 0;
      std::string s = raw.is_string() ? raw.get<std::string>() : "";
      double v = std::stod(s, &used);
      if (used == s.size()) return Json(v);
    } catch (const std::exception&) {
    }
    return Error("FLOAT value must be a number, got: " + (raw.is_string() ? raw.get<std::string>() : raw.dump()),
                 ErrorKind::InvalidArgument);
  }
  if (type == "BOOLEAN") {
    if (raw.is_boolean()) return raw;
    if (raw == "true" || raw == "false") return Json(raw == "true");
    return Error("BOOLEAN value must be true or false", ErrorKind::InvalidArgument);
  }
  return Json(raw.is_string() ? raw.get<std::string>() : raw.dump());
}

// Value used by create_variable when no value is given: opaque black, 0, false or an empty string.
Json defaultValue(const std::string& type) {
  if (type == "COLOR") return Json{{"r", 0}, {"g", 0}, {"b", 0}, {"a", 1}};
  if (type == "FLOAT") return 0;
  if (type == "BOOLEAN") return false;
  return "";
}

// Uses nextRegistryId with an empty prefix and appends ":0".
std::string newModeId(Document& d) { return nextRegistryId(d, "") + ":0"; }

// A new collection has exactly one mode, which is also its default; nothing in this file changes
// defaultModeId afterwards.
Result<Json> createCollection(Document& d, const BridgeRequest& r) {
  auto name = requiredString(r, "name");
  if (!name) return name.error();
  std::string modeName = paramString(r, "initialModeName").empty() ? "Mode 1" : paramString(r, "initialModeName");
  std::string id = nextRegistryId(d, "VariableCollectionId:1:");
  std::string modeId = newModeId(d);
  Json c = {{"id", id}, {"name", *name}, {"modes", Json::array({{{"modeId", modeId}, {"name", modeName}}})},
            {"defaultModeId", modeId}, {"variableIds", Json::array()}};
  registry(d, "collections")[id] = c;
  return c;
}

Result<Json> addMode(Document& d, const BridgeRequest& r) {
  auto c = requireIn(d, "collections", paramString(r, "collectionId"), "collectionId");
  if (!c) return c.error();
  auto name = requiredString(r, "modeName");
  if (!name) return name.error();
  std::string modeId = newModeId(d);
  (**c)["modes"].push_back({{"modeId", modeId}, {"name", *name}});
  // Existing variables start the new mode with their default mode's value.
  std::string def = (**c)["defaultModeId"];
  Json& vars = registry(d, "variables");
  for (const auto& vid : (**c)["variableIds"]) {
    Json& v = vars[vid.get<std::string>()];
    // Filling the new mode here keeps a key for every mode in each variable's valuesByMode, so
    // set_variable_value accepts the new mode at once.
    v["valuesByMode"][modeId] = v["valuesByMode"][def];
  }
  return Json{{"collectionId", (**c)["id"]}, {"modeId", modeId}, {"name", *name}, {"modes", (**c)["modes"]}};
}

Result<Json> createVariable(Document& d, const BridgeRequest& r) {
  auto name = requiredString(r, "name");
  if (!name) return name.error();
  auto c = requireIn(d, "collections", paramString(r, "collectionId"), "collectionId");
  if (!c) return c.error();
  std::string type = paramString(r, "type");
  if (type != "COLOR" && type != "FLOAT" && type != "STRING" && type != "BOOLEAN")
    return Error("type must be COLOR, FLOAT, STRING or BOOLEAN, got: " + type, ErrorKind::InvalidArgument);
  Json& vars = registry(d, "variables");
  // Names must be unique only within this collection; another collection may reuse a name.
  for (const auto& vid : (**c)["variableIds"])
    if (vars[vid.get<std::string>()]["name"] == *name)
      return Error("A variable named \"" + *name + "\" already exists in this collection", ErrorKind::AlreadyExists);
  Json values = Json::object();
  Json first = defaultValue(type);
  // A missing or null value gives the type's default, and the one resulting value is written to
  // every existing mode.
  if (const Json* v = param(r, "value"); v && !v->is_null()) {
    auto parsed = variableValue(type, *v);
    if (!parsed) return parsed.error();
    first = *parsed;
  }
  for (const auto& m : (**c)["modes"]) values[m["modeId"].get<std::string>()] = first;
  std::string id = nextRegistryId(d, "VariableID:1:");
  Json var = {{"id", id}, {"name", *name}, {"resolvedType", type}, {"variableCollectionId", (**c)["id"]},
              {"valuesByMode", values}};
  vars[id] = var;
  (**c)["variableIds"].push_back(id);
  return var;
}

Result<Json> setVariableValue(Document& d, const BridgeRequest& r) {
  auto v = requireIn(d, "variables", paramString(r, "variableId"), "variableId");
  if (!v) return v.error();
  std::string modeId = paramString(r, "modeId");
  // valuesByMode holds one key per mode of the collection, filled at creation and by
  // add_variable_mode, so an unknown modeId is caught by this check.
  if (!(**v)["valuesByMode"].contains(modeId))
    return Error("Mode not found in the variable's collection: " + modeId, ErrorKind::NotFound);
  const Json* raw = param(r, "value");
  if (!raw) return Error("value is required", ErrorKind::InvalidArgument);
  auto value = variableValue((**v)["resolvedType"], *raw);
  if (!value) return value.error();
  (**v)["valuesByMode"][modeId] = *value;
  return **v;
}

Result<Json> deleteVariable(Document& d, const BridgeRequest& r) {
  // Exactly one of variableId and collectionId must be given; the branches below handle each case.
  std::string vid = paramString(r, "variableId"), cid = paramString(r, "collectionId");
  if (vid.empty() && cid.empty()) return Error("variableId or collectionId is required", ErrorKind::InvalidArgument);
  if (!vid.empty() && !cid.empty())
    return Error("Provide exactly one of variableId or collectionId, not both", ErrorKind::InvalidArgument);
  Json& vars = registry(d, "variables");
  Json& cols = registry(d, "collections");
  if (!vid.empty()) {
    if (!vars.contains(vid)) return Error("Variable not found: " + vid, ErrorKind::NotFound);
    std::string owner = vars[vid]["variableCollectionId"];
    // Removing the ID from the owning collection's variableIds keeps the collection's list in step
    // with the registry. Node bindings that name the variable are not touched here.
    if (cols.contains(owner)) {
      Json& ids = cols[owner]["variableIds"];
      ids.erase(std::remove(ids.begin(), ids.end(), Json(vid)), ids.end());
    }
    vars.erase(vid);
    return Json{{"deleted", vid}, {"type", "variable"}};
  }
  if (!cols.contains(cid)) return Error("Variable collection not found: " + cid, ErrorKind::NotFound);
  Json removed = Json::array();
  // Deleting a collection also deletes every variable it lists and reports their IDs.
  for (const auto& id : cols[cid]["variableIds"]) {
    vars.erase(id.get<std::string>());
    removed.push_back(id);
  }
  cols.erase(cid);
  return Json{{"deleted", cid}, {"type", "collection"}, {"variables", removed}};
}

Result<Json> bindVariable(Document& d, const BridgeRequest& r) {
  auto n = requireTarget(d, r);
  if (!n) return n.error();
  auto v = requireIn(d, "variables", paramString(r, "variableId"), "variableId");
  if (!v) return v.error();
  std::string field = paramString(r, "field");
  std::string type = (**v)["resolvedType"];
  // Example: a FLOAT variable may be bound to width but not to fillColor, which needs a COLOR
  // variable.
  const std::set<std::string>& allowed = type == "COLOR" ? kColorFields : type == "BOOLEAN" ? kBooleanFields
                                         : type == "FLOAT" ? kFloatFields : std::set<std::string>{};
  if (!allowed.count(field))
    return Error("field " + field + " cannot be bound to a " + type + " variable", ErrorKind::InvalidArgument);
  Node& node = **n;
  node.props["boundVariables"][field] = {{"type", "VARIABLE_ALIAS"}, {"id", (**v)["id"]}};
  // The node shows the value of the collection's default mode.
  const Json& cols = registry(d, "collections");
  std::string cid = (**v)["variableCollectionId"];
  // Falls back to the first entry of valuesByMode when the collection is gone or has no value for
  // its default mode.
  Json value = (**v)["valuesByMode"].begin().value();
  if (cols.contains(cid)) value = (**v)["valuesByMode"].value(cols[cid]["defaultModeId"].get<std::string>(), value);
  // A COLOR binding writes a solid paint into fills for fillColor or into strokes for strokeColor,
  // replacing the whole list. Other types write the value into the field itself.
  if (type == "COLOR") node.props[field == "fillColor" ? "fills" : "strokes"] = Json::array({solidPaint(value, 1)});
  else node.props[field] = value;
  return Json{{"id", node.id}, {"name", node.name}, {"field", field}, {"variableId", (**v)["id"]}};
}

// ---- Reading and exporting ----------------------------------------------------

Json stylesByKind(Document& d) {
  // Styles are grouped under their lowercased type, so "PAINT" lands in "paint"; all four buckets
  // are present even when empty.
  Json out = {{"paint", Json::array()}, {"text", Json::array()}, {"effect", Json::array()}, {"grid", Json::array()}};
  for (const auto& s : registry(d, "styles")) {
    std::string t = s["type"];
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out[t].push_back(s);
  }
  return out;
}

Json variableDefs(Document& d) {
  Json cols = Json::array(), vars = Json::array();
  // Both registries are flattened into arrays, in the registry's iteration order.
  for (const auto& c : registry(d, "collections")) cols.push_back(c);
  for (const auto& v : registry(d, "variables")) vars.push_back(v);
  return Json{{"collections", cols}, {"variables", vars}};
}

// Keeps letters and digits, lowercased, and turns each run of other characters into one dash, with
// no dash at either end. Example: "Primary / Blue 500" gives "primary-blue-500".
std::string tokenName(std::string name) {
  std::string out;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) out += static_cast<char>(std::tolower(u));
    else if (!out.empty() && out.back() != '-') out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

// Colours become hex, floats use %g plus px (16 gives "16px", 1.5 gives "1.5px"), booleans become
// 1 or 0, and strings are quoted.
std::string cssValue(const std::string& type, const Json& v) {
  if (type == "COLOR") return toHex(v);
  if (type == "FLOAT") {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%gpx", v.get<double>());
    return buf;
  }
  if (type == "BOOLEAN") return v.get<bool>() ? "1" : "0";
  return "\"" + v.get<std::string>() + "\"";
}

// "H S% L%" channels, the form shadcn/ui themes use.
std::string hslChannels(const Json& c) {
  double r = c.value("r", 0.0), g = c.value("g", 0.0), b = c.value("b", 0.0);
  // Channels are expected in 0..1. Example: pure red (1,0,0) has max 1 and min 0, so l 0.5, s 1
  // and h 0, giving "0 100% 50%". A grey has max equal to min and keeps h and s at 0.
  double mx = std::max({r, g, b}), mn = std::min({r, g, b}), l = (mx + mn) / 2, h = 0, s = 0;
  if (mx != mn) {
    double dd = mx - mn;
    s = l > 0.5 ? dd / (2 - mx - mn) : dd / (mx + mn);
    // Adding 6 keeps the hue non-negative when red is largest: magenta (1,0,1) gives (0-1)/1+6 =
    // 5, so 300 degrees.
    if (mx == r) h = (g - b) / dd + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / dd + 2;
    else h = (r - g) / dd + 4;
    h *= 60;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f %.0f%% %.0f%%", h, s * 100, l * 100);
  return buf;
}

// Collects one token per variable per mode of its collection and one per paint style, building the
// nested json form at the same time, then renders the requested format. count is the number of
// tokens, so a variable with two modes counts twice.
Result<Json> exportTokens(Document& d, const BridgeRequest& r) {
  std::string format = paramString(r, "format").empty() ? "json" : paramString(r, "format");
  if (format != "json" && format != "css" && format != "shadcn" && format != "tailwind")
    return Error("format must be json, css, shadcn or tailwind, got: " + format, ErrorKind::InvalidArgument);
  const Json& cols = registry(d, "collections");
  const Json& vars = registry(d, "variables");
  const Json& styles = registry(d, "styles");
  // (token name, css value, colour or null) per mode name; the first mode is
  // the default.
  struct Token { std::string name, value, mode; Json color; };
  std::vector<Token> tokens;
  Json json = {{"variables", Json::object()}, {"paintStyles", Json::object()}};
  for (const auto& v : vars) {
    std::string cid = v["variableCollectionId"];
    // Variables whose collection no longer exists are left out of every format.
    if (!cols.contains(cid)) continue;
    const Json& c = cols[cid];
    for (const auto& m : c["modes"]) {
      const Json& value = v["valuesByMode"][m["modeId"].get<std::string>()];
      std::string type = v["resolvedType"];
      tokens.push_back({tokenName(v["name"]), cssValue(type, value), m["name"], type == "COLOR" ? value : Json()});
      // The json form nests collection name, variable name and mode name, with colours as hex.
      json["variables"][c["name"].get<std::string>()][v["name"].get<std::string>()][m["name"].get<std::string>()] =
          type == "COLOR" ? Json(toHex(value)) : value;
    }
  }
  for (const auto& s : styles)
    if (s["type"] == "PAINT") {
      json["paintStyles"][s["name"].get<std::string>()] = s["color"];
      auto c = parseHexColor(s["color"]);
      // Paint style tokens have an empty mode, so they always go to :root and into tailwind. Their
      // colour is parsed again for the HSL form; if parsing fails, the token is written as a plain
      // value.
      tokens.push_back({tokenName(s["name"]), s["color"], "", c ? *c : Json()});
    }
  if (format == "json") return Json{{"format", format}, {"tokens", json}};

  // A mode counts as dark when its name contains "ark", as in "Dark" or "dark".
  auto isDark = [](const std::string& mode) { return mode.find("ark") != std::string::npos; };
  std::string root, dark;
  for (const auto& t : tokens) {
    if (format == "shadcn") {
      // shadcn writes colours as HSL channels and all other values as css values, with dark-mode
      // tokens going into .dark.
      std::string line = "  --" + t.name + ": " + (t.color.is_null() ? t.value : hslChannels(t.color)) + ";\n";
      (isDark(t.mode) ? dark : root) += line;
    } else if (format == "tailwind") {
      // tailwind leaves out dark-mode tokens and prefixes colours, so a colour token "primary"
      // becomes --color-primary.
      if (!isDark(t.mode)) root += "  --" + std::string(t.color.is_null() ? "" : "color-") + t.name + ": " + t.value + ";\n";
    } else if (!isDark(t.mode)) {
      // Example: a css export of a variable "Primary" with modes Light and Dark writes --primary
      // once in :root and once in .dark.
      root += "  --" + t.name + ": " + t.value + ";\n";
    } else {
      dark += "  --" + t.name + ": " + t.value + ";\n";
    }
  }
  std::string content;
  if (format == "tailwind") content = "@theme {\n" + root + "}\n";
  else {
    content = ":root {\n" + root + "}\n";
    // The .dark block is written only when there is at least one dark-mode token.
    if (!dark.empty()) content += ".dark {\n" + dark + "}\n";
  }
  return Json{{"format", format}, {"content", content}, {"count", tokens.size()}};
}

}  // namespace

void registerStyleOps(OpRegistry& ops) {
  ops.add("get_styles", [](Document& d, const BridgeRequest&) -> Result<Json> { return stylesByKind(d); });
  ops.add("get_variable_defs", [](Document& d, const BridgeRequest&) -> Result<Json> { return variableDefs(d); });
  ops.add("export_tokens", exportTokens);
  ops.add("create_paint_style", createPaintStyle);
  ops.add("create_text_style", createTextStyle);
  ops.add("create_effect_style", createEffectStyle);
  ops.add("create_grid_style", createGridStyle);
  ops.add("update_paint_style", updatePaintStyle);
  // Only the registry entry is removed; nodes keep their style IDs and the values already copied
  // onto them.
  ops.add("delete_style", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    auto s = requireStyle(d, r);
    if (!s) return s.error();
    std::string id = (**s)["id"];
    registry(d, "styles").erase(id);
    return Json{{"deleted", id}};
  });
  ops.add("apply_style_to_node", applyStyle);
  // Every target takes the effects (a batch may send several); the answer is
  // the first target's, with every target under `updated` when there are several.
  ops.add("set_effects", [](Document& d, const BridgeRequest& r) -> Result<Json> {
    const Json* list = param(r, "effects");
    if (!list || !list->is_array()) return Error("effects must be an array", ErrorKind::InvalidArgument);
    Json effects = Json::array();
    // Every effect is checked before any node is touched, so one bad entry leaves all targets
    // unchanged.
    for (size_t i = 0; i < list->size(); ++i) {
      auto e = effectOf((*list)[i], i);
      if (!e) return e.error();
      effects.push_back(*e);
    }
    auto nodes = requireTargets(d, r);
    if (!nodes) return nodes.error();
    Json updated = Json::array();
    for (Node* n : *nodes) {
      n->props["effects"] = effects;
      // effectStyleId is dropped because the node's effects no longer come from a style.
      n->props.erase("effectStyleId");
      updated.push_back({{"id", n->id}, {"name", n->name}, {"effects", effects}});
    }
    Json answer = updated[0];
    if (updated.size() > 1) {
      answer["updated"] = updated;
      answer["count"] = updated.size();
    }
    return answer;
  });
  ops.add("bind_variable_to_node", bindVariable);
  ops.add("create_variable_collection", createCollection);
  ops.add("add_variable_mode", addMode);
  ops.add("create_variable", createVariable);
  ops.add("set_variable_value", setVariableValue);
  ops.add("delete_variable", deleteVariable);
}

}  // namespace vd::sim
