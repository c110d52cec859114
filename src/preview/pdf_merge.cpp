#include "preview/pdf_merge.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <iostream>
#include <memory>
#include <mutex>

#include "preview/base64.hpp"
#include "preview/decode.hpp"

namespace vd::preview {
namespace {

// qpdf's logger writes to standard output by default, which belongs to MCP.
void quietQpdf() {
  static std::once_flag once;
  std::call_once(once, [] { QPDFLogger::defaultLogger()->setOutputStreams(&std::cerr, &std::cerr); });
}

}  // namespace

Result<std::vector<std::string>> extractFramePDFs(const Json& data) {
  FieldReader r(data, "");
  if (auto s = r.expectObject(); !s) return s.error();
  auto list = r.array("frames");
  if (!list) return list.error();
  if (!*list || (*list)->empty()) return Error("no PDF frames returned by plugin");
  std::vector<std::string> pdfs;
  for (size_t i = 0; i < (*list)->size(); ++i) {
    FieldReader frame((**list)[i], r.at("frames", i));
    std::string b64;
    if (auto s = frame.expectObject(); !s) return s.error();
    if (auto s = frame.str("base64", b64); !s) return s.error();
    if (b64.empty()) return Error("frame " + std::to_string(i) + " has empty base64");
    auto bytes = base64Decode(b64);
    if (!bytes) return bytes.error().wrap("frame " + std::to_string(i) + ": base64 decode");
    pdfs.push_back(std::move(*bytes));
  }
  return pdfs;
}

Result<std::string> mergePDFPages(const std::vector<std::string>& pages) {
  if (pages.empty()) return Error("no pages to merge");
  quietQpdf();
  try {
    // The source documents must outlive the writer.
    std::vector<std::unique_ptr<QPDF>> sources;
    QPDF merged;
    merged.setSuppressWarnings(true);
    merged.emptyPDF();
    QPDFPageDocumentHelper target(merged);
    for (size_t i = 0; i < pages.size(); ++i) {
      auto src = std::make_unique<QPDF>();
      src->setSuppressWarnings(true);
      std::string name = "frame " + std::to_string(i);
      src->processMemoryFile(name.c_str(), pages[i].data(), pages[i].size());
      for (auto& page : QPDFPageDocumentHelper(*src).getAllPages()) target.addPage(page, false);
      sources.push_back(std::move(src));
    }
    QPDFWriter writer(merged);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    return Error(e.what(), ErrorKind::Parse);
  }
}

}  // namespace vd::preview
