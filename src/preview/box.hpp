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
struct flowImage {
  std::string Name;
  int W = 0;
  int H = 0;
};

using flowImages = std::map<std::string, flowImage>;  // design node ID → image

// Badges are always 16 high, label pills 20.
inline constexpr double kBadgeHeight = 16;
inline constexpr double kPillHeight = 20;

struct flowBox : flowNode {
  std::string Title;
  std::string Line2;
  std::string Line3;
  std::string Image;
  bool Failed = false;  // a screenshot was asked for but is not available

  double X = 0, Y = 0, W = 0, H = 0;
  double ImgX = 0, ImgY = 0, ImgW = 0, ImgH = 0;
  double CX = 0;
  double TitleY = 0, Line2Y = 0, Line3Y = 0;
  double BadgeX = 0, BadgeY = 0, BadgeW = 0, BadgeCX = 0, BadgeTY = 0;

  flowRect rect() const { return {X, Y, W, H}; }
  flowRect badgeRect() const { return {BadgeX, BadgeY, BadgeW, kBadgeHeight}; }
};

// The text that fits `width` at `charW` units per character, cut with "…".
std::string flowFit(const std::string& s, double width, double charW);
double flowTextWidth(const std::string& s, double charW);

// A box with its size and texts but no position.
flowBox flowSizeBox(const flowNode& node, const flowImages& images);

// Given X, Y, W, H: the centre, image rectangle, baselines and badge.
void finish(flowBox& box);

// Layers follow each other along the main axis (y when top-down, x
// otherwise); boxes of a layer sit side by side along the cross axis.
struct flowAxes {
  bool topDown = true;

  flowPoint point(double main, double cross) const {
    return topDown ? flowPoint{cross, main} : flowPoint{main, cross};
  }
  double mainExtent(const flowBox& b) const { return topDown ? b.H : b.W; }
  double crossExtent(const flowBox& b) const { return topDown ? b.W : b.H; }
  double crossCentre(const flowBox& b) const { return topDown ? b.CX : b.Y + b.H / 2; }
  double nearMain(const flowBox& b) const { return topDown ? b.Y : b.X; }
  double farMain(const flowBox& b) const { return nearMain(b) + mainExtent(b); }
};

}  // namespace vd::preview
