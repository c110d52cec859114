#pragma once
// Pixel sizes read from PNG and JPEG headers.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace vd::preview {

struct ImageSize {
  int w = 0;
  int h = 0;
};

Result<ImageSize> imageSizeOf(std::string_view bytes);
Result<ImageSize> imageFileSize(const std::filesystem::path& file);

}  // namespace vd::preview
