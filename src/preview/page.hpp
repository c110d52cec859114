#pragma once
// The preview page: its records and their rendering through the built-in
// template. Every user text reaches the page escaped.
#include <optional>
#include <string>
#include <vector>

#include "preview/layout.hpp"
#include "util/result.hpp"

namespace vd::preview {

struct PreviewItem {
  std::string nodeId;
  std::string caption;
  std::string note;
};

struct PreviewGroup {
  std::string label;
  std::vector<PreviewItem> items;
};

// The outcome of one screenshot job.
struct PreviewShot {
  std::string name;
  int w = 0;
  int h = 0;
  std::string error;
};

struct PreviewCard : PreviewItem {
  std::string image;
  std::string error;
};

struct PreviewPageGroup {
  std::string label;
  std::vector<PreviewCard> cards;
};

struct PreviewPage {
  std::string title;
  std::string question;
  std::string stack;
  std::string mermaid;
  std::optional<FlowLayout> flow;
  std::vector<PreviewPageGroup> groups;
};

// Every coordinate and size on the page: fixed, one decimal (24 → 24.0).
std::string px(double v);

// Trimmed, with a leading "target:" (any case) removed: the page prints its
// own "Target stack" caption.
std::string cleanStack(const std::string& stack);

// file:///… with slashes and a percent-encoded path.
std::string previewFileURL(const std::string& path);

// The decoded `groups` argument; the error is the decoder's message.
Result<std::vector<PreviewGroup>> decodeGroups(const Json& raw);

Result<std::string> renderPreviewPage(const PreviewPage& page);

}  // namespace vd::preview
