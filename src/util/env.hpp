#pragma once
#include <cstdint>
#include <string>

namespace vd {

// The variable's value, or "" when it is unset.
std::string getEnv(const char* name);

// The variable's value when it is a decimal integer greater than 0 (any that
// fits 64 bits: callers cap it, saying so), else `fallback`. Settings with several names chain calls, the first name winning:
// envInt("A", envInt("B", 4)).
int64_t envInt(const char* name, int64_t fallback);

}  // namespace vd
