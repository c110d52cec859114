// Whole screens on the canvas: arranging sibling frames and sections without
// overlaps, and composing a screen state (a dialog, sheet or toast inside a
// copy of its host screen).
#include <algorithm>
#include <cstdio>
#include <set>

#include "sim/ops.hpp"
#include "sim/ops_common.hpp"

namespace vd::sim {

namespace {

using bridge::BridgeRequest;

// Edges are compared strictly, so frames that only touch do not count as overlapping: a at x 0
// with w 100 and b at x 100 give 100 < 100, which is false.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool overlaps(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// A node without a position counts as being at 0,0, and one without a size counts as 100×100.
Rect rectOf(const Node& n) { return {num(n, "x", 0), num(n, "y", 0), num(n, "width", 100), num(n, "height", 100)}; }

// This filter only applies when the scope comes from a parent's children; ids given explicitly in
// nodeIds are arranged whatever their type.
bool arrangeable(const Node& n) {
  static const std::set<std::string> kinds = {"FRAME", "SECTION", "COMPONENT", "COMPONENT_SET", "INSTANCE", "GROUP"};
  return kinds.count(n.type) != 0;
}

// parentId is an output. With nodeIds it is the first target's parent, and every other target must
// share it. Without nodeIds it is params.parentId, or the current page when that is empty.
Result<std::vector<Node*>> arrangeScope(Document& d, const BridgeRequest& r, std::string& parentId) {
  std::vector<Node*> nodes;
  if (!r.nodeIds.empty()) {
    auto all = requireTargets(d, r);
    if (!all) return all.error();
    parentId = (*all)[0]->parentId;
    for (Node* n : *all)
      if (n->parentId != parentId)
        return Error("Only siblings can be arranged: " + n->id + " has another parent than " + (*all)[0]->id,
                     ErrorKind::InvalidArgument);
    return *all;
  }
  parentId = paramString(r, "parentId").empty() ? d.currentPage() : paramString(r, "parentId");
  auto parent = d.require(parentId);
  if (!parent) return parent.error();
  for (const auto& c : (*parent)->children)
    if (Node* n = d.find(c); arrangeable(*n)) nodes.push_back(n);
  return nodes;
}

// Every pair is tested once, in scope order, so n nodes cost n(n-1)/2 checks and each pair is
// reported with a before b.
Json overlapsOf(const std::vector<Node*>& nodes) {
  Json out = Json::array();
  for (size_t i = 0; i < nodes.size(); ++i)
    for (size_t j = i + 1; j < nodes.size(); ++j)
      if (rectOf(*nodes[i]).overlaps(rectOf(*nodes[j]))) out.push_back({{"a", nodes[i]->id}, {"b", nodes[j]->id}});
  return out;
}

Result<Json> arrangeFrames(Document& d, const BridgeRequest& r) {
  std::string mode = paramString(r, "mode").empty() ? "grid" : paramString(r, "mode");
  if (mode != "detect" && mode != "grid" && mode != "row" && mode != "column")
    return Error("mode must be detect, grid, row, or column (got " + mode + ")", ErrorKind::InvalidArgument);
  double gutter = paramNumber(r, "gutter", 120);
  if (gutter < 0) return Error("gutter cannot be negative", ErrorKind::InvalidArgument);
  std::string parentId;
  auto scope = arrangeScope(d, r, parentId);
  if (!scope) return scope.error();
  std::vector<Node*> nodes = *scope;
  // Overlaps are measured on the positions before any move, so the answer describes the layout as
  // it was found.
  Json overlaps = overlapsOf(nodes);

  // "position" orders top to bottom and then left to right, and "name" orders by name. Any other
  // value keeps scope order unvalidated, and stable_sort keeps scope order among ties.
  std::string sortBy = paramString(r, "sortBy").empty() ? "position" : paramString(r, "sortBy");
  if (sortBy == "position")
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) {
      Rect ra = rectOf(*a), rb = rectOf(*b);
      return ra.y != rb.y ? ra.y < rb.y : ra.x < rb.x;
    });
  else if (sortBy == "name")
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->name < b->name; });

  bool fit = paramBool(r, "fitParent", false);
  double minX = 0, minY = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    Rect b = rectOf(*nodes[i]);
    minX = i == 0 ? b.x : std::min(minX, b.x);
    minY = i == 0 ? b.y : std::min(minY, b.y);
  }
  // By default the layout starts at the current top-left corner of the group, so arranging does
  // not shift it across the canvas. fitParent instead starts one gutter inside the parent and
  // ignores startX and startY.
  double startX = fit ? gutter : paramNumber(r, "startX", minX);
  double startY = fit ? gutter : paramNumber(r, "startY", minY);
  double maxWidth = paramNumber(r, "maxWidth", 8000);
  // A columns value of 0 means grid rows wrap by the maxWidth budget rather than by a count.
  int columns = static_cast<int>(paramNumber(r, "columns", 0));

  // The layout: rows of frames, wrapping by column count or width budget.
  Json moves = Json::array();
  double x = startX, y = startY, rowHeight = 0, right = startX, bottom = startY;
  int inRow = 0;
  for (Node* n : nodes) {
    Rect b = rectOf(*n);
    // The first node in a row never wraps, so a node wider than maxWidth still gets a row to
    // itself. In "column" mode every later node wraps, and "row" never does. In grid mode with
    // gutter 120, 390-wide frames and maxWidth 1000, the second frame ends 900 from startX and
    // stays, while the third would end at 1410 and wraps.
    bool wrap = inRow > 0 && (mode == "column" ||
                              (mode == "grid" && (columns > 0 ? inRow >= columns : x + b.w - startX > maxWidth)));
    if (wrap) {
      x = startX;
      y += rowHeight + gutter;
      rowHeight = 0;
      inRow = 0;
    }
    moves.push_back({{"id", n->id}, {"name", n->name}, {"from", {{"x", b.x}, {"y", b.y}}}, {"to", {{"x", x}, {"y", y}}}});
    right = std::max(right, x + b.w);
    bottom = std::max(bottom, y + b.h);
    rowHeight = std::max(rowHeight, b.h);
    x += b.w + gutter;
    ++inRow;
  }
  Json out = {{"mode", mode}, {"parentId", parentId}, {"overlaps", overlaps}, {"overlapCount", overlaps.size()}};
  // Detect mode reports the proposed moves as "fix" and changes nothing.
  if (mode == "detect") {
    out["fix"] = moves;
    out["moved"] = Json::array();
    return out;
  }
  for (const auto& m : moves) {
    Node* n = d.find(m["id"]);
    n->props["x"] = m["to"]["x"];
    n->props["y"] = m["to"]["y"];
  }
  out["moved"] = moves;
  // Pages are never resized. For a single 390×844 frame with gutter 120, the frame moves to
  // 120,120 and the parent becomes 630×1084, a gutter on every side.
  if (fit) {
    Node* parent = d.find(parentId);
    if (parent && parent->type != "PAGE") {
      parent->props["width"] = right + gutter;
      parent->props["height"] = bottom + gutter;
      out["parentSize"] = {{"width", right + gutter}, {"height", bottom + gutter}};
    }
  }
  return out;
}

