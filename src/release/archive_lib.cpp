/*
 * Loads libarchive at run time: loadArchive opens the library and resolves each needed function
 * into an ArchiveLib, returning the first failure. The struct keeps the SharedLibrary beside the
 * function pointers. libarchive caches the loaded library in a function-local LoadedOnce.
 */
#include "release/archive_lib.hpp"

namespace vd::release {

Result<std::shared_ptr<const ArchiveLib>> loadArchive(const std::string& soname) {
  auto lib = SharedLibrary::open(soname, "Unpacking archives");
  if (!lib) return lib.error();
  auto api = std::make_shared<ArchiveLib>();
  api->lib = *lib;
  const SharedLibrary& l = **lib;
  // Every resolve runs while the list is built; the loop returns the first failure in list order.
  for (Status st :
       {l.resolve(api->readNew, "archive_read_new"), l.resolve(api->readFree, "archive_read_free"),
        l.resolve(api->supportFilterGzip, "archive_read_support_filter_gzip"),
        l.resolve(api->supportFormatTar, "archive_read_support_format_tar"),
        l.resolve(api->supportFormatZipSeekable, "archive_read_support_format_zip_seekable"),
        l.resolve(api->openMemory, "archive_read_open_memory"), l.resolve(api->nextHeader, "archive_read_next_header"),
        l.resolve(api->readData, "archive_read_data"), l.resolve(api->errorString, "archive_error_string"),
        l.resolve(api->entryPathname, "archive_entry_pathname"),
        l.resolve(api->entryFiletype, "archive_entry_filetype")}) {
    if (!st) return st.error();
  }
  return std::shared_ptr<const ArchiveLib>(std::move(api));
}

Result<std::shared_ptr<const ArchiveLib>> libarchive() {
  static LoadedOnce<ArchiveLib> once;
  return once.get([] { return loadArchive(kArchiveSoname); });
}

}  // namespace vd::release
