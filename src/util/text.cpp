/*
 * Renders text for messages: quote decodes UTF-8 with utf8::sequenceLength and escapes each code
 * point through appendEscapedRune, value and mapValue recurse into each other over JSON, and clip
 * cuts long outside text on a character boundary.
 */
#include "util/text.hpp"

#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace vd::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// \x, \u or \U followed by `digits` lower-case hex digits of v.
void appendHexEscape(std::string& out, char kind, char32_t v, int digits) {
  out += '\\';
  out += kind;
  // Emits digit nibbles from the most significant down: 0x1B with 2 digits shifts by 4, then by 0,
  // giving \x1b.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

void appendEscapedRune(std::string& out, char32_t r) {
  // A quote and a backslash are escaped before the printable test, since both are printable and
  // would otherwise pass through bare.
  if (r == '"' || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (unicode::isPrint(r)) {
    utf8::append(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // Only controls without a named escape reach here: those below U+0020 and DEL take two hex
  // digits, other code points below U+10000 take four, and the rest take eight.
  if (r < ' ' || r == 0x7F) {
    appendHexEscape(out, 'x', r, 2);
  } else if (r < 0x10000) {
    appendHexEscape(out, 'u', r, 4);
  } else {
    appendHexEscape(out, 'U', r, 8);
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    char32_t r = 0;
    size_t n = utf8::sequenceLength(s, i, &r);
    if (n == 0) {
      // A byte outside well-formed UTF-8 is shown as that byte.
      appendHexEscape(out, 'x', static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    appendEscapedRune(out, r);
    i += n;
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
  // Null is shown as <nil>; numbers and booleans fall through to their JSON encoding.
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
  // Only the first letter is lowered, and only when the second is not upper-case too: "TLS" stays,
  // "Permission" becomes "permission" and a lone "A" becomes "a".
  if (!out.empty() && upper(out[0]) && !(out.size() > 1 && upper(out[1]))) out[0] = char(out[0] - 'A' + 'a');
  return out;
}

std::string toLower(std::string_view s) { return unicode::toLower(s); }

std::string trim(std::string_view s) { return std::string(unicode::trimSpace(s)); }

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace vd::text
