#pragma once
// Property maps of component instances (create_instance,
// set_instance_properties): variantProperties and componentProperties.
#include <string>

#include "util/json.hpp"

namespace vd::validate {

// requireAny: the two maps together must hold at least one entry.
std::string validateInstancePropertyMaps(const Json& params, bool requireAny);

}  // namespace vd::validate
