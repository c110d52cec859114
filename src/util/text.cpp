#include "util/text.hpp"

#include <algorithm>
#include <cctype>

namespace vd::text {

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char hex[] = "0123456789abcdef";
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string clip(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  size_t cut = max;
  // Back up over continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  std::string out(s.substr(0, cut));
  out += " \xe2\x80\xa6 (";
  out += std::to_string(s.size() - cut);
  out += " more bytes)";
  return out;
}

std::string list(const std::vector<std::string>& items) {
  return "[" + join(items, " ") + "]";
}

std::string value(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object()) return mapValue(v);
  if (v.is_array()) {
    std::vector<std::string> parts;
    for (const auto& e : v) parts.push_back(value(e));
    return list(parts);
  }
  if (v.is_null()) return "<nil>";
  return json::encode(v);
}

std::string mapValue(const Json& object) {
  std::string out = "map[";
  bool first = true;
  if (object.is_object()) {
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (!first) out += ' ';
      first = false;
      out += it.key();
      out += ':';
      out += value(it.value());
    }
  }
  out += ']';
  return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view x) {
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

std::string lowerFirst(std::string_view s) {
  std::string out(s);
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!out.empty() && upper(out[0]) && !(out.size() > 1 && upper(out[1]))) out[0] = char(out[0] - 'A' + 'a');
  return out;
}

std::string toLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace vd::text
