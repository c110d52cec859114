// Placeholder until the design-plan and wireflow validators land.
#include "workflow/validators.hpp"

namespace vd::workflow {
std::string validateDesignPlanRPC(const std::string&, const Json&) { return {}; }
std::string validateWireflowParams(const Json&) { return {}; }
}  // namespace vd::workflow
