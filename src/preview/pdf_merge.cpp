/*
 * Turns the plugin's export_frames_to_pdf reply into raw PDF documents and joins their pages into
 * one document through qpdf's C interface. QpdfDoc owns one qpdf handle and frees it on
 * destruction. mergePDFPages loads qpdf on first use and starts an empty document. It appends each
 * source's pages in order and keeps every source open until the write, then copies the result out
 * of memory.
 */
#include "preview/pdf_merge.hpp"

#include <memory>

#include "preview/base64.hpp"
#include "preview/decode.hpp"
#include "preview/qpdf_lib.hpp"

namespace vd::preview {
namespace {

// One qpdf document, cleaned up through the library it came from.
class QpdfDoc {
 public:
  // init can return null. Callers check get() first, and cleanup runs only for a real handle.
  explicit QpdfDoc(const QpdfLib& api) : api_(api), data_(api.init()) {
    if (data_) api_.setSuppressWarnings(data_, QPDF_TRUE);
  }
  ~QpdfDoc() {
    if (data_) api_.cleanup(&data_);
  }
  QpdfDoc(const QpdfDoc&) = delete;
  QpdfDoc& operator=(const QpdfDoc&) = delete;

  qpdf_data get() const { return data_; }

  // The pending error's text (what qpdf's exception would have said).
  Error error() const {
    qpdf_error e = api_.hasError(data_) ? api_.getError(data_) : nullptr;
    return Error(e ? api_.errorFullText(data_, e) : "qpdf failed without an error", ErrorKind::Parse);
  }

 private:
  const QpdfLib& api_;
  qpdf_data data_;
};

// Only the error bit counts, so a result that carries warnings alone is not a failure.
bool failed(QPDF_ERROR_CODE code) { return (code & QPDF_ERRORS) != 0; }

}  // namespace

Result<std::vector<std::string>> extractFramePDFs(const Json& data) {
  FieldReader r(data, "");
  if (auto s = r.expectObject(); !s) return s.error();
  auto list = r.array("frames");
  if (!list) return list.error();
  // A missing or empty frames list is an error, as is a frame with empty base64. Decode errors
  // carry the frame index.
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

Result<std::string> mergePDFPages(const std::vector<std::string>& pages, const MergeProgress& progress) {
  if (pages.empty()) return Error("no pages to merge");
  auto loaded = qpdf();
  if (!loaded) return loaded.error();
  const QpdfLib& api = **loaded;
  // The source documents must outlive the writer.
  std::vector<std::unique_ptr<QpdfDoc>> sources;
  QpdfDoc merged(api);
  if (!merged.get()) return Error("qpdf: out of memory", ErrorKind::Io);
  if (failed(api.emptyPdf(merged.get()))) return merged.error();
  for (size_t i = 0; i < pages.size(); ++i) {
    auto src = std::make_unique<QpdfDoc>(api);
    if (!src->get()) return Error("qpdf: out of memory", ErrorKind::Io);
    std::string name = "frame " + std::to_string(i);
    // The name labels this source in qpdf's error text. The bytes stay owned by the caller's pages
    // vector for the whole merge.
    if (failed(api.readMemory(src->get(), name.c_str(), pages[i].data(), pages[i].size(), nullptr))) {
      return src->error();
    }
    int n = api.numPages(src->get());
    if (n < 0) return src->error();
    for (int p = 0; p < n; ++p) {
      qpdf_oh page = api.pageN(src->get(), static_cast<size_t>(p));
      // QPDF_FALSE appends at the end, so the output order is document order, then page order
      // within each document.
      if (failed(api.addPage(merged.get(), src->get(), page, QPDF_FALSE))) return merged.error();
    }
    sources.push_back(std::move(src));
    if (progress) progress(i + 1, pages.size());
  }
  if (failed(api.initWriteMemory(merged.get())) || failed(api.write(merged.get()))) return merged.error();
  const unsigned char* out = api.buffer(merged.get());
  if (!out) return Error("qpdf wrote no output", ErrorKind::Io);
  // The buffer belongs to merged, so it is copied into a string before merged is cleaned up on
  // return.
  return std::string(reinterpret_cast<const char*>(out), api.bufferLength(merged.get()));
}

}  // namespace vd::preview