const std::set<std::string> kPlacements = {"center", "top", "bottom", "top-left", "top-right",
                                           "bottom-left", "bottom-right", "fullscreen", "custom"};

// Where the state goes inside a W×H screen.
std::pair<double, double> place(const std::string& placement, double W, double H, double w, double h, double inset) {
  // Center (the fallback) and fullscreen ignore inset. With W 390, H 844, w 300, h 200 and inset
  // 16, "bottom" gives 45,628.
  if (placement == "top") return {(W - w) / 2, inset};
  if (placement == "bottom") return {(W - w) / 2, H - h - inset};
  if (placement == "top-left") return {inset, inset};
  if (placement == "top-right") return {W - w - inset, inset};
  if (placement == "bottom-left") return {inset, H - h - inset};
  if (placement == "bottom-right") return {W - w - inset, H - h - inset};
  if (placement == "fullscreen") return {0, 0};
  return {(W - w) / 2, (H - h) / 2};
}

// The first x right of the host, one gutter away, that overlaps no sibling.
double clearX(const Document& d, const Node& host, double gutter) {
  // The search keeps the host's y and height and jumps past every sibling it hits, repeating whole
  // passes until one pass moves nothing. It runs before the copy exists, so the copy is not among
  // the siblings it avoids.
  Rect want = rectOf(host);
  want.x += want.w + gutter;
  const Node* parent = d.find(host.parentId);
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& c : parent->children) {
      Rect o = rectOf(*d.find(c));
      if (want.overlaps(o)) {
        want.x = o.x + o.w + gutter;
        moved = true;
      }
    }
  }
  return want.x;
}

