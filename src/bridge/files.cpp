/*
 * Formats the connected-file list for error texts, orders connected files by the instant each was
 * accepted, and prints durations the way the bridge's log lines show them. The three functions are
 * independent and share no state.
 */
#include "bridge/files.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "util/json.hpp"
#include "util/text.hpp"

namespace vd::bridge {

std::string describeFiles(const std::vector<FileInfo>& files) {
  OrderedJson a = OrderedJson::array();
  // Example: 25 files give shown = 20, and the text ends with " (and 5 more)"; an empty list
  // encodes as [] with no suffix.
  size_t shown = std::min(files.size(), kMaxDescribedFiles);
  for (size_t i = 0; i < shown; ++i) {
    OrderedJson b = OrderedJson::object();
    b["fileId"] = text::clip(files[i].fileId, kMaxDescribedText);
    b["fileName"] = text::clip(files[i].fileName, kMaxDescribedText);
    a.push_back(std::move(b));
  }
  std::string out = json::encode(a, json::Escape::HtmlSafe);
  if (shown < files.size()) out += fmt::format(" (and {} more)", files.size() - shown);
  return out;
}

std::vector<FileInfo> orderFiles(std::vector<ConnectedFile> files) {
  // The fileId tie-break makes the order total, so equal instants with distinct ids always come
  // out the same way; only exact duplicates keep their input order.
  std::stable_sort(files.begin(), files.end(), [](const ConnectedFile& a, const ConnectedFile& b) {
    if (a.at != b.at) return a.at < b.at;
    return a.info.fileId < b.info.fileId;
  });
  std::vector<FileInfo> out;
  out.reserve(files.size());
  for (auto& f : files) out.push_back(std::move(f.info));
  return out;
}

std::string formatDuration(std::chrono::milliseconds d) {
  int64_t ms = d.count();
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  if (ms < 0) ms = -ms;
  if (ms < 1000) return sign + fmt::format("{}ms", ms);
  // Example: 3723500 ms gives h=1, m=2, s=3, frac=500, printed as 1h2m3.5s; minutes are printed
  // whenever hours are, so 3600000 gives 1h0m0s.
  int64_t h = ms / 3600000, m = (ms / 60000) % 60, s = (ms / 1000) % 60, frac = ms % 1000;
  std::string secs = std::to_string(s);
  if (frac != 0) {
    std::string f = fmt::format("{:03d}", frac);
    // Trailing zeros are cut, so 500 becomes "5" and 250 becomes "25"; frac is nonzero, so at
    // least one digit stays.
    f.erase(f.find_last_not_of('0') + 1);
    secs += "." + f;
  }
  std::string out = sign;
  if (h > 0) out += fmt::format("{}h{}m", h, m);
  else if (m > 0) out += fmt::format("{}m", m);
  return out + secs + "s";
}

}  // namespace vd::bridge
