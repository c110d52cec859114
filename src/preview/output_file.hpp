#pragma once
// Writing export files without ever replacing one: parents are created as
// rwxr-xr-x, the file itself exclusively (the existence check and the
// creation are one step) as rw-r--r--.
//
// Export files are created below a root folder (the working directory, or
// the preview folder) through file descriptors: every folder on the way is
// opened relative to the one before it and no symbolic link is followed, so
// a folder that is swapped for a link after the path was checked (while the
// plugin renders, say) makes the write fail instead of landing elsewhere.
// Where the kernel has openat2, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS does
// this in the kernel; elsewhere each element is opened with O_NOFOLLOW.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vd::preview {

// Creates `path` exclusively and writes `bytes`. An existing file (or link)
// fails with ErrorKind::AlreadyExists. A write that fails after creation
// leaves the file behind. For files in folders this program made itself.
Result<size_t> writeNewFile(const std::filesystem::path& path, std::string_view bytes);

// Which step of writeNewFileBeneath failed.
enum class WriteStep { Folders, File };

// Creates root/rel exclusively and writes `bytes`, creating missing folders
// on the way (rwxr-xr-x). `rel` must be relative, without "..", and without a
// NUL byte. No symbolic link below `root` is followed: one in the folders is
// refused (ErrorKind::Permission), one in place of the file counts as an
// existing file (ErrorKind::AlreadyExists). `failedAt` tells whether an error
// came from the folders or from the file.
Result<size_t> writeNewFileBeneath(const std::filesystem::path& root, const std::filesystem::path& rel,
                                   std::string_view bytes, WriteStep* failedAt = nullptr);

// Decodes standard Base64 and writes it to root/rel with
// writeNewFileBeneath; "base64 decode: ", "mkdir: " and
// "file already exists at outputPath: <path>" errors.
Result<size_t> writeBase64(const std::string& b64, const std::filesystem::path& root,
                           const std::filesystem::path& rel);

// How writeNewFileBeneath walks: Auto uses openat2 when the kernel offers it
// and remembers when it does not; the others force one way (tests).
enum class BeneathWalk { Auto, Openat2, PerElement };
void setBeneathWalkForTesting(BeneathWalk walk);
// Whether this kernel lets us use openat2.
bool openat2Available();
// Test seam: called with the path below the root that is about to be opened
// (a folder, or the file), before it is opened; nullptr removes it.
void setBeneathHookForTesting(std::function<void(const std::filesystem::path& rel)> hook);

}  // namespace vd::preview
