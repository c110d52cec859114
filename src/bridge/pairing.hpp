#pragma once
// The per-user pairing secret that lets the leader tell its own plugin from
// any other page that can reach the local WebSocket. One secret per user,
// kept in ~/.vellumdock/pairing-secret (mode 0600): the plugin installer
// writes it into the installed plugin's ui.html, the plugin sends it in its
// hello as "secret", and the bridge refuses hellos without it. The secret is
// never logged.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vd::bridge {

inline constexpr const char* kPairingSecretFileName = "pairing-secret";
// What the plugin build leaves in ui.html for the installer to replace.
inline constexpr std::string_view kPairingPlaceholder = "__VELLUMDOCK_PAIRING_SECRET__";

// ~/.vellumdock/pairing-secret
Result<std::filesystem::path> pairingSecretPath();

// The secret kept in `file`. When there is none yet, 32 random bytes as
// lowercase hex are written there (the folder made with mode 0700 when
// missing, the file with 0600) without ever exposing a partial file: a
// concurrent creator's secret wins and is returned. A file that holds
// anything but a secret is an error, not silently replaced (the installed
// plugin may hold what it was meant to hold).
Result<std::string> loadOrCreatePairingSecret(const std::filesystem::path& file);

// 64 lowercase hexadecimal characters.
bool isPairingSecret(std::string_view s);

// Compares in time that depends only on the lengths, so that a caller cannot
// learn the secret a character at a time.
bool pairingSecretMatches(std::string_view expected, std::string_view given);

// `html` with the placeholder replaced by `secret`. The placeholder must occur
// exactly once: otherwise the build is not one this installer understands.
Result<std::string> insertPairingSecret(std::string_view html, std::string_view secret);

}  // namespace vd::bridge
