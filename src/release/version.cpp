/*
 * Answers release questions from build-time settings and the environment: whether a string is a
 * version, whether a build is a development one, where releases live, and which archive and
 * executable names fit this platform.
 */
#include "release/version.hpp"

#include "util/env.hpp"

namespace vd::release {

bool isVersion(std::string_view v) {
  int parts = 0;
  size_t i = 0;
  for (;;) {
    size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    // A run with no digits or a fifth part fails here, so "1..2" and "1.2.3.4.5" are rejected, and
    // a trailing dot as in "1." fails on the empty run after it.
    if (i == start || ++parts > 4) return false;
    if (i == v.size()) return true;
    if (v[i] != '.') return false;
    ++i;
  }
}

bool dev(std::string_view version) { return version.empty() || version == "dev"; }

std::string Env(const std::string& name) {
  std::string v = getEnv(("VELLUMDOCK_" + name).c_str());
  if (!v.empty()) return v;
  return getEnv(("LOOMINK_" + name).c_str());
}

std::string baseURL() {
  std::string url = Env("BUCKET_URL");
  if (url.empty()) url = VD_RELEASE_URL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool updateCheckOff() { return !Env("NO_UPDATE_CHECK").empty(); }

std::string installerCommand() { return "curl -fsSL " + std::string(VD_RELEASE_URL) + "/install.sh | sh"; }

std::string downloadPage() { return std::string(VD_RELEASE_URL) + "/download"; }

std::string osName() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string archName() {
#if defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#else
  return "amd64";
#endif
}

std::string archiveName() { return "vellumdock_" + osName() + "_" + archName() + ".tar.gz"; }

std::string executableName() {
#if defined(_WIN32)
  return "vellumdock.exe";
#else
  return "vellumdock";
#endif
}

}  // namespace vd::release
