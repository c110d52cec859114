#pragma once
// Writing export files without ever replacing one: parents are created as
// rwxr-xr-x, the file itself exclusively (the existence check and the
// creation are one step) as rw-r--r--.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vd::preview {

// Creates every missing folder of `dir` (rwxr-xr-x).
Status makeFolders(const std::filesystem::path& dir);

// Creates `path` exclusively and writes `bytes`. An existing file (or link)
// fails with ErrorKind::AlreadyExists. A write that fails after creation
// leaves the file behind.
Result<size_t> writeNewFile(const std::filesystem::path& path, std::string_view bytes);

// Decodes standard Base64 and writes it with writeNewFile, creating parent
// folders first; "base64 decode: ", "mkdir: " and
// "file already exists at outputPath: <path>" errors.
Result<size_t> writeBase64(const std::string& b64, const std::filesystem::path& outputPath);

}  // namespace vd::preview
