/*
 * Loads qpdf's C library on demand and resolves each function the merger calls into a QpdfLib. The
 * struct keeps the SharedLibrary handle, so the resolved pointers stay valid while any holder
 * keeps the shared QpdfLib. qpdf() caches the result through LoadedOnce.
 */
#include "preview/qpdf_lib.hpp"

namespace vd::preview {

Result<std::shared_ptr<const QpdfLib>> loadQpdf(const std::string& soname) {
  auto lib = SharedLibrary::open(soname, "PDF merging");
  if (!lib) return lib.error();
  auto api = std::make_shared<QpdfLib>();
  // Holding the library here keeps it loaded for as long as the function pointers below can be
  // called.
  api->lib = *lib;
  const SharedLibrary& l = **lib;
  // Every resolve in the list runs before any status is checked, and the first failure in list
  // order is returned.
  for (Status st :
       {l.resolve(api->init, "qpdf_init"), l.resolve(api->cleanup, "qpdf_cleanup"),
        l.resolve(api->setSuppressWarnings, "qpdf_set_suppress_warnings"), l.resolve(api->hasError, "qpdf_has_error"),
        l.resolve(api->getError, "qpdf_get_error"), l.resolve(api->errorFullText, "qpdf_get_error_full_text"),
        l.resolve(api->readMemory, "qpdf_read_memory"), l.resolve(api->emptyPdf, "qpdf_empty_pdf"),
        l.resolve(api->numPages, "qpdf_get_num_pages"), l.resolve(api->pageN, "qpdf_get_page_n"),
        l.resolve(api->addPage, "qpdf_add_page"), l.resolve(api->initWriteMemory, "qpdf_init_write_memory"),
        l.resolve(api->write, "qpdf_write"), l.resolve(api->bufferLength, "qpdf_get_buffer_length"),
        l.resolve(api->buffer, "qpdf_get_buffer"), l.resolve(api->defaultLogger, "qpdflogger_default_logger"),
        l.resolve(api->loggerSetInfo, "qpdflogger_set_info"), l.resolve(api->loggerSetWarn, "qpdflogger_set_warn"),
        l.resolve(api->loggerCleanup, "qpdflogger_cleanup")}) {
    if (!st) return st.error();
  }
  // Both info and warning output go to standard error, so nothing qpdf prints lands on standard
  // output.
  qpdflogger_handle logger = api->defaultLogger();
  api->loggerSetInfo(logger, qpdf_log_dest_stderr, nullptr, nullptr);
  api->loggerSetWarn(logger, qpdf_log_dest_stderr, nullptr, nullptr);
  // Frees the handle obtained above; the destinations were set on qpdf's default logger itself.
  api->loggerCleanup(&logger);
  return std::shared_ptr<const QpdfLib>(std::move(api));
}

Result<std::shared_ptr<const QpdfLib>> qpdf() {
  // A function-local static, so every call shares one loader.
  static LoadedOnce<QpdfLib> once;
  return once.get([] { return loadQpdf(kQpdfSoname); });
}

}  // namespace vd::preview
