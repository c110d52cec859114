/*
 * Reads environment variables; envInt parses getEnv's text as a positive decimal integer and
 * returns the fallback otherwise.
 */
#include "util/env.hpp"

#include <charconv>
#include <cstdlib>

namespace vd {

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

int64_t envInt(const char* name, int64_t fallback) {
  std::string v = getEnv(name);
  if (v.empty()) return fallback;
  int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Trailing bytes, overflow, zero or a negative value all give the fallback: "12x", "0" and "-3"
  // each do.
  if (ec != std::errc() || p != v.data() + v.size() || n <= 0) return fallback;
  return n;
}

}  // namespace vd
