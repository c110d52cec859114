/*
 * Sizes a flow node's box from its label, note, node ID and optional screenshot, and once the box
 * is laid out, places the image, the text baselines and the badge inside it. flowSizeBox copies
 * the node's fields and uses the screenshot path when a positive-sized image exists for the node
 * ID. It then fits the title to the resulting width. finish must run only after x, y, w and h are
 * set.
 */
#include "preview/box.hpp"

#include <algorithm>
#include <cmath>

#include "preview/runes.hpp"

namespace vd::preview {
namespace {

// Screenshots are shown at most 120 wide and 200 high inside the box.
constexpr double kMaxImageW = 120;
constexpr double kMaxImageH = 200;
constexpr double kTitleCharW = 7.2;
constexpr double kSmallCharW = 6;

const FlowImage* usableImage(const FlowNode& node, const FlowImages& images) {
  if (node.nodeId.empty()) return nullptr;
  auto it = images.find(node.nodeId);
  // An image with zero or negative size counts as missing, so the box takes the text-only path and
  // is marked failed.
  if (it == images.end() || it->second.w <= 0 || it->second.h <= 0) return nullptr;
  return &it->second;
}

void sizeWithImage(FlowBox& b, const FlowImage& img) {
  // Scaling only ever shrinks: a 240×100 image gets min(1, 0.5, 2) = 0.5 and is drawn at 120×50.
  double scale = std::min({1.0, kMaxImageW / img.w, kMaxImageH / img.h});
  b.imgW = img.w * scale;
  b.imgH = img.h * scale;
  b.image = img.name;
  b.w = std::max(140.0, b.imgW + 20);
  b.h = b.imgH + 58;  // 10 above the image, 48 below it for the text lines
  b.line2 = flowFit(b.nodeId, b.w, kSmallCharW);
  if (!b.note.empty()) {
    b.line3 = flowFit(b.note, b.w, kSmallCharW);
    b.h += 15;
  }
}

void sizeWithoutImage(FlowBox& b) {
  // The width is 24 units of padding plus the label at title width, clamped between 100 and 200.
  b.w = std::min(200.0, std::max(100.0, 24 + flowTextWidth(b.label, kTitleCharW)));
  b.h = 56;
  if (!b.nodeId.empty()) {
    b.failed = true;
    b.h = 71;
  }
  const std::string& second = !b.note.empty() ? b.note : b.nodeId;
  if (!second.empty()) b.line2 = flowFit(second, b.w, kSmallCharW);
}

}  // namespace

std::string flowFit(const std::string& s, double width, double charW) {
  // Sixteen units are kept for padding. A 140-wide box at 6 per character fits trunc(124/6) = 20
  // runes, so a 25-rune text keeps 19 runes and gains the ellipsis.
  auto maxRunes = static_cast<long long>(std::trunc((width - 16) / charW));
  if (static_cast<long long>(runeCount(s)) <= maxRunes) return s;
  if (maxRunes <= 0) return "\u2026";
  return firstRunes(s, static_cast<size_t>(maxRunes - 1)) + "\u2026";
}

double flowTextWidth(const std::string& s, double charW) { return static_cast<double>(runeCount(s)) * charW; }

FlowBox flowSizeBox(const FlowNode& node, const FlowImages& images) {
  FlowBox b;
  static_cast<FlowNode&>(b) = node;
  if (const FlowImage* img = usableImage(node, images)) sizeWithImage(b, *img);
  else sizeWithoutImage(b);
  b.title = flowFit(b.label, b.w, kTitleCharW);
  if (!b.badge.empty()) b.badgeW = 14 + flowTextWidth(b.badge, 6);
  return b;
}

void finish(FlowBox& b) {
  b.cx = b.x + b.w / 2;
  if (!b.image.empty()) {
    b.imgX = b.x + (b.w - b.imgW) / 2;
    b.imgY = b.y + 10;
    b.titleY = b.imgY + b.imgH + 22;
    b.line2Y = b.titleY + 16;
    b.line3Y = b.line2Y + 15;
  } else if (!b.line2.empty()) {
    b.titleY = b.y + 24;
    b.line2Y = b.y + 42;
    b.line3Y = b.y + 57;
  } else {
    b.titleY = b.y + 33;  // a single, vertically centred line
  }
  if (!b.badge.empty()) {
    b.badgeX = b.x + b.w - b.badgeW + 6;  // sticks out 6 to the right
    b.badgeY = b.y - 8;                   // half above the top edge
    b.badgeCx = b.badgeX + b.badgeW / 2;
    b.badgeTy = b.badgeY + 11.5;
  }
}

}  // namespace vd::preview
