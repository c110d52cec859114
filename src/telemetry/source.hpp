#pragma once
// The tag that marks failures recorded by this server (the plugin tags its own
// failures differently).
#include <string_view>

namespace vd::telemetry {
inline constexpr std::string_view kSourceTag = "server";
}
