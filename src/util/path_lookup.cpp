/*
 * Walks the colon-separated PATH from left to right and returns the first absolute candidate that
 * stat reports as a regular file and access reports as executable.
 */
#include "util/path_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "util/env.hpp"

namespace vd {

std::filesystem::path lookPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  std::string path = getEnv("PATH");
  size_t start = 0;
  // The <= visits the empty entry after a trailing colon, which is skipped; start then passes the
  // size and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::filesystem::path cand = std::filesystem::path(dir) / std::string(name);
    struct stat st {};
    if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0) return cand;
  }
  return {};
}

}  // namespace vd
