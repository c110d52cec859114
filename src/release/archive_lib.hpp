#pragma once
// libarchive, opened when an archive is first unpacked (an upgrade's tarball,
// the plugin's zip): serving MCP never loads it.
#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

#include "util/dynlib.hpp"
#include "util/result.hpp"

namespace vd::release {

inline constexpr const char* kArchiveSoname = "libarchive.so.13";

// The functions the release unpacking uses, resolved from one library.
struct ArchiveLib {
  std::shared_ptr<SharedLibrary> lib;
  decltype(&archive_read_new) readNew = nullptr;
  decltype(&archive_read_free) readFree = nullptr;
  decltype(&archive_read_support_filter_gzip) supportFilterGzip = nullptr;
  decltype(&archive_read_support_format_tar) supportFormatTar = nullptr;
  decltype(&archive_read_support_format_zip_seekable) supportFormatZipSeekable = nullptr;
  decltype(&archive_read_open_memory) openMemory = nullptr;
  decltype(&archive_read_next_header) nextHeader = nullptr;
  decltype(&archive_read_data) readData = nullptr;
  decltype(&archive_error_string) errorString = nullptr;
  decltype(&archive_entry_pathname) entryPathname = nullptr;
  decltype(&archive_entry_filetype) entryFiletype = nullptr;
};

// Opens `soname` and resolves every function.
Result<std::shared_ptr<const ArchiveLib>> loadArchive(const std::string& soname);

// The program's libarchive, loaded once; a failure is retried on the next call.
Result<std::shared_ptr<const ArchiveLib>> libarchive();

// A reader freed through the library it came from.
struct ArchiveReadFree {
  std::shared_ptr<const ArchiveLib> api;
  void operator()(archive* a) const { api->readFree(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

}  // namespace vd::release
