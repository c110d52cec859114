/*
 * Exports one design node to a file. saveScreenshotItem resolves the output path below workDir,
 * settles the format, asks the plugin through node.send("get_screenshot"), decodes the exports
 * reply and writes the first export's base64 data. Each failing step returns a SaveResult carrying
 * the error rather than a failed Result. decodeSaveItem and toJson turn items and results from and
 * into JSON.
 */
#include "preview/screenshot.hpp"

#include <fmt/format.h>

#include "preview/decode.hpp"
#include "preview/output_file.hpp"
#include "preview/output_path.hpp"

namespace vd::preview {
namespace {

// success stays false and the unset fields stay empty or zero, so toJson leaves them out.
SaveResult failure(int index, std::string nodeId, std::string outputPath, std::string error) {
  SaveResult r;
  r.index = index;
  r.nodeId = std::move(nodeId);
  r.outputPath = std::move(outputPath);
  r.error = std::move(error);
  return r;
}

std::string chooseFormat(const SaveItem& item, const std::string& defaultFormat, const std::string& inferred) {
  // Precedence: the item's format, the default, the format inferred from the extension, then PNG.
  for (const std::string* f : {&item.format, &defaultFormat, &inferred})
    if (!f->empty()) return *f;
  return "PNG";
}

Result<ScreenshotExport> decodeExport(const Json& v, const std::string& where) {
  FieldReader r(v, where);
  ScreenshotExport e;
  // Every reader runs while the list is built; the loop then returns the first failure in list
  // order. `where` places errors in the reply, e.g. from r.at("exports", i).
  for (Status s : {r.expectObject(), r.str("nodeId", e.nodeId), r.str("nodeName", e.nodeName),
                   r.str("base64", e.base64), r.num("width", e.width), r.num("height", e.height)}) {
    if (!s) return s.error();
  }
  return e;
}

}  // namespace

// index, nodeId, outputPath and success are always written; the other fields only when non-empty
// or non-zero.
OrderedJson toJson(const SaveResult& r) {
  OrderedJson j = OrderedJson::object();
  j["index"] = r.index;
  j["nodeId"] = r.nodeId;
  if (!r.nodeName.empty()) j["nodeName"] = r.nodeName;
  j["outputPath"] = r.outputPath;
  if (!r.format.empty()) j["format"] = r.format;
  if (r.width != 0) j["width"] = r.width;
  if (r.height != 0) j["height"] = r.height;
  if (r.bytesWritten != 0) j["bytesWritten"] = r.bytesWritten;
  j["success"] = r.success;
  if (!r.error.empty()) j["error"] = r.error;
  return j;
}

Result<SaveItem> decodeSaveItem(const Json& raw) {
  FieldReader r(raw, "");
  SaveItem item;
  // preview is never read here, so decoded items keep it false.
  for (Status s : {r.expectObject(), r.str("nodeId", item.nodeId), r.str("outputPath", item.outputPath),
                   r.str("format", item.format), r.num("scale", item.scale)}) {
    if (!s) return s.error();
  }
  return item;
}

Result<std::vector<ScreenshotExport>> extractScreenshotExports(const Json& data) {
  FieldReader r(data, "");
  if (auto s = r.expectObject(); !s) return s.error();
  auto list = r.array("exports");
  if (!list) return list.error();
  std::vector<ScreenshotExport> out;
  // A missing `exports` array is skipped and ends in the empty-list error below.
  if (*list) {
    for (size_t i = 0; i < (*list)->size(); ++i) {
      auto e = decodeExport((**list)[i], r.at("exports", i));
      if (!e) return e.error();
      out.push_back(std::move(*e));
    }
  }
  if (out.empty()) return Error("no screenshot export returned by plugin");
  return out;
}

SaveResult saveScreenshotItem(const ContextPtr& ctx, coord::Node& node, const SaveItem& item, int index,
                              const std::filesystem::path& workDir, const std::string& defaultFormat,
                              double defaultScale) {
  auto target = resolveOutputTarget(item.outputPath, workDir);
  if (!target) return failure(index, item.nodeId, item.outputPath, target.error().message());
  std::string path = target->full().string();

  std::string inferred = inferFormat(path);
  std::string format = chooseFormat(item, defaultFormat, inferred);
  // Fails when the extension implies a format and the chosen one differs.
  if (!inferred.empty() && inferred != format)
    return failure(index, item.nodeId, path, fmt::format("format {} conflicts with file extension {}", format, inferred));

  Json params = {{"format", format}};
  // The item's scale wins only when positive; scale is sent only when the value used is positive.
  double scale = item.scale > 0 ? item.scale : defaultScale;
  if (scale > 0) params["scale"] = scale;
  if (item.preview) params["preview"] = true;
  auto data = node.send(ctx, "get_screenshot", {item.nodeId}, std::move(params));
  if (!data) return failure(index, item.nodeId, path, data.error().message());

  auto exports = extractScreenshotExports(*data);
  if (!exports) return failure(index, item.nodeId, path, exports.error().message());
  // Only the first export is written; any others are ignored.
  const ScreenshotExport& shot = exports->front();
  // Written through the checked root without following links: folders
  // swapped for links while the plugin was rendering do not count.
  auto written = writeBase64(shot.base64, target->root, target->rel);
  if (!written) return failure(index, item.nodeId, path, written.error().message());

  SaveResult r;
  r.index = index;
  // The id and name come from the plugin's reply, not from the item.
  r.nodeId = shot.nodeId;
  r.nodeName = shot.nodeName;
  r.outputPath = path;
  r.format = format;
  r.width = shot.width;
  r.height = shot.height;
  r.bytesWritten = static_cast<long long>(*written);
  r.success = true;
  return r;
}

}  // namespace vd::preview
