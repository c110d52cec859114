#pragma once
// Size bounds applied to every usage-statistics record that enters a recorder.
#include <cstddef>
#include <string>
#include <string_view>

namespace vd::telemetry {

inline constexpr size_t kMaxKeys = 500;          // distinct (tool, client, cli) aggregates
inline constexpr size_t kMaxErrors = 200;        // most recent failures kept
inline constexpr size_t kMaxNameBytes = 64;      // tool, client, cli, each parameter name
inline constexpr size_t kMaxMessageBytes = 1000; // failure text
inline constexpr size_t kMaxParamKeys = 30;

// Cuts `s` to at most `maxBytes` bytes, then drops invalid UTF-8 (so a
// character cut in the middle disappears entirely).
std::string boundText(std::string_view s, size_t maxBytes);

}  // namespace vd::telemetry
