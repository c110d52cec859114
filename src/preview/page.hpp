#pragma once
// The preview page: its records and their rendering through the built-in
// template. Every user text reaches the page escaped.
#include <optional>
#include <string>
#include <vector>

#include "preview/layout.hpp"
#include "util/result.hpp"

namespace vd::preview {

struct previewItem {
  std::string nodeId;
  std::string caption;
  std::string note;
};

struct previewGroup {
  std::string label;
  std::vector<previewItem> items;
};

// The outcome of one screenshot job.
struct previewShot {
  std::string Name;
  int W = 0;
  int H = 0;
  std::string Error;
};

struct previewCard : previewItem {
  std::string Image;
  std::string Error;
};

struct previewPageGroup {
  std::string Label;
  std::vector<previewCard> Cards;
};

struct previewPage {
  std::string Title;
  std::string Question;
  std::string Stack;
  std::string Mermaid;
  std::optional<flowLayout> Flow;
  std::vector<previewPageGroup> Groups;
};

// Every coordinate and size on the page: fixed, one decimal (24 → 24.0).
std::string px(double v);

// Trimmed, with a leading "target:" (any case) removed: the page prints its
// own "Target stack" caption.
std::string cleanStack(const std::string& stack);

// file:///… with slashes and a percent-encoded path.
std::string previewFileURL(const std::string& path);

// The decoded `groups` argument; the error is the decoder's message.
Result<std::vector<previewGroup>> decodeGroups(const Json& raw);

Result<std::string> renderPreviewPage(const previewPage& page);

}  // namespace vd::preview
