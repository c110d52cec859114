#pragma once
// Exporting one design node through the plugin into a file: the shared core
// of save_screenshots and the preview page.
#include <filesystem>
#include <string>
#include <vector>

#include "coord/node.hpp"
#include "util/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::preview {

// One export job.
struct SaveItem {
  std::string nodeId;
  std::string outputPath;
  std::string format;
  double scale = 0;
  bool preview = false;  // set by the preview page only; not part of the JSON form
};

// Its outcome.
struct SaveResult {
  int index = 0;
  std::string nodeId;
  std::string nodeName;
  std::string outputPath;
  std::string format;
  double width = 0;
  double height = 0;
  long long bytesWritten = 0;
  bool success = false;
  std::string error;
};

OrderedJson toJson(const SaveResult& r);

// One entry of the plugin's `exports` reply.
struct ScreenshotExport {
  std::string nodeId;
  std::string nodeName;
  std::string base64;
  double width = 0;
  double height = 0;
};

// The typed decode of one `items` entry; the error is the decoder's message.
Result<SaveItem> decodeSaveItem(const Json& raw);

// The `exports` list of a get_screenshot reply; an empty one is
// "no screenshot export returned by plugin".
Result<std::vector<ScreenshotExport>> extractScreenshotExports(const Json& data);

// Exports item.nodeId and writes it below workDir; never fails as a whole,
// the result carries the error.
SaveResult saveScreenshotItem(const ContextPtr& ctx, coord::Node& node, const SaveItem& item, int index,
                              const std::filesystem::path& workDir, const std::string& defaultFormat,
                              double defaultScale);

}  // namespace vd::preview
