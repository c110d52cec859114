#pragma once
// qpdf's C interface, opened on the first PDF merge: serving MCP never loads
// qpdf (nor its C++ runtime share, libjpeg and the crypto it brings along).
#include <qpdf/qpdf-c.h>
#include <qpdf/qpdflogger-c.h>

#include <memory>
#include <string>

#include "util/dynlib.hpp"
#include "util/result.hpp"

namespace vd::preview {

inline constexpr const char* kQpdfSoname = "libqpdf.so.29";

// The functions the PDF merger uses, resolved from one library.
struct QpdfLib {
  std::shared_ptr<SharedLibrary> lib;
  decltype(&qpdf_init) init = nullptr;
  decltype(&qpdf_cleanup) cleanup = nullptr;
  decltype(&qpdf_set_suppress_warnings) setSuppressWarnings = nullptr;
  decltype(&qpdf_has_error) hasError = nullptr;
  decltype(&qpdf_get_error) getError = nullptr;
  decltype(&qpdf_get_error_full_text) errorFullText = nullptr;
  decltype(&qpdf_read_memory) readMemory = nullptr;
  decltype(&qpdf_empty_pdf) emptyPdf = nullptr;
  decltype(&qpdf_get_num_pages) numPages = nullptr;
  decltype(&qpdf_get_page_n) pageN = nullptr;
  decltype(&qpdf_add_page) addPage = nullptr;
  decltype(&qpdf_init_write_memory) initWriteMemory = nullptr;
  decltype(&qpdf_write) write = nullptr;
  decltype(&qpdf_get_buffer_length) bufferLength = nullptr;
  decltype(&qpdf_get_buffer) buffer = nullptr;
  decltype(&qpdflogger_default_logger) defaultLogger = nullptr;
  decltype(&qpdflogger_set_info) loggerSetInfo = nullptr;
  decltype(&qpdflogger_set_warn) loggerSetWarn = nullptr;
  decltype(&qpdflogger_cleanup) loggerCleanup = nullptr;
};

// Opens `soname`, resolves every function and sends qpdf's output, which
// goes to standard output by default (the MCP stream), to standard error.
Result<std::shared_ptr<const QpdfLib>> loadQpdf(const std::string& soname);

// The program's qpdf, loaded once; a failure is retried on the next call.
Result<std::shared_ptr<const QpdfLib>> qpdf();

}  // namespace vd::preview
