#pragma once
// Small real files for the export tests: PNG images of a given size and PDF
// documents of empty pages, plus a fake plugin that answers with them.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "preview/base64.hpp"
#include "support/fake_plugin_link.hpp"
#include "util/json.hpp"

namespace vd::preview::testing {

// A PNG of w × h pixels: a soft two-tone pattern, so it looks like a screen.
inline std::string makePng(int w, int h) {
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
      bool header = y < h / 6;
      bool card = !header && x > w / 10 && x < w * 9 / 10 && (y / std::max(1, h / 8)) % 2 == 0;
      p[0] = header ? 2 : card ? 224 : 246;
      p[1] = header ? 132 : card ? 242 : 247;
      p[2] = header ? 199 : card ? 254 : 247;
    }
  }
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
      &out, w, h, 3, pixels.data(), w * 3);
  return out;
}

// A valid PDF document of `pages` empty letter-size pages.
inline std::string makePdf(int pages) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper doc(pdf);
  for (int i = 0; i < pages; ++i) {
    auto page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
    doc.addPage(QPDFPageObjectHelper(page), false);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Answers like the plugin: screenshots sized from the node's bounds and the
// requested scale, one single-page PDF per frame, bounds from get_design_context.
class FakePlugin : public vd::testing::FakePluginLink {
 public:
  struct NodeInfo {
    double width = 200, height = 100;
    double pixelRatio = 1;  // the export comes out this much larger than asked
    std::string error;      // the plugin's error for this node's screenshot
    bool garbled = false;   // the export's bytes are not an image
  };
  std::map<std::string, NodeInfo> nodes;  // unknown IDs get the defaults
  std::string errorFor;                   // any request of this type fails at the plugin
  bool emptyExports = false;
  Json framesOverride;                    // replaces the frames list when not null
  std::function<void(const std::string& type)> onSend;  // runs while the request is "in the plugin"

  FakePlugin() {
    answerOthers([this](const vd::testing::SentRequest& req) { return respond(req.type, req.params, req.nodeIds); });
  }

 private:
  Result<Json> respond(const std::string& type, const Json& params, const std::vector<std::string>& nodeIds) {
    if (onSend) onSend(type);
    if (type == errorFor) return coord::pluginError(type + " failed in the plugin");
    if (type == "get_screenshot") return screenshot(params, nodeIds);
    if (type == "export_frames_to_pdf") {
      Json frames = Json::array();
      for (size_t i = 0; i < nodeIds.size(); ++i) frames.push_back({{"base64", base64Encode(makePdf(1))}});
      return Json{{"frames", framesOverride.is_null() ? frames : framesOverride}};
    }
    if (type == "get_design_context") {
      Json context = Json::array();
      for (const auto& id : nodeIds) {
        NodeInfo n = info(id);
        context.push_back({{"id", id}, {"bounds", {{"width", n.width}, {"height", n.height}}}});
      }
      return Json{{"context", context}};
    }
    return coord::pluginError("unknown request " + type);
  }

  NodeInfo info(const std::string& id) const {
    auto it = nodes.find(id);
    return it == nodes.end() ? NodeInfo{} : it->second;
  }

  Result<Json> screenshot(const Json& params, const std::vector<std::string>& ids) {
    double scale = params.contains("scale") ? params["scale"].get<double>() : 1;
    Json exports = Json::array();
    for (const auto& id : ids) {
      NodeInfo n = info(id);
      if (!n.error.empty()) return coord::pluginError(n.error);
      int w = std::max(1, static_cast<int>(std::lround(n.width * scale * n.pixelRatio)));
      int h = std::max(1, static_cast<int>(std::lround(n.height * scale * n.pixelRatio)));
      exports.push_back(
          {{"nodeId", id}, {"nodeName", "Frame " + id}, {"base64", base64Encode(n.garbled ? "not an image" : makePng(w, h))},
           {"width", w},
           {"height", h}});
    }
    if (ids.empty())  // the current selection
      exports.push_back({{"nodeId", "0:1"}, {"nodeName", "Selection"}, {"base64", base64Encode(makePng(4, 4))},
                         {"width", 4}, {"height", 4}});
    return Json{{"exports", emptyExports ? Json::array() : exports}};
  }
};

}  // namespace vd::preview::testing
