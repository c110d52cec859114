#pragma once
// Wireflows: a Flow/<name> frame that connects a design plan's real screens
// with labelled arrows, decisions, process blocks and terminators. The plugin
// lays them out and draws them; here we name, normalise and check them.
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace vd::validate {

const std::vector<std::string>& wireflowKinds();    // screen process decision start end
const std::vector<std::string>& connectorRoutes();  // auto straight elbow-h elbow-v
const std::vector<std::string>& flowShapes();       // DIAMOND ELLIPSE ROUNDED_RECTANGLE SQUARE

// "Flow/" followed by the trimmed name, an existing "Flow/" prefix accepted
// once: " Flow/ Create order " becomes "Flow/Create order".
std::string canonicalWireflowName(std::string_view name);

// Rewrites planId, each node's screenFrameId and each connection's
// sourceActionNodeId from 12-34 to 12:34 form (strings only).
void normalizeWireflowIDs(Json& args);

}  // namespace vd::validate
