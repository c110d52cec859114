#pragma once
// Documents described as JSON: the pages and layers of a small design file
// with their IDs given, so that the simulator and the plugin (in its fake
// Figma) can start from the same file and be asked the same questions.
//
//   {"fileName": "…", "currentPage": "0:1", "selection": ["1:10"],
//    "pages": [{"id": "0:1", "name": "Screens", "children": [<layer>…]}]}
//
// A layer: {"id", "type", "name"} and, as they apply, x, y, width, height,
// fill ("#RRGGBB", a SOLID paint), cornerRadius, visible, characters,
// fontSize, fontFamily, fontStyle (TEXT), layoutMode, itemSpacing (frames and
// components), mainComponentId (INSTANCE: a COMPONENT of the same file; the
// instance holds a copy of the component's layers, with IDs of their own),
// pluginData (the plugin's shared data, by key) and children (frames,
// sections, groups, components).
#include <cstddef>

#include "sim/document.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vd::sim {

struct FixtureLimits {
  size_t maxPages = 100;
  size_t maxNodes = 20000;
  size_t maxDepth = 64;
  size_t maxIdLength = 100;
  size_t maxTextLength = 100000;  // names, characters, plugin data values
};

// The document the description gives, or an error naming the first thing
// wrong with it (its path, e.g. "pages[0].children[2].fill").
Result<Document> loadFixture(const Json& fixture, const FixtureLimits& limits = {});

}  // namespace vd::sim
