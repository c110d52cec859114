#pragma once
// Structural checks of design-plan and wireflow calls; "" means acceptable.
// ValidateRPC dispatches to them for the design-plan tools and create_wireflow.
#include <string>

#include "util/json.hpp"

namespace vd::validate {

std::string validateDesignPlanRPC(const std::string& tool, const Json& params);
std::string validateWireflowParams(const Json& args);

}  // namespace vd::validate
