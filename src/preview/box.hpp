#pragma once
// One node box of the flow drawing: its size from the texts and the
// screenshot, then (once placed) its image rectangle, text baselines and
// badge. Also the main/cross axis view shared by layout and routing.
#include <map>
#include <string>

#include "preview/flow.hpp"
#include "preview/geometry.hpp"

namespace vd::preview {

// A screenshot written for a design node: file name relative to the page and
// pixel size.
struct FlowImage {
  std::string name;
  int w = 0;
  int h = 0;
};

using FlowImages = std::map<std::string, FlowImage>;  // design node ID → image

// Badges are always 16 high, label pills 20.
inline constexpr double kBadgeHeight = 16;
inline constexpr double kPillHeight = 20;

struct FlowBox : FlowNode {
  std::string title;
  std::string line2;
  std::string line3;
  std::string image;
  bool failed = false;  // a screenshot was asked for but is not available

  double x = 0, y = 0, w = 0, h = 0;
  double imgX = 0, imgY = 0, imgW = 0, imgH = 0;
  double cx = 0;
  double titleY = 0, line2Y = 0, line3Y = 0;
  double badgeX = 0, badgeY = 0, badgeW = 0, badgeCx = 0, badgeTy = 0;

  FlowRect rect() const { return {x, y, w, h}; }
  FlowRect badgeRect() const { return {badgeX, badgeY, badgeW, kBadgeHeight}; }
};

// The text that fits `width` at `charW` units per character, cut with "…".
std::string flowFit(const std::string& s, double width, double charW);
double flowTextWidth(const std::string& s, double charW);

// A box with its size and texts but no position.
FlowBox flowSizeBox(const FlowNode& node, const FlowImages& images);

// Given X, Y, W, H: the centre, image rectangle, baselines and badge.
void finish(FlowBox& box);

// Layers follow each other along the main axis (y when top-down, x
// otherwise); boxes of a layer sit side by side along the cross axis.
struct FlowAxes {
  bool topDown = true;

  FlowPoint point(double main, double cross) const {
    return topDown ? FlowPoint{cross, main} : FlowPoint{main, cross};
  }
  double mainExtent(const FlowBox& b) const { return topDown ? b.h : b.w; }
  double crossExtent(const FlowBox& b) const { return topDown ? b.w : b.h; }
  double crossCentre(const FlowBox& b) const { return topDown ? b.cx : b.y + b.h / 2; }
  double nearMain(const FlowBox& b) const { return topDown ? b.y : b.x; }
  double farMain(const FlowBox& b) const { return nearMain(b) + mainExtent(b); }
};

}  // namespace vd::preview
