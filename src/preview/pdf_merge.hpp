#pragma once
// Frame PDFs from the plugin merged into one multi-page document.
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::preview {

// The decoded `frames[].base64` documents of an export_frames_to_pdf reply.
Result<std::vector<std::string>> extractFramePDFs(const Json& data);

// The documents' pages in order, as one PDF document.
Result<std::string> mergePDFPages(const std::vector<std::string>& pages);

}  // namespace vd::preview
