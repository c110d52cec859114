#pragma once
// Auto-layout settings of create_frame and set_auto_layout.
#include <string>

#include "util/json.hpp"

namespace vd::validate {

std::string validateAutoLayoutParams(const Json& params);

}  // namespace vd::validate
