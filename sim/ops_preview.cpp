// Exports as the plugin makes them: screenshots of nodes (PNG, JPG, SVG or
// PDF, real files drawn from the node's fills and its descendants' boxes),
// one single-page PDF per frame, and the node sizes the preview page asks for.
#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

#include "preview/base64.hpp"
#include "sim/ops.hpp"

namespace vd::sim {

namespace {

using bridge::BridgeRequest;

// The longer edge of an export meant for a vision model.
constexpr double kVisionEdge = 1568;
// Beyond this many pixels on an edge the plugin refuses rather than allocate.
constexpr double kMaxEdge = 8192;
// Nodes one export request takes.
constexpr size_t kMaxNodes = 100;

// Turns nodes into export files without a renderer. exportNode checks that a node can be exported
// and works out the output size from its width, height and scale. It then flattens the node and
// its descendants into coloured boxes with scene and encodes them as PNG or JPG pixels through
// stb, as SVG rectangles, or as a one-page qpdf PDF, returning the bytes base64-encoded.
// get_screenshot and export_frames_to_pdf only pick the target IDs, cap their number and collect
// one result per node, stopping at the first failure.
struct Rgb {
  unsigned char r = 255, g = 255, b = 255;
};

// Position and size are in the export root's units, relative to its top-left corner; the colour
// starts white.
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  Rgb color;
};

// Missing keys and non-numeric values both give the fallback, so a node without a width is treated
// as 100 wide by the callers below.
double num(const Json& props, const char* key, double fallback) {
  auto it = props.find(key);
  return it != props.end() && it->is_number() ? it->get<double>() : fallback;
}

// The first visible solid fill, if any.
bool solidFill(const Node& n, Rgb& out) {
  auto fills = n.props.find("fills");
  if (fills == n.props.end() || !fills->is_array()) return false;
  // Entries that aren't SOLID objects with a colour are skipped and the first that qualifies is
  // used; when none does, out is left untouched.
  for (const auto& p : *fills) {
    if (!p.is_object() || p.value("type", "") != "SOLID" || !p.contains("color")) continue;
    auto channel = [&](const char* k) {
      // A missing channel counts as 1, and values are clamped to 0..1 and rounded, so 0.5 becomes
      // 128.
      double v = num(p["color"], k, 1);
      return static_cast<unsigned char>(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
    };
    out = {channel("r"), channel("g"), channel("b")};
    return true;
  }
  return false;
}

// What an export draws: the node's own box, then each filled descendant
// (text as a box of its colour), in page order, relative to the node.
std::vector<Box> scene(const Document& d, const Node& root) {
  std::vector<Box> boxes;
  // The root box is always present, white when the root has no fill, so every export has a
  // background.
  Box base{0, 0, num(root.props, "width", 100), num(root.props, "height", 100), {}};
  solidFill(root, base.color);
  boxes.push_back(base);
  std::function<void(const Node&, double, double)> walk = [&](const Node& n, double ox, double oy) {
    for (const auto& id : n.children) {
      const Node* c = d.find(id);
      if (!c) continue;
      // Offsets accumulate down the tree: a child at x 10 whose own child sits at x 5 is drawn at
      // x 15.
      Box b{ox + num(c->props, "x", 0), oy + num(c->props, "y", 0), num(c->props, "width", 100),
            num(c->props, "height", 100), {}};
      if (solidFill(*c, b.color)) boxes.push_back(b);
      // Descendants of unfilled nodes are still visited, with the unfilled node's position as
      // their origin.
      walk(*c, b.x, b.y);
    }
  };
  walk(root, 0, 0);
  return boxes;
}

std::vector<unsigned char> rasterize(const std::vector<Box>& boxes, int w, int h, double sx, double sy) {
  // The image starts white and boxes are painted in order, so later boxes cover earlier ones.
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3, 255);
  for (const auto& b : boxes) {
    // Flooring the near edge and ceiling the far edge fills every partly covered pixel: a box at x
    // 10.2, 5 wide, at sx 2 spans pixels 20 to 30. Edges are clipped to the image, and a box
    // wholly outside it leaves the loop empty.
    int x0 = std::max(0, static_cast<int>(std::floor(b.x * sx))), y0 = std::max(0, static_cast<int>(std::floor(b.y * sy)));
    int x1 = std::min(w, static_cast<int>(std::ceil((b.x + b.w) * sx)));
    int y1 = std::min(h, static_cast<int>(std::ceil((b.y + b.h) * sy)));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = b.color.r, p[1] = b.color.g, p[2] = b.color.b;
      }
  }
  return px;
}

