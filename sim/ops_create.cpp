// Creating nodes beyond frames, rectangles and text: ellipses, images, SVG,
// components made from frames, and sections that keep out of each other's
// way.
#include <cstdio>
#include <sstream>

#include "sim/ops.hpp"
#include "sim/ops_common.hpp"

namespace vd::sim {

namespace {

using bridge::BridgeRequest;

constexpr double kSectionGutter = 120;
constexpr double kSectionWidth = 1200;
constexpr double kSectionHeight = 900;

std::string fmtNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

bool isBase64(const std::string& s) {
  if (s.empty() || s.size() % 4 != 0) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || (c == '=' && i + 2 >= s.size());
    if (!ok) return false;
  }
  return true;
}

Json created(const Node& n) {
  return Json{{"id", n.id}, {"name", n.name}, {"type", n.type}, {"parentId", n.parentId}};
}

Result<Json> importImage(Document& d, const BridgeRequest& r) {
  const Json* data = param(r, "imageData");
  if (!data || !data->is_string() || data->get<std::string>().empty())
    return Error("imageData is required", ErrorKind::InvalidArgument);
  std::string text = data->get<std::string>();
  if (auto comma = text.find(','); text.rfind("data:", 0) == 0 && comma != std::string::npos) text.erase(0, comma + 1);
  if (!isBase64(text)) return Error("imageData is not valid base64", ErrorKind::InvalidArgument);
  std::string scale = paramString(r, "scaleMode").empty() ? "FILL" : paramString(r, "scaleMode");
  if (scale != "FILL" && scale != "FIT" && scale != "CROP" && scale != "TILE")
    return Error("scaleMode must be FILL, FIT, CROP or TILE, got: " + scale, ErrorKind::InvalidArgument);
  Json props = {{"x", paramNumber(r, "x", 0)},
                {"y", paramNumber(r, "y", 0)},
                {"width", paramNumber(r, "width", 200)},
                {"height", paramNumber(r, "height", 200)},
                {"fills", Json::array({{{"type", "IMAGE"}, {"scaleMode", scale},
                                        {"imageHash", "sim" + std::to_string(text.size())}}})}};
  std::string name = paramString(r, "name");
  auto n = d.create("RECTANGLE", paramString(r, "parentId"), name.empty() ? "Image" : name, std::move(props));
  if (!n) return n.error();
  return created(**n);
}

// The width and height of the SVG's viewBox, when it has one.
std::pair<double, double> svgSize(const std::string& svg) {
  auto at = svg.find("viewBox=\"");
  if (at == std::string::npos) return {24, 24};
  std::istringstream in(svg.substr(at + 9));
  double x = 0, y = 0, w = 24, h = 24;
  in >> x >> y >> w >> h;
  if (!in || w <= 0 || h <= 0) return {24, 24};
  return {w, h};
}

Result<Json> importSvg(Document& d, const BridgeRequest& r) {
  const Json* svg = param(r, "svg");
  if (!svg || !svg->is_string()) return Error("svg is required", ErrorKind::InvalidArgument);
  std::string text = svg->get<std::string>();
  if (text.find("<svg") == std::string::npos || text.find("</svg>") == std::string::npos)
    return Error("Invalid SVG: the markup must contain an <svg> element", ErrorKind::InvalidArgument);
  auto [w, h] = svgSize(text);
  double width = paramNumber(r, "width", 0), height = paramNumber(r, "height", 0);
  if (width > 0 && height <= 0) height = h * width / w;
  if (height > 0 && width <= 0) width = w * height / h;
  if (width <= 0) width = w, height = h;
  std::string name = paramString(r, "name");
  bool group = paramBool(r, "asGroup", false);
  Json props = {{"x", paramNumber(r, "x", 0)}, {"y", paramNumber(r, "y", 0)}, {"width", width}, {"height", height}};
  auto wrapper = d.create(group ? "GROUP" : "FRAME", paramString(r, "parentId"), name.empty() ? "SVG" : name, props);
  if (!wrapper) return wrapper.error();
  std::string id = (*wrapper)->id;
  auto vector = d.create("VECTOR", id, "Vector",
                         {{"x", 0}, {"y", 0}, {"width", width}, {"height", height}, {"svgSize", {w, h}}});
  if (!vector) return vector.error();
  return created(*d.find(id));
}

Result<Json> createComponent(Document& d, const BridgeRequest& r) {
  auto n = requireTarget(d, r);
  if (!n) return n.error();
  Node& node = **n;
  if (node.type != "FRAME" && node.type != "GROUP")
    return Error("Node " + node.id + " is a " + node.type + ", not a FRAME", ErrorKind::InvalidArgument);
  node.type = "COMPONENT";
  std::string name = paramString(r, "name");
  if (!name.empty()) node.name = name;
  node.props["key"] = "sim-" + node.id;
  if (!node.props.contains("componentPropertyDefinitions")) node.props["componentPropertyDefinitions"] = Json::object();
  return Json{{"id", node.id}, {"name", node.name}, {"type", node.type}, {"key", node.props["key"]}};
}

struct Box {
  double x, y, w, h;
  bool overlapsRows(const Box& o) const { return y < o.y + o.h && o.y < y + h; }
  bool containsX(double px) const { return px >= x && px < x + w; }
};

Result<Json> createSection(Document& d, const BridgeRequest& r) {
  std::string parentId = paramString(r, "parentId");
  if (parentId.empty()) parentId = d.currentPage();
  auto parent = d.require(parentId);
  if (!parent) return parent.error();
  if ((*parent)->type != "SECTION" && (*parent)->type != "PAGE")
    return Error("parentId must be a SECTION or a page, got a " + (*parent)->type, ErrorKind::InvalidArgument);

  Box box{0, paramNumber(r, "y", 0), paramNumber(r, "width", kSectionWidth), paramNumber(r, "height", kSectionHeight)};
  std::vector<std::pair<Box, const Node*>> row;
  for (const auto& c : (*parent)->children) {
    const Node* s = d.find(c);
    if (s->type != "SECTION") continue;
    Box b{num(*s, "x", 0), num(*s, "y", 0), num(*s, "width", kSectionWidth), num(*s, "height", kSectionHeight)};
    if (b.overlapsRows(box)) row.push_back({b, s});
  }
  double freeX = 0;
  for (const auto& [b, s] : row) freeX = std::max(freeX, b.x + b.w + kSectionGutter);
  if (const Json* x = param(r, "x"); x && x->is_number()) {
    box.x = x->get<double>();
    for (const auto& [b, s] : row)
      if (b.containsX(box.x) || (box.x < b.x && box.x + box.w > b.x))
        return Error("x " + fmtNumber(box.x) + " lands inside section \"" + s->name + "\" (" + s->id +
                         "); the next free x in this row is " + fmtNumber(freeX),
                     ErrorKind::InvalidArgument);
  } else {
    box.x = row.empty() ? 0 : freeX;
  }
  std::string name = paramString(r, "name");
  auto n = d.create("SECTION", parentId, name.empty() ? "Section" : name,
                    {{"x", box.x}, {"y", box.y}, {"width", box.w}, {"height", box.h}});
  if (!n) return n.error();
  Json out = created(**n);
  out["x"] = box.x;
  out["y"] = box.y;
  return out;
}

}  // namespace

void registerCreateOps(OpRegistry& ops) {
  ops.add("create_ellipse", [](Document& d, const BridgeRequest& r) { return createShape(d, r, "ELLIPSE", "Ellipse"); });
  ops.add("import_image", importImage);
  ops.add("import_svg", importSvg);
  ops.add("create_component", createComponent);
  ops.add("create_section", createSection);
}

}  // namespace vd::sim
