#pragma once
// Frame PDFs from the plugin merged into one multi-page document.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::preview {

// The decoded `frames[].base64` documents of an export_frames_to_pdf reply.
Result<std::vector<std::string>> extractFramePDFs(const Json& data);

// Called after each document's pages have been added: how many documents
// are in, of how many.
using MergeProgress = std::function<void(size_t merged, size_t total)>;

// The documents' pages in order, as one PDF document. Merging hundreds of
// frames takes a while: `progress` (may be empty) hears about each one.
Result<std::string> mergePDFPages(const std::vector<std::string>& pages, const MergeProgress& progress = {});

}  // namespace vd::preview
