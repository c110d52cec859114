#pragma once
// Which web pages may open the plugin WebSocket. A browser sends the page's
// origin with every WebSocket handshake; without this check any site open in
// the user's browser could pose as a plugin and read or change designs.
#include <string_view>

namespace vd::bridge {

// True for an absent Origin header, for "null" (Figma's sandboxed plugin
// frames) and for https://figma.com or an https subdomain of it, with or
// without an explicit port 443.
bool isAllowedOrigin(std::string_view origin, bool present);

}  // namespace vd::bridge