// Write callback for stb: ctx must be the std::string that collects the encoded bytes.
void appendBytes(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string hex(const Rgb& c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

std::string svgOf(const std::vector<Box>& boxes, int w, int h, double sx, double sy) {
  std::string out = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" viewBox=\"0 0 {} {}\">\n", w, h, w, h);
  for (const auto& b : boxes)
    out += fmt::format("<rect x=\"{:.2f}\" y=\"{:.2f}\" width=\"{:.2f}\" height=\"{:.2f}\" fill=\"{}\"/>\n", b.x * sx,
                       b.y * sy, b.w * sx, b.h * sy, hex(b.color));
  return out + "</svg>\n";
}

// One page of w × h points with the boxes as filled rectangles (PDF's y axis
// points up, so each box is flipped).
Result<std::string> pdfOf(const std::vector<Box>& boxes, double w, double h, double sx, double sy) {
  try {
    std::string ops;
    for (const auto& b : boxes)
      ops += fmt::format("{:.4f} {:.4f} {:.4f} rg {:.2f} {:.2f} {:.2f} {:.2f} re f\n", b.color.r / 255.0,
                         b.color.g / 255.0, b.color.b / 255.0, b.x * sx, h - (b.y + b.h) * sy, b.w * sx, b.h * sy);
    QPDF pdf;
    pdf.emptyPDF();
    auto content = QPDFObjectHandle::newStream(&pdf, ops);
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        fmt::format("<< /Type /Page /MediaBox [0 0 {:.2f} {:.2f}] /Resources << >> >>", w, h)));
    page.replaceKey("/Contents", content);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    return Error(std::string("PDF export failed: ") + e.what());
  }
}

Result<const Node*> exportable(const Document& d, const std::string& id) {
  const Node* n = d.find(id);
  if (!n) return Error(notFoundMessage(id), ErrorKind::NotFound);
  // Documents and pages are refused; any other node type can be exported.
  if (n->type == "DOCUMENT" || n->type == "PAGE")
    return Error(fmt::format("Node {} of type {} cannot be exported", id, n->type), ErrorKind::InvalidArgument);
  return n;
}

std::string normalizedFormat(std::string f) {
  // Upper-casing covers ASCII only, so "jpeg" and "Jpeg" both become JPG; unknown formats pass
  // through and are rejected by exportNode.
  for (auto& c : f)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (f.empty()) return "PNG";
  return f == "JPEG" ? "JPG" : f;
}

// Raster formats are scaled (and clamped for vision on request); vector
// formats have no size constraint in Figma and come out at the node's size.
Result<Json> exportNode(const Document& d, const std::string& id, const std::string& format, double scale,
                        bool clamp) {
  auto n = exportable(d, id);
  if (!n) return n.error();
  const Node& node = **n;
  double bw = num(node.props, "width", 100), bh = num(node.props, "height", 100);
  bool raster = format == "PNG" || format == "JPG";
  double w = bw, h = bh;
  if (raster) {
    // Rounded to whole pixels with a minimum of 1, so a tiny node at a small scale still yields a
    // 1x1 image.
    w = std::max(1.0, std::round(bw * scale)), h = std::max(1.0, std::round(bh * scale));
    if (clamp && std::max(w, h) > kVisionEdge) {
      // Both edges shrink by the same factor: 2000x1000 clamped gives k 0.784 and so 1568x784.
      double k = kVisionEdge / std::max(w, h);
      w = std::max(1.0, std::round(w * k)), h = std::max(1.0, std::round(h * k));
    }
    // The limit is checked after clamping, so a clamped export stays under it.
    if (std::max(w, h) > kMaxEdge)
      return Error(fmt::format("Export of {} would be {}x{} pixels; use a smaller scale", id, w, h),
                   ErrorKind::InvalidArgument);
  }
  auto boxes = scene(d, node);
  // For SVG and PDF, w and h equal the node size, so sx and sy are 1 and the scale has no effect.
  double sx = w / bw, sy = h / bh;
  int iw = static_cast<int>(w), ih = static_cast<int>(h);
  std::string bytes;
  if (format == "PNG" || format == "JPG") {
    auto px = rasterize(boxes, iw, ih, sx, sy);
    // Three bytes per pixel; the PNG row stride is iw*3 bytes and the JPG quality is fixed at 90.
    int ok = format == "PNG" ? stbi_write_png_to_func(appendBytes, &bytes, iw, ih, 3, px.data(), iw * 3)
                             : stbi_write_jpg_to_func(appendBytes, &bytes, iw, ih, 3, px.data(), 90);
    if (!ok) return Error(format + " encoding failed for " + id);
  } else if (format == "SVG") {
    bytes = svgOf(boxes, iw, ih, sx, sy);
  } else if (format == "PDF") {
    auto pdf = pdfOf(boxes, w, h, sx, sy);
    if (!pdf) return pdf.error();
    bytes = std::move(*pdf);
  } else {
    return Error("Unsupported export format: " + format, ErrorKind::InvalidArgument);
  }
  return Json{{"nodeId", id}, {"nodeName", node.name}, {"format", format}, {"width", w}, {"height", h},
              {"base64", preview::base64Encode(bytes)}};
}