Result<Json> createScreenState(Document& d, const BridgeRequest& r) {
  std::string hostId = paramString(r, "hostFrameId"), stateId = paramString(r, "stateNodeId");
  if (hostId.empty()) return Error("hostFrameId is required", ErrorKind::InvalidArgument);
  if (stateId.empty()) return Error("stateNodeId is required", ErrorKind::InvalidArgument);
  auto host = d.require(hostId);
  if (!host) return host.error();
  if ((*host)->type != "FRAME") return Error("hostFrameId " + hostId + " is a " + (*host)->type + ", not a FRAME", ErrorKind::InvalidArgument);
  auto state = d.require(stateId);
  if (!state) return state.error();
  const Json* scrim = param(r, "scrim");
  // scrim must be given explicitly as a boolean; it has no default.
  if (!scrim || !scrim->is_boolean()) return Error("scrim is required (true or false)", ErrorKind::InvalidArgument);
  std::string placement = paramString(r, "placement").empty() ? "center" : paramString(r, "placement");
  if (!kPlacements.count(placement)) return Error("placement must be one of center, top, bottom, top-left, top-right, bottom-left, bottom-right, fullscreen, custom, got: " + placement, ErrorKind::InvalidArgument);
  if (placement == "custom" && (!param(r, "x") || !param(r, "y")))
    return Error("x and y are required when placement=custom", ErrorKind::InvalidArgument);

  std::string hostName = (*host)->name, stateName = (*state)->name, stateType = (*state)->type;
  double gutter = paramNumber(r, "gutter", 120);
  double screenX = clearX(d, **host, gutter);
  auto screen = cloneSubtree(d, hostId, "");
  if (!screen) return screen.error();
  std::string screenId = (*screen)->id;
  std::string name = paramString(r, "name");
  (*screen)->name = name.empty() ? hostName + " · " + stateName : name;
  (*screen)->props["x"] = screenX;
  double W = num(**screen, "width", 100), H = num(**screen, "height", 100);

  Json out = {{"id", screenId}, {"hostFrameId", hostId}, {"placement", placement}};
  // The scrim covers the whole screen copy and is created before the state is placed. It defaults
  // to #000000 at opacity 0.4.
  if (scrim->get<bool>()) {
    auto color = parseHexColor(paramString(r, "scrimColor").empty() ? "#000000" : paramString(r, "scrimColor"));
    if (!color) return color.error();
    double opacity = paramNumber(r, "scrimOpacity", 0.4);
    auto rect = d.create("RECTANGLE", screenId, "Scrim",
                         {{"x", 0}, {"y", 0}, {"width", W}, {"height", H}, {"fills", Json::array({solidPaint(*color, opacity)})}});
    if (!rect) return rect.error();
    out["scrimId"] = (*rect)->id;
  }
  // Components are placed as instances, anything else as a copy.
  std::string placedId;
  // Components go through the catalogue's create_instance with this request's id, and the
  // instance's id is read from that answer's "id".
  if (stateType == "COMPONENT" || stateType == "COMPONENT_SET") {
    BridgeRequest inst;
    inst.type = "create_instance";
    inst.requestId = r.requestId;
    inst.params = {{"componentId", stateId}, {"parentId", screenId}};
    auto made = catalogueOps().run(d, inst);
    if (!made) return made.error();
    placedId = (*made)["id"];
  } else {
    auto copy = cloneSubtree(d, stateId, screenId);
    if (!copy) return copy.error();
    placedId = (*copy)->id;
  }
  Node* placed = d.find(placedId);
  // Fullscreen stretches the placed node to the screen's size, so place() then puts it at 0,0.
  if (placement == "fullscreen") placed->props["width"] = W, placed->props["height"] = H;
  double w = num(*placed, "width", 100), h = num(*placed, "height", 100);
  auto [x, y] = placement == "custom" ? std::pair{paramNumber(r, "x", 0), paramNumber(r, "y", 0)}
                                      : place(placement, W, H, w, h, paramNumber(r, "inset", 0));
  // Offsets are added and the result is clamped to keep the state inside the screen. With W 390, w
  // 300, x 45 and offsetX 100, x becomes 145 and is clamped to 90; a state wider than the screen
  // is pinned to 0.
  x = std::clamp(x + paramNumber(r, "offsetX", 0), 0.0, std::max(0.0, W - w));
  y = std::clamp(y + paramNumber(r, "offsetY", 0), 0.0, std::max(0.0, H - h));
  placed->props["x"] = x;
  placed->props["y"] = y;
  out["name"] = d.find(screenId)->name;
  out["stateNodeId"] = placedId;
  out["statePosition"] = {{"x", x}, {"y", y}};
  out["screen"] = summary(d, *d.find(screenId));
  return out;
}

}  // namespace

// Called from defaultOps() after the workflow and preview registrations, so these two handlers
// replace any earlier ones of the same type.
void registerArrangeOps(OpRegistry& ops) {
  ops.add("arrange_frames", arrangeFrames);
  ops.add("create_screen_state", createScreenState);
}

}  // namespace vd::sim
