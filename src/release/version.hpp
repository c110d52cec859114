#pragma once
// Version numbers and the release-channel settings.
#include <string>
#include <string_view>

namespace vd::release {

// The program version, fixed at build time ("1.9.0").
const std::string& programVersion();

// One to four dot-separated decimal numbers: ^[0-9]+(\.[0-9]+){0,3}$
bool isVersion(std::string_view v);

// A development build: the empty version or "dev".
bool dev(std::string_view version);

// VELLUMDOCK_<name>, or LOOMINK_<name> when that is empty.
std::string Env(const std::string& name);

// The release server's base address without trailing slashes.
std::string baseURL();

// Whether release look-ups are switched off (NO_UPDATE_CHECK).
bool updateCheckOff();

// The one-line installer command printed in hints.
std::string installerCommand();

// The release web site's download page.
std::string downloadPage();

// Names of this build's release archive: linux/darwin/windows, amd64/arm64.
std::string osName();
std::string archName();
std::string archiveName();      // vellumdock_{os}_{arch}.tar.gz
std::string executableName();   // vellumdock (vellumdock.exe on Windows)
inline constexpr const char* kPluginZipName = "vellumdock-plugin.zip";

}  // namespace vd::release
