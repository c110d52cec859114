/*
 * Reads an image's pixel width and height from its header through stb_image's info call, without
 * decoding any pixels; imageFileSize reads the whole file and passes its bytes on.
 */
#include "preview/image_size.hpp"

#include <stb_image.h>

#include <climits>

#include "util/fs.hpp"

namespace vd::preview {

Result<ImageSize> imageSizeOf(std::string_view bytes) {
  // stb_image takes the buffer length as an int, so longer input is refused before the cast.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return Error("image too large", ErrorKind::Parse);
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                             &channels))
    return Error("unrecognised image header", ErrorKind::Parse);
  return ImageSize{w, h};
}

Result<ImageSize> imageFileSize(const std::filesystem::path& file) {
  auto bytes = fs::readFile(file);
  if (!bytes) return bytes.error();
  return imageSizeOf(*bytes);
}

}  // namespace vd::preview
