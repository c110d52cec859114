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

const flowImage* usableImage(const flowNode& node, const flowImages& images) {
  if (node.nodeId.empty()) return nullptr;
  auto it = images.find(node.nodeId);
  if (it == images.end() || it->second.W <= 0 || it->second.H <= 0) return nullptr;
  return &it->second;
}

void sizeWithImage(flowBox& b, const flowImage& img) {
  double scale = std::min({1.0, kMaxImageW / img.W, kMaxImageH / img.H});
  b.ImgW = img.W * scale;
  b.ImgH = img.H * scale;
  b.Image = img.Name;
  b.W = std::max(140.0, b.ImgW + 20);
  b.H = b.ImgH + 58;  // 10 above the image, 48 below it for the text lines
  b.Line2 = flowFit(b.nodeId, b.W, kSmallCharW);
  if (!b.note.empty()) {
    b.Line3 = flowFit(b.note, b.W, kSmallCharW);
    b.H += 15;
  }
}

void sizeWithoutImage(flowBox& b) {
  b.W = std::min(200.0, std::max(100.0, 24 + flowTextWidth(b.label, kTitleCharW)));
  b.H = 56;
  if (!b.nodeId.empty()) {
    b.Failed = true;
    b.H = 71;
  }
  const std::string& second = !b.note.empty() ? b.note : b.nodeId;
  if (!second.empty()) b.Line2 = flowFit(second, b.W, kSmallCharW);
}

}  // namespace

std::string flowFit(const std::string& s, double width, double charW) {
  auto maxRunes = static_cast<long long>(std::trunc((width - 16) / charW));
  if (static_cast<long long>(runeCount(s)) <= maxRunes) return s;
  if (maxRunes <= 0) return "\u2026";
  return firstRunes(s, static_cast<size_t>(maxRunes - 1)) + "\u2026";
}

double flowTextWidth(const std::string& s, double charW) { return static_cast<double>(runeCount(s)) * charW; }

flowBox flowSizeBox(const flowNode& node, const flowImages& images) {
  flowBox b;
  static_cast<flowNode&>(b) = node;
  if (const flowImage* img = usableImage(node, images)) sizeWithImage(b, *img);
  else sizeWithoutImage(b);
  b.Title = flowFit(b.label, b.W, kTitleCharW);
  if (!b.badge.empty()) b.BadgeW = 14 + flowTextWidth(b.badge, 6);
  return b;
}

void finish(flowBox& b) {
  b.CX = b.X + b.W / 2;
  if (!b.Image.empty()) {
    b.ImgX = b.X + (b.W - b.ImgW) / 2;
    b.ImgY = b.Y + 10;
    b.TitleY = b.ImgY + b.ImgH + 22;
    b.Line2Y = b.TitleY + 16;
    b.Line3Y = b.Line2Y + 15;
  } else if (!b.Line2.empty()) {
    b.TitleY = b.Y + 24;
    b.Line2Y = b.Y + 42;
    b.Line3Y = b.Y + 57;
  } else {
    b.TitleY = b.Y + 33;  // a single, vertically centred line
  }
  if (!b.badge.empty()) {
    b.BadgeX = b.X + b.W - b.BadgeW + 6;  // sticks out 6 to the right
    b.BadgeY = b.Y - 8;                   // half above the top edge
    b.BadgeCX = b.BadgeX + b.BadgeW / 2;
    b.BadgeTY = b.BadgeY + 11.5;
  }
}

}  // namespace vd::preview
