#pragma once
// Parameter validation: the per-tool rules that refuse bad calls with one
// instructive message before anything reaches the plugin.
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace vd::validate {

// Figma node IDs in colon form: ^I?\d+:\d+(;\d+:\d+)*$ (hand-matched).
bool isNodeID(std::string_view id);
// 12-34 becomes 12:34 when the result is a valid node ID; anything else is
// returned unchanged.
std::string normalizeNodeID(std::string_view id);

// The per-tool rules; "" means valid.
std::string validateRPC(const std::string& tool, const std::vector<std::string>& nodeIds,
                        const Json& params);

}  // namespace vd::validate
