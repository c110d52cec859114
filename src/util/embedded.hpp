#pragma once
// Files built into the program (see cmake/Embed.cmake).
#include <string_view>
#include <vector>

namespace vd {

struct EmbeddedFile {
  std::string_view path;  // relative to the folder it was embedded from
  std::string_view data;
};

}  // namespace vd