std::vector<std::string> targets(const BridgeRequest& r) {
  // A nodeIds list takes precedence; nodeId is read only when that list is empty.
  if (!r.nodeIds.empty()) return r.nodeIds;
  std::string one = paramString(r, "nodeId");
  return one.empty() ? std::vector<std::string>{} : std::vector<std::string>{one};
}

// The IDs of the selected layers that still exist.
std::vector<std::string> selection(const Document& d) {
  std::vector<std::string> out;
  // The selection comes from the root node's selection property; non-string entries and IDs with
  // no node are dropped.
  for (const auto& s : d.find(d.rootId())->props.value("selection", Json::array()))
    if (s.is_string() && d.find(s.get<std::string>())) out.push_back(s.get<std::string>());
  return out;
}

Status checkCount(const std::vector<std::string>& ids) {
  // Exactly kMaxNodes IDs are accepted; one more is refused before any export runs.
  if (ids.size() > kMaxNodes)
    return Error(fmt::format("{} nodes are more than one export takes ({}); export them in several calls", ids.size(),
                             kMaxNodes),
                 ErrorKind::InvalidArgument);
  return {};
}

// With no nodeIds the plugin exports the current selection.
Result<Json> getScreenshot(Document& d, const BridgeRequest& r) {
  auto ids = targets(r);
  if (ids.empty()) ids = selection(d);
  if (ids.empty())
    return Error(
        "Nothing to export: no nodeIds were given and nothing is selected in Figma. Pass nodeIds or select the "
        "layers to export.",
        ErrorKind::InvalidArgument);
  if (auto st = checkCount(ids); !st) return st.error();
  std::string format = normalizedFormat(paramString(r, "format"));
  double scale = paramNumber(r, "scale", 1);
  // Written as a negated test so NaN is refused along with zero and negative values.
  if (!(scale > 0)) return Error("scale must be positive", ErrorKind::InvalidArgument);
  // The vision clamp applies only when params is an object with clampToVision set to true.
  bool clamp = r.params.is_object() && r.params.value("clampToVision", false);
  Json exports = Json::array();
  for (const auto& id : ids) {
    auto e = exportNode(d, id, format, scale, clamp);
    // One failing node fails the whole request, and exports already made are discarded.
    if (!e) return e.error();
    exports.push_back(std::move(*e));
  }
  return Json{{"exports", exports}};
}

Result<Json> exportFramesToPdf(Document& d, const BridgeRequest& r) {
  auto ids = targets(r);
  // Unlike get_screenshot, there is no fallback to the selection.
  if (ids.empty()) return Error("nodeIds is required", ErrorKind::InvalidArgument);
  if (auto st = checkCount(ids); !st) return st.error();
  Json frames = Json::array();
  for (const auto& id : ids) {
    // Always PDF at scale 1 without clamping; any exportable node is accepted, not only frames.
    auto e = exportNode(d, id, "PDF", 1, false);
    if (!e) return e.error();
    frames.push_back({{"nodeId", id}, {"name", (*e)["nodeName"]}, {"base64", (*e)["base64"]}});
  }
  return Json{{"frames", frames}};
}

}  // namespace

void registerPreviewOps(OpRegistry& ops) {
  ops.add("get_screenshot", getScreenshot);
  ops.add("export_frames_to_pdf", exportFramesToPdf);
}

}  // namespace vd::sim
