#pragma once
// Pixel sizes read from PNG and JPEG headers.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace vd::preview {

struct imageSize {
  int W = 0;
  int H = 0;
};

Result<imageSize> imageSizeOf(std::string_view bytes);
Result<imageSize> imageFileSize(const std::filesystem::path& file);

}  // namespace vd::preview
