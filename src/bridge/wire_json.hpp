#pragma once
// The JSON reader for plugin messages. Answers can carry tens of megabytes
// (image data): this reader allocates each string once at its final size and
// scans long runs of plain characters quickly, so a large answer costs about
// its own size again in memory. It accepts exactly RFC 8259 JSON (UTF-8
// checked, no comments, no trailing content) and nests at most 512 levels.
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::bridge {

Result<Json> parseWireJson(std::string_view text);

}  // namespace vd::bridge
