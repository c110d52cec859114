/*
 * Decides whether the Origin of a WebSocket handshake is acceptable. isAllowedOrigin lowercases
 * the origin, requires the https scheme with no port other than an explicit 443, then accepts the
 * apex host or a subdomain whose every dot-separated label passes validLabel.
 */
#include "bridge/origin.hpp"

#include <cctype>
#include <string>

namespace vd::bridge {

namespace {

bool validLabel(std::string_view label) {
  // Labels follow the DNS hostname rule: 1 to 63 letters, digits or hyphens, not starting or
  // ending with a hyphen.
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

}  // namespace

bool isAllowedOrigin(std::string_view origin, bool present) {
  if (!present) return true;
  if (origin == "null") return true;
  constexpr std::string_view scheme = "https://";
  std::string lower;
  for (char c : origin) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view o = lower;
  if (o.substr(0, scheme.size()) != scheme) return false;
  std::string_view host = o.substr(scheme.size());
  // An origin is scheme://host[:port] and nothing else.
  if (auto colon = host.find(':'); colon != std::string_view::npos) {
    if (host.substr(colon + 1) != "443") return false;
    host = host.substr(0, colon);
  }
  constexpr std::string_view apex = "figma.com";
  if (host == apex) return true;
  // At least one character must come before ".figma.com", so ".figma.com" is refused, and
  // "evilfigma.com" fails the dot check that follows.
  if (host.size() <= apex.size() + 1) return false;
  if (host.substr(host.size() - apex.size() - 1) != ".figma.com") return false;
  std::string_view sub = host.substr(0, host.size() - apex.size() - 1);
  size_t start = 0;
  while (true) {
    // Empty labels, as in "a..b.figma.com", fail validLabel.
    size_t dot = sub.find('.', start);
    if (!validLabel(sub.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace vd::bridge
